/*
 * Carries out the service's side of one B-protocol transfer over a byte channel. BHost::Run
 * prepares the host file before touching the line, then the Session sends ENQ until the terminal
 * answers, offers the "+" packet under B Plus and settles the parameters from the reply, and sends
 * the "T" request that names the file. SendFile or ReceiveFile then moves the data through the
 * BHostLink, which is built over the Session's own result, so the outcome and the link's figures
 * end up in one BHostResult. Faults from the options take the place of data packets, counted by
 * dataPackets. After Run, StayOnLine answers a late ENQ with the last link's sequence digit.
 */
#include "sim/BHost.h"

#include "sim/BHostLink.h"
#include "sim/HostFile.h"
#include "sim/SafeFileName.h"
#include "transfer/BCrc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The terminal's answer to ENQ.
const std::vector<uint8_t> EnqAnswer = {HostDle, '+', '+', HostDle, '0'};

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Empty when from is at or past the end, so the text after the code letter of a one-byte packet
// comes out as "" rather than an out-of-range read.
std::string Text(const std::vector<uint8_t>& data, size_t from) {
    if (from >= data.size()) {
        return {};
    }
    return std::string(data.begin() + static_cast<std::ptrdiff_t>(from), data.end());
}

// A packet shorter than the prefix never matches, so an empty packet matches nothing.
bool StartsWith(const std::vector<uint8_t>& data, const char* prefix) {
    const size_t length = std::strlen(prefix);
    return data.size() >= length && std::equal(prefix, prefix + length, data.begin());
}

// A decimal number from the text at pos, moving pos past it; false when there is none or it
// does not fit.
bool ReadDecimal(const std::string& text, size_t& pos, uint64_t& value) {
    // At most 19 digits are taken: a twentieth makes the read fail before value * 10 is computed,
    // and any 19-digit number fits in uint64_t, so the arithmetic cannot overflow. For "12 x",
    // value becomes 12 and pos is left on the space.
    const size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        if (pos - start >= 19) {
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(text[pos] - '0');
        ++pos;
    }
    return pos > start;
}

// "Tr" with the length the terminal holds and its block check, as "Tr<length> <check>"; false
// when the text is not in that form.
bool ReadResumeRequest(const std::string& text, uint64_t& length, uint64_t& check) {
    // The caller has already checked the "Tr" prefix, so reading starts at index 2. For "Tr1024
    // 4660", length is 1024 and check is 4660; "Tr1024" alone fails because there is no space.
    size_t pos = 2;
    if (!ReadDecimal(text, pos, length) || pos >= text.size() || text[pos] != ' ') {
        return false;
    }
    ++pos;
    return ReadDecimal(text, pos, check);
}

} // namespace

