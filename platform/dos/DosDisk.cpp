// The disk-free service: how much room the disk under a path has left.
#include <sys/statvfs.h>

#include <cerrno>

#include "platform/dos/Dos.h"
#include "platform/dos/DosState.h"

uint16_t DosDiskFree(const std::string& path, int64_t& freeBytes) {
    freeBytes = 0;
    std::string hostPath;
    if (const uint16_t error = DosToHostPath(path, hostPath); error != DosOk) {
        return error;
    }
    struct statvfs disk {};
    if (statvfs(hostPath.c_str(), &disk) != 0) {
        return DosErrorOf(errno, DosErrPathNotFound);
    }
    freeBytes = static_cast<int64_t>(disk.f_bavail) * static_cast<int64_t>(disk.f_frsize);
    return DosOk;
}
