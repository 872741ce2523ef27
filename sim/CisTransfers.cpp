// The CompuServe simulator's transfers: UPLOAD of a message text or a file, DOWNLOAD of the text
// mail as one file and of each binary message after its listing lines. The service's B protocol
// host side starts every transfer and names the file.
#include "sim/CisService.h"
#include "sim/CisText.h"

#include "platform/clock/Clock.h"
#include "util/Strings.h"

#include <unistd.h>

namespace {

// Bytes of the caller's side of an upload read before a requested drop: past the parameter
// exchange, inside the first data packet.
constexpr uint64_t UploadDropBytes = 128;
// What the host writes before the file's data (ENQ, parameters, request, file size), roughly.
constexpr uint64_t DownloadLeadBytes = 80;
// The largest data packet: a file longer than this has at least two.
constexpr uint64_t LargestPacket = 1024;

// The switches (/PRO:B, /TYP:ASC) and the argument of an UPLOAD or DOWNLOAD command.
struct TransferCommand {
    // With no switches, a command is a B protocol ASCII transfer.
    std::string protocol = "B";
    std::string type = "ASC";
    std::string argument;
    // Cleared by an unknown switch or by a type other than ASC or BIN. The protocol value is left
    // for the callers to check.
    bool valid = true;
};

// Skips the command word, then reads blank-separated words. Each word starting with "/" is an
// upper-cased switch. The first word that does not start with "/" begins the argument, which runs
// to the end of the line with trailing blanks cut. For example, "UPLOAD /pro:b /typ:bin my file  "
// gives protocol "B", type "BIN" and argument "my file", with the argument's case kept as typed.
TransferCommand ParseTransferCommand(const std::string& line) {
    TransferCommand command;
    size_t at = line.find_first_not_of(' ');
    // For a blank line, or a lone command word, at becomes npos here. The loop then never runs and
    // the defaults stand.
    at = line.find(' ', at); // past the command word
    while (at != std::string::npos) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string::npos) {
            break;
        }
        if (line[at] != '/') {
            command.argument = line.substr(at);
            command.argument.erase(command.argument.find_last_not_of(' ') + 1);
            break;
        }
        const size_t end = line.find(' ', at);
        // When no blank follows, end is npos, and substr with that length takes the rest of the
        // line.
        const std::string word = UpperText(line.substr(at, end == std::string::npos ? end : end - at));
        // rfind at 0 is a prefix test. A bare "/PRO:" gives an empty protocol, which every caller
        // refuses because it is not "B".
        if (word.rfind("/PRO:", 0) == 0) {
            command.protocol = word.substr(5);
        } else if (word.rfind("/TYP:", 0) == 0) {
            command.type = word.substr(5);
        } else {
            command.valid = false;
        }
        // An npos end stops the loop after the last switch.
        at = end;
    }
    // Checked after the loop, so "/TYP:" followed by anything else, or by nothing, makes the
    // command invalid.
    if (command.type != "ASC" && command.type != "BIN") {
        command.valid = false;
    }
    return command;
}

// The text mail is put together here before it is sent.
std::string TextMailPath(const std::string& stagingDir) {
    // An empty staging folder stands for the current directory.
    return (stagingDir.empty() ? std::string(".") : stagingDir) + "/TEXTMAIL.TXT";
}

} // namespace

// Makes two passes over the mailbox, text mail first and then binary, skipping deleted messages.
// For example, mailbox [binary, text, deleted text, text] gives [1, 3, 0].
std::vector<size_t> CisService::ListingOrder() const {
    std::vector<size_t> order;
    for (int binary = 0; binary < 2; ++binary) {
        for (size_t i = 0; i < m_mailbox.size(); ++i) {
            if (!m_mailbox[i].deleted && m_mailbox[i].Binary() == (binary == 1)) {
                order.push_back(i);
            }
        }
    }
    return order;
}

// options is taken by value, so the trace hook added here, and any faults a download adds, never
// change m_options.transfer.
BHostResult CisService::RunHost(const BHostTransfer& transfer, BHostOptions options) {
    if (m_options.trace) {
        options.trace = [this](const std::string& text) { Trace("b: " + text); };
    }
    BHost host(m_line, options);
    const BHostResult result = host.Run(transfer);
    Trace(std::string("transfer: ") + OutcomeName(result.outcome) + ": " + result.detail);
    return result;
}