const char* OutcomeName(BHostOutcome outcome) {
    switch (outcome) {
    case BHostOutcome::Completed:
        return "completed";
    case BHostOutcome::PeerFailure:
        return "failure from the terminal";
    case BHostOutcome::HostFailure:
        return "failure from the host";
    case BHostOutcome::NoAnswer:
        return "no answer to ENQ";
    case BHostOutcome::ProtocolError:
        return "protocol error";
    case BHostOutcome::LineClosed:
        return "line closed";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

std::string StoredFileName(const std::string& requestName) {
    return SafeFileName(requestName, NameCharacters::Printable);
}

// One transfer: the lead-in, the parameter exchange, the request and the file.
struct BHost::Session {
    // Members are built in declaration order, so result already exists when link is given it.
    Session(ByteChannel& channel, const BHostOptions& options)
        : options(options), link(channel, options, result) {}

    const BHostOptions& options;
    BHostResult result;
    BHostLink link;
    uint32_t dataPackets = 0; // "N" packets sent or received, for the failure fault

    // Every exit from the session goes through here. It records the send-ahead in force at the
    // end, which Negotiate may have raised above 1, and returns a copy of the result.
    BHostResult Finish(BHostOutcome outcome, const std::string& detail) {
        result.outcome = outcome;
        result.sendAhead = link.SendAhead();
        result.detail = detail;
        link.Trace(std::string("end: ") + OutcomeName(outcome) + ": " + detail);
        return result;
    }

    // Turns a link status other than Ok into the transfer's result.
    BHostResult FromLink(BLinkStatus status, const std::string& during) {
        switch (status) {
        case BLinkStatus::PeerFailure:
            result.failureText = link.PeerFailureText();
            return Finish(BHostOutcome::PeerFailure, during + ": " + link.LastDetail());
        case BLinkStatus::Closed:
            return Finish(BHostOutcome::LineClosed, during + ": " + link.LastDetail());
        // Every other status, TooManyErrors included, is reported as a protocol error.
        default:
            return Finish(BHostOutcome::ProtocolError, during + ": " + link.LastDetail());
        }
    }

    BHostResult HostFailure(const std::string& text, const std::string& detail) {
        // The failure packet goes to the terminal first, so it learns why the transfer stopped
        // before the host reports the outcome.
        link.SendFailure(text);
        result.failureText = text;
        return Finish(BHostOutcome::HostFailure, detail);
    }

    bool LeadIn();
    // The panic-abort fault for the n-th data packet, when it is due: the outcome then ends
    // the transfer.
    bool PanicAbortDue(uint32_t packet, BHostResult& outcome);
    BLinkStatus ExchangeParams();
    void Negotiate(const std::vector<uint8_t>& data);
    BHostResult SendFile(const BHostTransfer& transfer, int fd, uint64_t size);
    // The steps of SendFile: each gives the result that ends the transfer, or none to go on.
    std::optional<BHostResult> TakeResumeRequest(int fd, uint64_t size, uint64_t& offset);
    std::optional<BHostResult> SendFileInformation(const BHostTransfer& transfer, uint64_t size);
    std::optional<BHostResult> SendData(int fd, uint64_t offset);
    // The failure or panic-abort fault due in place of the current data packet (what that
    // packet's place is, for the trace), whose result ends the transfer.
    std::optional<BHostResult> FaultInPlaceOf(const std::string& what);
    BHostResult ReceiveFile(const std::string& partPath, const std::string& finalPath, int fd);
    bool ResumeCheck(int fd, uint64_t length, uint16_t& check);
};

bool BHost::Session::LeadIn() {
    // Each try sends one ENQ and keeps reading while bytes arrive. A single GetByte timeout of
    // enqWaitMs ends that try; a closed channel ends the whole lead-in.
    for (uint32_t attempt = 0; attempt < options.enqTries; ++attempt) {
        link.Trace("lead-in: ENQ");
        if (!link.SendRaw({HostEnq})) {
            return false;
        }
        // Bytes before the answer (an echo, noise) are read past.
        size_t matched = 0;
        for (;;) {
            const int c = link.GetByte(options.enqWaitMs);
            if (c < 0) {
                if (c == ChannelClosed) {
                    return false;
                }
                break;
            }
            if (c == EnqAnswer[matched]) {
                if (++matched == EnqAnswer.size()) {
                    link.Trace("lead-in: answered");
                    return true;
                }
            } else {
                // A wrong byte restarts the match, at 1 when that byte is itself a DLE. For DLE
                // DLE + + DLE 0, the second DLE begins the answer that then completes.
                matched = c == EnqAnswer[0] ? 1 : 0;
            }
        }
    }
    return false;
}

bool BHost::Session::PanicAbortDue(uint32_t packet, BHostResult& outcome) {
    // The loop does not stop at the first match, so when several PanicAbort faults name the same
    // packet, the last one in the list supplies amount.
    const BFault* due = nullptr;
    for (const BFault& f : options.faults) {
        if (f.kind == BFaultKind::PanicAbort && f.nth == packet) {
            due = &f;
        }
    }
    if (due == nullptr) {
        return false;
    }
    link.Trace("fault: panic abort in place of data packet " + std::to_string(packet));
    result.failureText = "panic abort";
    link.SendRaw({HostDle, HostDle, HostDle, HostDle});
    // The terminal is back in terminal mode once it answers ENQ as at the start.
    for (uint32_t attempt = 0; attempt < due->amount; ++attempt) {
        if (!link.SendRaw({HostEnq})) {
            outcome = Finish(BHostOutcome::LineClosed, "panic abort: the line closed");
            return true;
        }
        size_t matched = 0;
        for (;;) {
            const int c = link.GetByte(1000);
            if (c == ChannelClosed) {
                outcome = Finish(BHostOutcome::LineClosed, "panic abort: the line closed");
                return true;
            }
            if (c < 0) {
                break;
            }
            matched = c == EnqAnswer[matched] ? matched + 1 : (c == EnqAnswer[0] ? 1 : 0);
            if (matched == EnqAnswer.size()) {
                outcome = Finish(BHostOutcome::HostFailure,
                                 "panic abort; the terminal answered ENQ after " +
                                     std::to_string(attempt + 1));
                return true;
            }
        }
    }
    outcome = Finish(BHostOutcome::NoAnswer, "panic abort; the terminal never answered ENQ");
    return true;
}

BLinkStatus BHost::Session::ExchangeParams() {
    const BHostParams& ours = options.params;
    std::vector<uint8_t> data;
    // The full packet is 18 bytes: "+", six parameter bytes, the eight quote-set bytes and the
    // three resume and information bytes.
    data.reserve(18);
    for (uint8_t byte : {uint8_t('+'), ours.sendWindow, ours.receiveWindow, ours.blockSize,
                         ours.checkMethod, ours.byte5, ours.byte6}) {
        data.push_back(byte);
    }
    for (uint8_t byte : ours.quoteSet) {
        data.push_back(byte);
    }
    data.push_back(ours.downloadResume);
    data.push_back(ours.uploadResume);
    data.push_back(ours.fileInformation);
    // Cut to packetLength, clamped to 1..18, so 0 still sends the lone "+". For example, 10 sends
    // "+", the six parameters and the first three quote-set bytes.
    data.resize(std::clamp<size_t>(ours.packetLength, 1, data.size()));

    // Nothing is agreed yet, so every control character goes quoted.
    link.Quotes().Add(AllQuoteSet);
    link.Trace("params: offering");
    BLinkStatus status = link.Send(data);
    if (status == BLinkStatus::Ok) {
        status = link.Drain();
    }
    // Whatever the send returned, the quote set goes back to the default. That default is then in
    // use for Classic B, or until Negotiate widens it.
    link.Quotes().Clear();
    link.Quotes().Add(DefaultQuoteSet);
    if (status != BLinkStatus::Ok) {
        return status;
    }
    // The offer was acknowledged and no packet is waiting, so the terminal gave no "+" answer. CRC
    // and the send-ahead stay as they were, and packetBytes stays at classicBlockBytes.
    if (!link.HasPending()) {
        link.Trace("params: acknowledged without an answer; Classic B");
        return BLinkStatus::Ok;
    }
    BHostPacket answer;
    link.Receive(answer);
    // Any packet other than a "+" answer is returned as TooManyErrors, which Run reports as a
    // protocol error.
    if (answer.data.empty() || answer.data[0] != '+') {
        link.Trace("params: answered with another packet");
        return BLinkStatus::TooManyErrors;
    }
    link.SendAck();
    Negotiate(answer.data);
    return BLinkStatus::Ok;
}

void BHost::Session::Negotiate(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes = data;
    const size_t received = bytes.size();
    // Padding to 18 with zeros makes any parameter the terminal left out read as 0. packetLength
    // records how many bytes actually came, capped at 255.
    bytes.resize(18, 0);
    BHostParams& theirs = result.terminalParams;
    theirs.sendWindow = bytes[1];
    theirs.receiveWindow = bytes[2];
    theirs.blockSize = bytes[3];
    theirs.checkMethod = bytes[4];
    theirs.byte5 = bytes[5];
    theirs.byte6 = bytes[6];
    std::copy(bytes.begin() + 7, bytes.begin() + 15, theirs.quoteSet.begin());
    theirs.downloadResume = bytes[15];
    theirs.uploadResume = bytes[16];
    theirs.fileInformation = bytes[17];
    theirs.packetLength = static_cast<uint8_t>(std::min<size_t>(received, 255));

    const BHostParams& ours = options.params;
    // For example, our sendWindow 1 and their receiveWindow 2 give a window of 1, so two packets
    // may be outstanding; a window of 0 allows one.
    const uint8_t window = std::min(ours.sendWindow, theirs.receiveWindow);
    // A window of w lets w + 1 packets be outstanding: the terminal's receive window of 2
    // allows three, which a long line needs to stay busy.
    link.SetSendAhead(std::min<uint32_t>(window, 2) + 1);
    uint8_t block = std::min(ours.blockSize, theirs.blockSize);
    // A block size of 0 from either side falls back to 4 (512 bytes), and anything above 8 is
    // capped at 8 (1024 bytes). Our 8 against their 4 gives 512-byte packets.
    if (block == 0) {
        block = 4;
    }
    block = std::min<uint8_t>(block, 8);
    result.packetBytes = block * 128u;
    // CRC is used only when both sides give a check method of at least 1; a 0 from either side
    // means checksum.
    const bool crc = std::min<uint8_t>(std::min(ours.checkMethod, theirs.checkMethod), 1) == 1;
    link.SetCrc(crc);
    link.Quotes().Clear();
    link.Quotes().Add(DefaultQuoteSet);
    // The terminal's quote set is added only when its packet reached 14 bytes; with exactly 14,
    // the last quote byte is a padding zero.
    if (received >= 14) {
        link.Quotes().Add(theirs.quoteSet);
    }
    link.SetPlusActive(true);
    result.plusNegotiated = true;
    result.crcInUse = crc;
    result.sendAhead = link.SendAhead();
    link.Trace("params: B Plus, " + std::to_string(result.packetBytes) + "-byte packets, " +
               (crc ? "CRC" : "checksum") + ", " + std::to_string(result.sendAhead) +
               " outstanding");
}

bool BHost::Session::ResumeCheck(int fd, uint64_t length, uint16_t& check) {
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        return false;
    }
    // The check starts at 0xFFFF and uses the method the link negotiated. With length 0 nothing is
    // read and the result is 0xFFFF. A short read fails the check, so a file shorter than length
    // can never match.
    check = 0xFFFF;
    uint8_t buffer[4096];
    uint64_t left = length;
    while (left > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, sizeof buffer));
        const ssize_t got = ReadFull(fd, buffer, want);
        if (got != static_cast<ssize_t>(want)) {
            return false;
        }
        for (size_t i = 0; i < want; ++i) {
            check = link.Crc() ? UpdateCrc(check, buffer[i]) : UpdateChecksum(check, buffer[i]);
        }
        left -= want;
    }
    return true;
}

