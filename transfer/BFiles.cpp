// The files of a B transfer: which file a request may touch, opening and closing, the
// decisions for a file that already exists, and the resume scan.
#include <algorithm>

#include "comm/Timers.h"
#include "platform/Dos.h"
#include "transfer/BProtocol.h"
#include "util/Strings.h"

namespace {
constexpr uint32_t ResumeReadBytes = 512;
constexpr int32_t ResumeKeepAliveSecs = 10;
constexpr size_t ResumeTextLength = 79;

// The last component of a name in any spelling: after the last "\", "/" or drive colon.
std::string LastComponent(const std::string& name) {
    const size_t cut = name.find_last_of("\\/:");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}
} // namespace

bool BProtocol::ResolveUploadName(const std::string& requested) {
    const std::string wanted = UpperText(LastComponent(requested));
    if (wanted.empty()) {
        return false;
    }
    for (const std::string& offered : m_offeredFiles) {
        if (UpperText(LastComponent(offered)) == wanted) {
            m_fileName = offered;
            return true;
        }
    }
    return false;
}

bool BProtocol::ResolveDownloadName(const std::string& requested) {
    const std::string name = LastComponent(requested.substr(0, MaxFileNameLength));
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    std::string directory = m_downloadDirectory;
    if (!directory.empty() && directory.back() != '\\' && directory.back() != '/' &&
        directory.back() != ':') {
        directory += '\\';
    }
    m_fileName = DosFullPath(directory + name);
    return !m_fileName.empty();
}

void BProtocol::ChangeToKeptName() {
    const size_t cut = m_fileName.find_last_of("\\/:");
    const size_t start = cut == std::string::npos ? 0 : cut + 1;
    if (start < m_fileName.size() && m_fileName[start] != '.') {
        m_fileName[start] = '$';
    } else {
        m_fileName.insert(start, "$");
    }
}

void BProtocol::PrepareReading() {
    m_fileSize = 0;
    m_bytesTransferred = 0;
    // Read access is all an upload needs, so a read-only file can be sent.
    const uint16_t error = DosOpen(m_fileName, DosAccessRead, m_file);
    if (error != DosOk) {
        Report(static_cast<uint16_t>(ErrorOffset + error));
        m_fileOpen = false;
        return;
    }
    m_fileOpen = true;
    int64_t size = 0;
    DosFileSize(m_file, size);
    m_fileSize = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

void BProtocol::FinishReading() {
    if (m_fileOpen) {
        DosClose(m_file);
        m_fileOpen = false;
    }
}

void BProtocol::FinishWriting() {
    FinishReading();
}

void BProtocol::PrepareWriting() {
    m_resumePending = false;
    m_resumeAccepted = false;
    m_fileOpen = false;
    bool overwrite = false;

    const uint16_t openError = DosOpen(m_fileName, DosAccessReadWrite, m_file);
    const bool exists = openError == DosOk;
    if (!exists && openError != DosErrFileNotFound) {
        m_port.ReportError(openError);
        return;
    }
    if (exists) {
        const uint8_t answer = m_fileExistsHook ? m_fileExistsHook(*this) : m_existsAnswer;
        switch (answer) {
        case ExistsSkip:
            m_port.ReportError(BStatusSkipped);
            DosClose(m_file);
            return;
        case ExistsResume:
            m_resumePending = true;
            break;
        case ExistsRename:
            m_port.ReportError(BStatusRenamed);
            break;
        case ExistsOverwrite:
            m_port.ReportError(BStatusOverwritten);
            overwrite = true;
            break;
        default:
            break;
        }
    }

    if (m_resumePending) {
        if (!ScanForResume()) {
            DosClose(m_file);
            return;
        }
        m_resumeAccepted = true;
        Report(BStatusResumeAccepted);
        int64_t position = 0;
        const uint16_t error = DosSeek(m_file, m_bytesTransferred, DosSeekFrom::Start, position);
        if (error != DosOk) {
            CommStatus = static_cast<uint16_t>(ErrorOffset + error);
            DosClose(m_file);
            return;
        }
        m_fileOpen = true;
        // The resumed file is ready: nothing stands in the way of receiving the rest.
        CommStatus = 0;
        return;
    }

    if (exists) {
        DosClose(m_file);
        if (!overwrite) {
            ChangeToKeptName();
            m_port.ReportError(BStatusRenamed);
        }
    }
    ShowStatus(false, false);
    CommStatus = 0;
    const uint16_t error = DosCreate(m_fileName, 0, m_file);
    if (error != DosOk) {
        m_port.ReportError(error);
        return;
    }
    m_fileOpen = true;
    SendAck();
}

bool BProtocol::ScanForResume() {
    Report(BStatusResumeScan);
    TickTimer timer;
    StartTimer(timer, static_cast<int32_t>(TicksPerDay));
    int64_t size = 0;
    DosFileSize(m_file, size);
    const int32_t length = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
    int64_t position = 0;
    DosSeek(m_file, 0, DosSeekFrom::Start, position);
    m_checkAccumulator = 0xFFFF;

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
            SendByte(';');
            Report(BStatusResumeScan);
        }
    }

    slot.data.fill(0);
    std::string text = std::to_string(length) + " " + std::to_string(m_checkAccumulator) + " ";
    text = text.substr(0, ResumeTextLength);
    slot.data[0] = 'T';
    slot.data[1] = 'r';
    std::copy(text.begin(), text.end(), slot.data.begin() + 2);
    if (!SendWithWindow(static_cast<uint16_t>(text.size() + 1)) || !DrainAcks()) {
        return false;
    }
    m_bytesTransferred = length;
    return true;
}

bool BProtocol::StartOver() {
    FinishWriting();
    if (m_existsAnswer == ExistsRename) {
        ChangeToKeptName();
        m_port.ReportError(BStatusRenamed);
    }
    const uint16_t error = DosCreate(m_fileName, 0, m_file);
    if (error != DosOk) {
        m_fileOpen = false;
        Report(BStatusWriteFailed);
        m_failureCode = BStatusWriteFailed;
        SendFailure("CCannot create file");
        LogEvent(TransferEvent::ReceiveFailed);
        return false;
    }
    m_fileOpen = true;
    m_bytesTransferred = 0;
    Report(BStatusRestarted);
    m_resumePending = false;
    SendAck();
    return true;
}
