// The files of a B transfer: which file a request may touch, opening and closing, the
// decisions for a file that already exists, and the resume scan.
#include <algorithm>

#include "comm/Timers.h"
#include "platform/dos/Dos.h"
#include "transfer/BProtocol.h"
#include "util/Strings.h"

namespace {
// Bytes read per step of the resume scan. They are read into a send slot's data array, so this
// must stay within BMaxPacketData.
constexpr uint32_t ResumeReadBytes = 512;
// Seconds of scanning between the wait-acknowledgements that keep the host waiting.
constexpr int32_t ResumeKeepAliveSecs = 10;
// The resume text is cut to this length; with the two leading packet bytes it still fits a slot's
// data.
constexpr size_t ResumeTextLength = 79;
// Kept names tried after the plain "$" name: a number in place of the name's last characters.
constexpr int MaxKeptNameNumber = 999;
// Numbered kept names are held to this many name characters, unless the name part is already
// longer.
constexpr size_t DosNameLength = 8;

// The last component of a name in any spelling: after the last "\", "/" or drive colon.
std::string LastComponent(const std::string& name) {
    // No separator keeps the whole name. For example, "C:\DL\FILE.TXT" gives "FILE.TXT", and "A:"
    // gives an empty name.
    const size_t cut = name.find_last_of("\\/:");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}
} // namespace

bool BProtocol::ResolveUploadName(const std::string& requested) {
    // An empty last component, as from a request ending in a separator, matches nothing.
    const std::string wanted = UpperText(LastComponent(requested));
    if (wanted.empty()) {
        return false;
    }
    // The first offered file that matches wins, and m_fileName takes the offered spelling, not the
    // host's.
    for (const std::string& offered : m_offeredFiles) {
        if (UpperText(LastComponent(offered)) == wanted) {
            m_fileName = offered;
            return true;
        }
    }
    return false;
}

bool BProtocol::ResolveDownloadName(const std::string& requested) {
    // The request is cut to MaxFileNameLength before its last component is taken. Names that would
    // step out of the directory, or name nothing, are refused.
    const std::string name = LastComponent(requested.substr(0, MaxFileNameLength));
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    // A separator is added only when the directory lacks one. An empty directory stays empty, so
    // the name is relative to the current directory.
    std::string directory = m_downloadDirectory;
    if (!directory.empty() && directory.back() != '\\' && directory.back() != '/' &&
        directory.back() != ':') {
        directory += '\\';
    }
    // An empty full path from DosFullPath refuses the download.
    m_fileName = DosFullPath(directory + name);
    return !m_fileName.empty();
}

bool BProtocol::ChangeToKeptName() {
    // The directory part, separator included, is kept unchanged; only the name part is altered.
    const size_t cut = m_fileName.find_last_of("\\/:");
    const size_t start = cut == std::string::npos ? 0 : cut + 1;
    const std::string directory = m_fileName.substr(0, start);
    std::string name = m_fileName.substr(start);
    const size_t dot = name.find_last_of('.');
    std::string extension;
    // The condition dot > 0 keeps a leading-dot name whole. For example, "FILE.TXT" gives name
    // "FILE" and extension ".TXT", while ".CFG" has no extension.
    if (dot != std::string::npos && dot > 0) {
        extension = name.substr(dot);
        name.resize(dot);
    }
    // "FILE" becomes "$ILE". An empty name or one starting with "." gets "$" put in front instead,
    // as ".CFG" becomes "$.CFG".
    if (!name.empty() && name[0] != '.') {
        name[0] = '$';
    } else {
        name.insert(0, "$");
    }
    // A kept name must never be another file that exists: that file would be lost.
    const auto isFree = [](const std::string& path) {
        uint8_t attributes = 0;
        // Only "file not found" counts as free. Any other error counts the name as taken.
        const bool free = DosGetAttributes(path, attributes) == DosErrFileNotFound;
        DosTakeIoResult();
        return free;
    };
    if (isFree(directory + name + extension)) {
        m_fileName = directory + name + extension;
        return true;
    }
    // Each try starts from the unnumbered name, and digits replace its last characters only beyond
    // the limit. For example, "$ILE" tries "$ILE1" untouched, while "$ONGNAME" gives "$ONGNAM1",
    // then "$ONGNA12" at 12.
    const size_t longest = std::max(name.size(), DosNameLength);
    for (int number = 1; number <= MaxKeptNameNumber; ++number) {
        const std::string digits = std::to_string(number);
        std::string base = name;
        if (base.size() + digits.size() > longest) {
            base.resize(std::max<size_t>(1, longest - digits.size()));
        }
        const std::string candidate = directory + base + digits + extension;
        if (isFree(candidate)) {
            m_fileName = candidate;
            return true;
        }
    }
    // All numbers were taken; m_fileName keeps the unnumbered original.
    return false;
}