std::optional<BHostResult> BHost::Session::FaultInPlaceOf(const std::string& what) {
    // A Failure fault is checked first and the first match wins; a PanicAbort for the same packet
    // is then never reached.
    for (const BFault& f : options.faults) {
        if (f.kind == BFaultKind::Failure && f.nth == dataPackets) {
            link.Trace("fault: failure packet in place of " + what + std::to_string(dataPackets));
            return HostFailure(f.text, "failure packet sent on request");
        }
    }
    BHostResult panicked;
    if (PanicAbortDue(dataPackets, panicked)) {
        return panicked;
    }
    return std::nullopt;
}

std::optional<BHostResult> BHost::Session::TakeResumeRequest(int fd, uint64_t size,
                                                             uint64_t& offset) {
    BHostPacket answer;
    // Called only when a packet is waiting after the request was drained; any such packet other
    // than "Tr" gets a failure answer.
    link.Receive(answer);
    const std::string text = Text(answer.data, 0);
    if (!StartsWith(answer.data, "Tr")) {
        link.Trace("download: unexpected answer to the request: " + text);
        return HostFailure("NUnexpected packet",
                           "the terminal answered the request with " + text.substr(0, 2));
    }
    // Set before the policy is applied, so a refused request still shows as requested.
    result.resumeRequested = true;
    uint64_t length = 0;
    uint64_t theirCheck = 0;
    const bool parsed = ReadResumeRequest(text, length, theirCheck);
    link.Trace("download: resume request " + text.substr(2));
    if (options.resume == ResumePolicy::Refuse) {
        return HostFailure("NResume refused", "resume request refused");
    }
    uint16_t ourCheck = 0;
    // The resume is accepted only under Verify, when the request parsed, its length is within the
    // file and the check over the first length bytes matches. Otherwise, Restart included, the
    // host acknowledges and sends "Tf", then sends from offset 0.
    const bool matches = options.resume == ResumePolicy::Verify && parsed && length <= size &&
                         ResumeCheck(fd, length, ourCheck) && ourCheck == theirCheck;
    link.SendAck();
    if (matches) {
        offset = length;
        link.Trace("download: resuming at " + std::to_string(offset));
        return std::nullopt;
    }
    link.Trace("download: starting over");
    const BLinkStatus status = link.Send(Bytes("Tf"));
    if (status != BLinkStatus::Ok) {
        return FromLink(status, "start over");
    }
    return std::nullopt;
}