CisState CisService::Upload(const std::string& line) {
    const TransferCommand command = ParseTransferCommand(line);
    if (!command.valid || command.protocol != "B") {
        Say("\r\n%Use UPLOAD /PRO:B /TYP:ASC|BIN name\r\n");
        return CisState::Mail;
    }
    if (command.argument.empty()) {
        Say("\r\n%File name required\r\n");
        return CisState::Mail;
    }
    const bool binary = command.type == "BIN";
    const std::string kind = binary ? "binary " : "ascii ";
    // Counts every well-formed upload command, failed ones included, before the fault checks. A
    // fault's nth therefore matches the command's number.
    ++m_uploads;
    // A NoUpload fault returns to the Mail prompt with no transfer and nothing said to the caller.
    if (Fires(CisFaultKind::NoUpload, CisPoint::Upload, m_uploads)) {
        Note("upload " + kind + command.argument + ": not started");
        return CisState::Mail;
    }
    // The line is armed to drop once UploadDropBytes of the caller's bytes have been read.
    const bool drop = Fires(CisFaultKind::DropCarrier, CisPoint::Upload, m_uploads);
    if (drop) {
        m_line.DropAfterRead(UploadDropBytes);
    }
    BHostTransfer transfer;
    transfer.direction = TransferDirection::FromTerminal;
    transfer.fileType = binary ? 'B' : 'A';
    transfer.requestName = command.argument;
    transfer.intoDir = m_options.stagingDir;
    const BHostResult result = RunHost(transfer, m_options.transfer);
    if (drop && !m_line.HungUp()) {
        // The transfer was over before the drop's bytes went by: the drop comes now.
        m_line.DropNow();
    }
    // Checked before the host's outcome, so a dropped carrier ends the session as CarrierDropped
    // whatever the transfer reported.
    if (m_line.Dropped()) {
        Note("upload " + kind + command.argument + ": carrier dropped");
        End(CisOutcome::CarrierDropped, false);
        return CisState::Ended;
    }
    if (result.outcome != BHostOutcome::Completed) {
        Note("upload " + kind + command.argument + ": failed: " + OutcomeName(result.outcome));
        // The caller is gone, so the session ends without a hang-up of its own.
        if (result.outcome == BHostOutcome::LineClosed) {
            End(CisOutcome::LineClosed, false);
            return CisState::Ended;
        }
        Say("\r\n%Upload failed\r\n");
        return CisState::Mail;
    }
    std::string bytes;
    // The staged file is unlinked whether or not it was read. From here on, the upload exists only
    // in m_pendingBytes.
    const bool read = CisReadFile(result.storedPath, bytes);
    ::unlink(result.storedPath.c_str());
    if (!read) {
        Say("\r\n%Upload could not be stored\r\n");
        return CisState::Mail;
    }
    Note("upload " + kind + command.argument + ": completed " + std::to_string(bytes.size()) +
         " bytes");
    // Both kinds keep name and bytes. Only a text upload sets m_hasPending and waits at Pending
    // for SEND. A binary upload goes to the file dialogue instead.
    m_pendingName = command.argument;
    m_pendingBytes = bytes;
    if (!binary) {
        m_hasPending = true;
        Say("\r\nMessage text received\r\n");
        return CisState::Pending;
    }
    // Replaces any answers left from an earlier dialogue, seeding the type and file name.
    m_answers = {{"TYPE", "BINARY"}, {"FILE", command.argument}};
    if (m_options.addressWaitMs > 0) {
        // Blocks the whole service before the address prompt is shown.
        Clock().Sleep(m_options.addressWaitMs);
    }
    return CisState::FileAddress;
}

// Accepts only ALL as the argument, in any case. BIN offers binary messages one at a time. ASC
// stages all text messages as one file. Both take ListingOrder, so deleted messages are left out.
CisState CisService::Download(const std::string& line) {
    const TransferCommand command = ParseTransferCommand(line);
    if (!command.valid || command.protocol != "B") {
        Say("\r\n%Use DOWNLOAD /PRO:B /TYP:ASC|BIN ALL\r\n");
        return CisState::Mail;
    }
    if (UpperText(command.argument) != "ALL") {
        Say("\r\n%Only DOWNLOAD ... ALL is possible here\r\n");
        return CisState::Mail;
    }
    // The binary walk restarts with every download command.
    m_binaryDownload = command.type == "BIN";
    m_binaries.clear();
    m_nextBinary = 0;
    std::vector<const CisMessage*> texts;
    for (size_t index : ListingOrder()) {
        if (m_mailbox[index].Binary()) {
            m_binaries.push_back(index);
        } else {
            // These pointers into m_mailbox are used only within this call, and nothing here
            // resizes the mailbox.
            texts.push_back(&m_mailbox[index]);
        }
    }
    if (m_binaryDownload) {
        if (m_binaries.empty()) {
            Say("\r\nNo binary messages\r\n");
            return CisState::Mail;
        }
        return OfferNextBinary();
    }
    if (texts.empty()) {
        Say("\r\nNo text messages\r\n");
        return CisState::Mail;
    }
    // The text mail is written to TextMailPath before the name question. OnDownloadName sends it
    // from there.
    if (!CisWriteFile(TextMailPath(m_options.stagingDir), CisDownloadText(texts))) {
        Say("\r\n%Mail not available\r\n");
        return CisState::Mail;
    }
    return CisState::DownloadName;
}

