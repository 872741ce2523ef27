#include "session/LogFile.h"

#include "hostinfo/HostInfo.h"
#include "platform/dos/Dos.h"
#include "platform/state/StateReset.h"
#include "util/DatePicture.h"

namespace {

constexpr char CtrlZ = 0x1A;

LogFileState g_log;

// Opens an existing file at its end; a Ctrl-Z that closes the old text is overwritten, as
// appending to a text file does.
bool OpenForAppend(const std::string& name, DosHandle& handle) {
    if (DosOpen(name, DosAccessReadWrite | DosShareDenyWrite, handle) != DosOk) {
        return false;
    }
    int64_t position = 0;
    int64_t size = 0;
    if (DosFileSize(handle, size) != DosOk) {
        DosClose(handle);
        return false;
    }
    if (size > 0 && DosSeek(handle, size - 1, DosSeekFrom::Start, position) == DosOk) {
        char last = 0;
        uint32_t done = 0;
        if (DosRead(handle, &last, 1, done) == DosOk && done == 1 && last == CtrlZ) {
            DosSeek(handle, size - 1, DosSeekFrom::Start, position);
            DosTruncate(handle);
        }
    }
    if (DosSeek(handle, 0, DosSeekFrom::End, position) != DosOk) {
        DosClose(handle);
        return false;
    }
    return true;
}

} // namespace

LogFileState& LogFile() {
    return g_log;
}

bool OpenLogFile(const std::string& name) {
    LogFileState& log = g_log;
    log.LogOpen = false;
    if (name.empty()) {
        return false;
    }
    DosHandle handle = 0;
    bool opened = OpenForAppend(name, handle);
    if (!opened) {
        opened = DosCreate(name, 0, handle) == DosOk;
    }
    // A failed attempt is not reported; its pending result must not reach a later check.
    DosTakeIoResult();
    if (opened) {
        log.Handle = handle;
        log.LogOpen = true;
    }
    return opened;
}

void WriteLogText(const std::string& line) {
    LogFileState& log = g_log;
    if (!log.LogOpen) {
        return;
    }
    const std::string bytes = line + "\r\n";
    uint32_t done = 0;
    // A full disk costs log lines, never the session: the failure is not left pending.
    if (DosWrite(log.Handle, bytes.data(), static_cast<uint32_t>(bytes.size()), done) != DosOk) {
        DosTakeIoResult();
    }
}

void CloseLogFile() {
    LogFileState& log = g_log;
    if (!log.LogOpen) {
        return;
    }
    DosClose(log.Handle);
    DosTakeIoResult();
    log.LogOpen = false;
    log.Handle = 0;
}

namespace {
const StateReset g_logReset(CORVID_THIS_LIBRARY, "log file", [] {
    CloseLogFile();
    g_log = LogFileState{};
});
} // namespace

void LogLine(const std::string& text) {
    if (!g_log.LogOpen) {
        return;
    }
    const HostInfoRecord& record = Parameters().HostInfo;
    WriteLogText(FormatNow(record.TimePicture) + "  " + FormatToday(record.DatePicture) + "  " +
                 text);
}