std::optional<BHostResult> BHost::Session::SendFileInformation(const BHostTransfer& transfer,
                                                               uint64_t size) {
    // Under Classic B the information is always wanted; under B Plus only when the terminal's
    // fileInformation byte is nonzero.
    const bool wantInfo = !result.plusNegotiated || result.terminalParams.fileInformation != 0;
    if (!options.sendFileInformation || !wantInfo) {
        return std::nullopt;
    }
    // The packet is "TI", the file type, a space, the size and a trailing space, e.g. "TIB 1300 ".
    std::vector<uint8_t> info = {'T', 'I', static_cast<uint8_t>(transfer.fileType), ' '};
    for (char c : std::to_string(size) + " ") {
        info.push_back(static_cast<uint8_t>(c));
    }
    const BLinkStatus status = link.Send(info);
    if (status != BLinkStatus::Ok) {
        return FromLink(status, "file information");
    }
    return std::nullopt;
}

std::optional<BHostResult> BHost::Session::SendData(int fd, uint64_t offset) {
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        return HostFailure("EFile read failure", "cannot position the host file");
    }
    // Each packet carries up to packetBytes of data: a 1300-byte file with 512-byte packets goes
    // out as 512, 512 and 276. A read of 0 ends the data.
    std::vector<uint8_t> buffer(result.packetBytes);
    for (;;) {
        const ssize_t got = ReadFull(fd, buffer.data(), buffer.size());
        if (got < 0) {
            return HostFailure("EFile read failure", "cannot read the host file");
        }
        if (got == 0) {
            return std::nullopt;
        }
        // Counted before the fault check, so a fault whose nth is 1 takes the place of the first
        // data packet.
        ++dataPackets;
        if (std::optional<BHostResult> ended = FaultInPlaceOf("data packet ")) {
            return ended;
        }
        std::vector<uint8_t> data(static_cast<size_t>(got) + 1);
        data[0] = 'N';
        std::copy(buffer.begin(), buffer.begin() + got, data.begin() + 1);
        const BLinkStatus status = link.Send(data);
        if (status != BLinkStatus::Ok) {
            // Given up at the error limit: the terminal, which may still be waiting, is told.
            if (status == BLinkStatus::TooManyErrors) {
                return HostFailure("ETransfer abandoned", "data: " + link.LastDetail());
            }
            return FromLink(status, "data");
        }
        // Bytes are counted only after the link accepted the packet, so a failing packet adds
        // nothing.
        result.bytes += static_cast<uint64_t>(got);
    }
}

