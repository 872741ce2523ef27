#include "app/LoadHostInfo.h"

#include "app/Startup.h"
#include "platform/dos/Dos.h"
#include "platform/terminal/Console.h"
#include "util/FileHelpers.h"

namespace {

// Reads the first record; true when it arrived whole with no I/O error.
bool ReadFirstRecord(const std::string& path, HostInfoBytes& bytes) {
    DosHandle handle = 0;
    if (DosOpen(path, DosAccessRead | DosShareDenyNone, handle) != DosOk) {
        IoFailed();
        return false;
    }
    uint32_t done = 0;
    if (DosRead(handle, bytes.data(), HostInfoRecordSize, done) == DosOk &&
        done < HostInfoRecordSize) {
        // A file of records that ends inside the first one is read past its end.
        DosSetIoResult(DosErrDiskRead);
    }
    const bool loaded = !IoFailed();
    DosClose(handle);
    DosTakeIoResult();
    return loaded;
}

} // namespace

bool LoadHostInfo() {
    HostInfoBytes bytes{};
    if (!ReadFirstRecord(Startup().ConfigDir + "TLINFO.DAT", bytes)) {
        WriteLine("Error Loading TLINFO.DAT");
        return false;
    }
    SessionParameters& parameters = Parameters();
    HostInfoRecord& record = parameters.HostInfo;
    record = DecodeHostInfo(bytes);
    if (record.UserId.empty()) {
        WriteLine("Must Specify UserID in dialing directory.");
        return false;
    }
    if (record.Password.empty()) {
        WriteLine("Must Specify Password in dialing directory.");
        return false;
    }
    if (record.PacketId.empty()) {
        WriteLine("Must Specify PacketID in dialing directory.");
        return false;
    }
    record.InDir = NormaliseFolderDir(record.InDir);
    record.OutDir = NormaliseFolderDir(record.OutDir);
    parameters.SendMail = record.SendMail;
    parameters.ReceiveMail = record.ReceiveMail;
    return true;
}