// The listing number is the message's 1-based place in ListingOrder, so text messages are counted
// first. With two text messages, the first binary message is listed as number 3.
CisState CisService::OfferNextBinary(bool afterTransfer) {
    // Once every binary message has been offered, the service returns to the Mail prompt silently.
    if (m_nextBinary >= m_binaries.size()) {
        return CisState::Mail;
    }
    const std::vector<size_t> order = ListingOrder();
    const size_t index = m_binaries[m_nextBinary];
    unsigned number = 1;
    while (number <= order.size() && order[number - 1] != index) {
        ++number;
    }
    const auto [first, second] = CisListingLines(number, m_mailbox[index]);
    // Only straight after a completed transfer, and with tightListing set, is the leading CR LF
    // left out.
    const bool tight = afterTransfer && m_options.tightListing;
    Say((tight ? "" : "\r\n") + first + "\r\n" + second + "\r\n");
    return CisState::DownloadName;
}

// m_binaries[m_nextBinary] is in range here, because OfferNextBinary returns DownloadName only
// while m_nextBinary is below the count. The name is trimmed of blanks only, not tabs.
CisState CisService::OnDownloadName(const std::string& line) {
    const size_t first = line.find_first_not_of(' ');
    const std::string name =
        first == std::string::npos ? "" : line.substr(first, line.find_last_not_of(' ') - first + 1);
    const CisMessage* message = m_binaryDownload ? &m_mailbox[m_binaries[m_nextBinary]] : nullptr;
    // An empty name skips the file. In a binary download the walk moves on to the next message; in
    // a text download it ends at the Mail prompt.
    if (name.empty()) {
        Say("\r\nDownload skipped\r\n");
        if (message != nullptr) {
            ++m_nextBinary;
            return OfferNextBinary();
        }
        return CisState::Mail;
    }
    const std::string what = message != nullptr ? "download binary " + message->file
                                                : std::string("download text");
    BHostTransfer transfer;
    transfer.direction = TransferDirection::ToTerminal;
    transfer.fileType = message != nullptr ? 'B' : 'A';
    transfer.requestName = name;
    // A DownloadAs fault replaces the typed name on every download, without an nth count. When
    // there are several, the last one wins.
    for (const CisFault& fault : m_options.faults) {
        if (fault.kind == CisFaultKind::DownloadAs) {
            transfer.requestName = fault.name;
        }
    }
    transfer.sourcePath =
        message != nullptr ? message->binaryPath : TextMailPath(m_options.stagingDir);
    std::string bytes;
    // A binary size comes from the message. The text size comes from rereading the staged file,
    // and stays 0 if that read fails.
    uint64_t size = message != nullptr ? message->binarySize : 0;
    if (message == nullptr && CisReadFile(transfer.sourcePath, bytes)) {
        size = bytes.size();
    }

    // Counts attempted transfers, failed ones included, but not skipped files.
    ++m_downloadCount;
    BHostOptions options = m_options.transfer;
    // For example, a 3000-byte file is over LargestPacket (1024), so the failure replaces the 2nd
    // data packet. A 500-byte file fails at its 1st.
    if (Fires(CisFaultKind::DownloadFail, CisPoint::Download, m_downloadCount)) {
        // In place of the second data packet when there is one, so that part of the file went.
        options.faults.push_back(
            {BFaultKind::Failure, size > LargestPacket ? 2u : 1u, 0, "AAborted by host"});
    }
    const bool drop = Fires(CisFaultKind::DropCarrier, CisPoint::Download, m_downloadCount);
    if (drop) {
        // For example, a 2000-byte file drops after 80 + 1000 = 1080 bytes written by the host.
        // Text mail counts with the size read above.
        m_line.DropAfterWritten(DownloadLeadBytes + size / 2);
    }
    const BHostResult result = RunHost(transfer, options);
    // As with an upload, a transfer that ended before the armed count was reached gets its drop
    // now.
    if (drop && !m_line.HungUp()) {
        m_line.DropNow();
    }
    if (m_line.Dropped()) {
        Note(what + ": carrier dropped");
        End(CisOutcome::CarrierDropped, false);
        return CisState::Ended;
    }
    if (result.outcome != BHostOutcome::Completed) {
        Note(what + ": failed: " + OutcomeName(result.outcome));
        if (result.outcome == BHostOutcome::LineClosed) {
            End(CisOutcome::LineClosed, false);
            return CisState::Ended;
        }
        Say("\r\n%Download failed\r\n");
        return CisState::Mail;
    }
    // Only completed downloads are counted in the result.
    ++m_result.downloads;
    Note(what + ": completed " + std::to_string(result.bytes) + " bytes");
    if (message != nullptr) {
        ++m_nextBinary;
        // A completed binary transfer moves on to the next message, listed with afterTransfer set.
        return OfferNextBinary(true);
    }
    return CisState::Mail;
}