BHostResult BHost::Session::SendFile(const BHostTransfer& transfer, int fd, uint64_t size) {
    // The request is drained before anything else. A packet still pending afterwards is the
    // terminal's resume request.
    BLinkStatus status = link.Drain();
    if (status != BLinkStatus::Ok) {
        return FromLink(status, "transfer request");
    }
    uint64_t offset = 0;
    if (link.HasPending()) {
        if (std::optional<BHostResult> ended = TakeResumeRequest(fd, size, offset)) {
            return *ended;
        }
    }
    result.resumeOffset = offset;
    if (std::optional<BHostResult> ended = SendFileInformation(transfer, size)) {
        return *ended;
    }
    if (std::optional<BHostResult> ended = SendData(fd, offset)) {
        return *ended;
    }
    // The transfer is Completed only after "TC" is sent and drained; a failure there is reported
    // through FromLink.
    status = link.Send(Bytes("TC"));
    if (status == BLinkStatus::Ok) {
        status = link.Drain();
    }
    if (status != BLinkStatus::Ok) {
        return FromLink(status, "transfer complete");
    }
    return Finish(BHostOutcome::Completed, "sent " + std::to_string(result.bytes) + " bytes");
}

BHostResult BHost::Session::ReceiveFile(const std::string& partPath, const std::string& finalPath,
                                        int fd) {
    BLinkStatus status = link.Drain();
    if (status != BLinkStatus::Ok) {
        return FromLink(status, "transfer request");
    }
    for (;;) {
        BHostPacket packet;
        status = link.Receive(packet);
        if (status != BLinkStatus::Ok) {
            if (status == BLinkStatus::TooManyErrors) {
                // At the error limit the terminal is sent a failure packet before the outcome is
                // reported.
                link.SendFailure("ETransfer abandoned");
            }
            return FromLink(status, "upload");
        }
        if (StartsWith(packet.data, "N")) {
            ++dataPackets;
            if (std::optional<BHostResult> ended = FaultInPlaceOf("the answer to data packet ")) {
                return *ended;
            }
            // The code letter is skipped. The acknowledgement follows a successful write, so a
            // packet that could not be stored is never acknowledged.
            if (!WriteFull(fd, packet.data.data() + 1, packet.data.size() - 1)) {
                return HostFailure("EWrite failure", "cannot write " + partPath);
            }
            result.bytes += packet.data.size() - 1;
            link.SendAck();
        } else if (StartsWith(packet.data, "TC")) {
            // Stored before the acknowledgement: a terminal that has its answer may hang up
            // at once.
            if (::fsync(fd) != 0 || ::rename(partPath.c_str(), finalPath.c_str()) != 0) {
                return HostFailure("EWrite failure", "cannot store " + finalPath);
            }
            link.SendAck();
            result.storedPath = finalPath;
            return Finish(BHostOutcome::Completed,
                          "received " + std::to_string(result.bytes) + " bytes");
        } else if (StartsWith(packet.data, "F")) {
            // The failure packet is acknowledged, and its text after the "F" is kept as
            // failureText.
            link.SendAck();
            result.failureText = Text(packet.data, 1);
            return Finish(BHostOutcome::PeerFailure,
                          "failure packet from the terminal: " + result.failureText);
        } else {
            // Left unacknowledged, as the terminal does with a packet it does not know.
            link.Trace("upload: packet ignored: " + Text(packet.data, 0).substr(0, 2));
        }
    }
}