void BProtocol::PrepareReading() {
    // Cleared first, so a failed open leaves a size and count of zero.
    m_fileSize = 0;
    m_bytesTransferred = 0;
    // Read access is all an upload needs, so a read-only file can be sent.
    const uint16_t error = DosOpen(m_fileName, DosAccessRead, m_file);
    if (error != DosOk) {
        // The DOS error is reported offset by ErrorOffset, and no file is marked open.
        Report(static_cast<uint16_t>(ErrorOffset + error));
        m_fileOpen = false;
        return;
    }
    m_fileOpen = true;
    int64_t size = 0;
    DosFileSize(m_file, size);
    // Sizes beyond the 32-bit range are clamped to INT32_MAX.
    m_fileSize = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

void BProtocol::FinishReading() {
    // The check makes repeated calls harmless.
    if (m_fileOpen) {
        DosClose(m_file);
        m_fileOpen = false;
    }
}

void BProtocol::FinishWriting() {
    // A written file is closed the same way as a read one.
    FinishReading();
}

void BProtocol::PrepareWriting() {
    // Cleared so that one file's resume state does not carry into the next.
    m_resumePending = false;
    m_resumeAccepted = false;
    m_fileOpen = false;

    // Opening for read and write both tests whether the file exists and keeps the handle a resume
    // needs.
    const uint16_t openError = DosOpen(m_fileName, DosAccessReadWrite, m_file);
    const bool exists = openError == DosOk;
    // Any error but "not found" is reported and ends with no file open.
    if (!exists && openError != DosErrFileNotFound) {
        m_port.ReportError(openError);
        return;
    }
    const ExistingFile existing = exists ? DecideOnExistingFile() : ExistingFile::Absent;
    if (existing == ExistingFile::Skip) {
        // A skipped file is closed, left unchanged and not acknowledged.
        DosClose(m_file);
        return;
    }
    if (existing == ExistingFile::Resume) {
        // The handle stays open for the resume scan.
        m_resumePending = true;
        ResumeDownload();
        return;
    }
    if (exists) {
        // The probe handle is closed before the file is created again.
        DosClose(m_file);
    }
    CreateDownloadFile(existing);
}

BProtocol::ExistingFile BProtocol::DecideOnExistingFile() {
    // A set hook overrides the answer given to the constructor.
    const uint8_t answer = m_fileExistsHook ? m_fileExistsHook(*this) : m_existsAnswer;
    switch (answer) {
    case ExistsSkip:
        m_port.ReportError(BStatusSkipped);
        return ExistingFile::Skip;
    case ExistsResume:
        // A host that did not offer resume takes a resume request for a protocol error; it
        // sends the whole file, so the file is received anew as its start-over would.
        if (ResumeNegotiated()) {
            return ExistingFile::Resume;
        }
        m_port.ReportError(BStatusOverwritten);
        return ExistingFile::Overwrite;
    case ExistsRename:
        m_port.ReportError(BStatusRenamed);
        return ExistingFile::Keep;
    case ExistsOverwrite:
        m_port.ReportError(BStatusOverwritten);
        return ExistingFile::Overwrite;
    // An unknown answer keeps the old file, as a rename does, but without a report.
    default:
        return ExistingFile::Keep;
    }
}

void BProtocol::ResumeDownload() {
    if (!ScanForResume()) {
        DosClose(m_file);
        return;
    }
    m_resumeAccepted = true;
    Report(BStatusResumeAccepted);
    int64_t position = 0;
    // The seek goes to the length the resume packet announced, which ScanForResume stored in
    // m_bytesTransferred.
    const uint16_t error = DosSeek(m_file, m_bytesTransferred, DosSeekFrom::Start, position);
    if (error != DosOk) {
        CommStatus = static_cast<uint16_t>(ErrorOffset + error);
        DosClose(m_file);
        return;
    }
    m_fileOpen = true;
    // The resumed file is ready: nothing stands in the way of receiving the rest.
    CommStatus = 0;
}

void BProtocol::CreateDownloadFile(ExistingFile existing) {
    const bool renamed = existing == ExistingFile::Keep;
    if (renamed) {
        if (!ChangeToKeptName()) {
            // Without a free kept name nothing is created and no acknowledgement goes out.
            m_port.ReportError(DosErrFileExists);
            return;
        }
        m_port.ReportError(BStatusRenamed);
    }
    ShowStatus(false, false);
    CommStatus = 0;
    // A kept name is created only where no file is, even one that appeared meanwhile.
    const uint16_t error =
        renamed ? DosCreateNew(m_fileName, 0, m_file) : DosCreate(m_fileName, 0, m_file);
    if (error != DosOk) {
        m_port.ReportError(error);
        return;
    }
    m_fileOpen = true;
    // The acknowledgement goes only once the file is ready to be written.
    SendAck();
}

bool BProtocol::ResumeNegotiated() const {
    return m_bPlusActive && m_hostParams.downloadResume != 0;
}

bool BProtocol::ScanForResume() {
    Report(BStatusResumeScan);
    TickTimer timer;
    // The day-long timer is used only through ElapsedSecs, for the keep-alive interval.
    StartTimer(timer, static_cast<int32_t>(TicksPerDay));
    int64_t size = 0;
    DosFileSize(m_file, size);
    const int32_t length = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
    int64_t position = 0;
    DosSeek(m_file, 0, DosSeekFrom::Start, position);
    // The accumulator starts at FFFF hex, and UpdateBlockCheck then applies the session's check
    // kind.
    m_checkAccumulator = 0xFFFF;

    // The next send slot's buffer serves as the read buffer, since the resume packet is built
    // there afterwards anyway.
    SendSlot& slot = m_slots[m_next];
    for (;;) {
        uint32_t done = 0;
        const uint16_t error = DosRead(m_file, slot.data.data(), ResumeReadBytes, done);
        if (error != DosOk || done == 0) {
            break;
        }
        for (uint32_t i = 0; i < done; ++i) {
            UpdateBlockCheck(slot.data[i]);
        }
        // A long scan keeps the host waiting with wait-acknowledgements.
        if (ElapsedSecs(timer) >= ResumeKeepAliveSecs) {
            StartTimer(timer, static_cast<int32_t>(TicksPerDay));
            SendByte(BDle);
            SendByte(BWack);
            Report(BStatusResumeScan);
        }
    }

    slot.data.fill(0);
    // Decimal text, as a 2048-byte file with check 4660 gives "2048 4660 ". Its last index is size
    // + 1 after the "T" and "r": 10 characters give index 11.
    std::string text = std::to_string(length) + " " + std::to_string(m_checkAccumulator) + " ";
    text = text.substr(0, ResumeTextLength);
    slot.data[0] = BTransferPacket;
    slot.data[1] = BTransferResume;
    std::copy(text.begin(), text.end(), slot.data.begin() + 2);
    // Every packet, the resume packet included, must be acknowledged before the resume stands.
    if (!SendWithWindow(static_cast<uint16_t>(text.size() + 1)) || !DrainAcks()) {
        return false;
    }
    // Set only on success, for ResumeDownload's seek.
    m_bytesTransferred = length;
    return true;
}

bool BProtocol::StartOver() {
    FinishWriting();
    uint16_t error = DosErrFileExists;
    // Without renaming, the file is truncated under its own name. With renaming, a new kept name
    // is created, and a failed name search leaves DosErrFileExists.
    if (m_existsAnswer != ExistsRename) {
        error = DosCreate(m_fileName, 0, m_file);
    } else if (ChangeToKeptName()) {
        m_port.ReportError(BStatusRenamed);
        error = DosCreateNew(m_fileName, 0, m_file);
    }
    if (error != DosOk) {
        // The failure is kept in m_failureCode, so it outlasts later packet codes.
        m_fileOpen = false;
        Report(BStatusWriteFailed);
        m_failureCode = BStatusWriteFailed;
        SendFailure("CCannot create file");
        LogEvent(TransferEvent::ReceiveFailed);
        return false;
    }
    m_fileOpen = true;
    // Counting restarts at zero, and the resume state ends before the acknowledgement asks for
    // data.
    m_bytesTransferred = 0;
    Report(BStatusRestarted);
    m_resumePending = false;
    SendAck();
    return true;
}