BHost::BHost(ByteChannel& channel, BHostOptions options)
    : m_channel(channel), m_options(std::move(options)) {}

BHost::~BHost() = default;

BHostResult BHost::Run(const BHostTransfer& transfer) {
    Session session(m_channel, m_options);
    // Classic packet size until Negotiate replaces it.
    session.result.packetBytes = m_options.classicBlockBytes;

    // The host's own file is made ready before the terminal is disturbed.
    FileHandle file;
    uint64_t size = 0;
    std::string partPath;
    std::string finalPath;
    if (transfer.direction == TransferDirection::ToTerminal) {
        file.Reset(::open(transfer.sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat info {};
        // Only a regular file is sent; a directory or device fails here, before any ENQ.
        if (!file.Open() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
            return session.Finish(BHostOutcome::HostFailure, "cannot read " + transfer.sourcePath);
        }
        size = static_cast<uint64_t>(info.st_size);
    } else {
        // An empty intoDir means the current directory. The data goes to "<name>.part", which is
        // renamed to its final name only when "TC" arrives.
        const std::string dir = transfer.intoDir.empty() ? "." : transfer.intoDir;
        finalPath = dir + "/" + StoredFileName(transfer.requestName);
        partPath = finalPath + ".part";
        file.Reset(::open(partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!file.Open()) {
            return session.Finish(BHostOutcome::HostFailure, "cannot create " + partPath);
        }
    }

    // When the lead-in or the parameter exchange fails, the empty part file is removed, since no
    // data was written.
    if (!session.LeadIn()) {
        if (!partPath.empty()) {
            ::unlink(partPath.c_str());
        }
        return session.Finish(BHostOutcome::NoAnswer, "the terminal did not answer ENQ");
    }
    if (m_options.variant == BVariant::Plus) {
        const BLinkStatus status = session.ExchangeParams();
        if (status != BLinkStatus::Ok) {
            if (!partPath.empty()) {
                ::unlink(partPath.c_str());
            }
            return session.FromLink(status, "transport parameters");
        }
    }

    // The request is "T", then 'D' for a download or 'U' for an upload, then the file type and the
    // name as it stands, e.g. "TDBreport.txt".
    std::vector<uint8_t> request = {
        'T', static_cast<uint8_t>(transfer.direction == TransferDirection::ToTerminal ? 'D' : 'U'),
        static_cast<uint8_t>(transfer.fileType)};
    for (char c : transfer.requestName) {
        request.push_back(static_cast<uint8_t>(c));
    }
    session.link.Trace("request: " + Text(request, 0));
    const BLinkStatus status = session.link.Send(request);
    BHostResult result;
    if (status != BLinkStatus::Ok) {
        result = session.FromLink(status, "transfer request");
    } else if (transfer.direction == TransferDirection::ToTerminal) {
        result = session.SendFile(transfer, file.Get(), size);
    } else {
        result = session.ReceiveFile(partPath, finalPath, file.Get());
    }
    // An upload that did not complete leaves no part file behind.
    if (!partPath.empty() && result.outcome != BHostOutcome::Completed) {
        ::unlink(partPath.c_str());
    }
    // Kept so that StayOnLine can answer a late ENQ with this link's sequence digit.
    m_lastSequence = session.link.Sequence();
    return result;
}

bool BHost::StayOnLine(uint32_t quietMs) {
    for (;;) {
        // Each byte restarts the quietMs wait, so only a quiet gap that long ends the stay. Bytes
        // other than ENQ are read past.
        const int c = m_channel.ReadByte(quietMs);
        if (c == ChannelClosed) {
            return true;
        }
        if (c == ChannelTimeout) {
            return false;
        }
        if (c == HostEnq) {
            if (m_options.trace) {
                m_options.trace("after the transfer: ENQ answered with " +
                                std::to_string(m_lastSequence));
            }
            // The answer is DLE followed by the digit, e.g. DLE '3' for sequence 3. A failed write
            // counts as the terminal having hung up.
            if (!m_channel.Write({HostDle, static_cast<uint8_t>('0' + m_lastSequence)})) {
                return true;
            }
        }
    }
}
