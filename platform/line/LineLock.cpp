/*
 * Locks a serial device against other programs in two ways, and names whoever holds it when it is
 * refused. DeviceLock::Take picks the first writable lock directory, writes this process's id once
 * to a temporary file, and hard-links that file under each name from UucpLockNames, taking over
 * files whose process is gone. Its destructor unlinks only the files that still name this process.
 * FlockDevice takes the kernel's exclusive flock and, when refused, looks up the holder in
 * /proc/locks. Both refusals use the wording that HeldByAnotherProgram searches for, so those
 * texts and that test must change together.
 */
#include "platform/line/LineLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

const std::string DevPrefix = "/dev/";

// Signal 0 only checks that the process exists. EPERM means it exists under another user, so it
// still counts as alive. Ids above INT_MAX are rejected before the cast to pid_t.
bool ProcessAlive(long pid) {
    return pid > 0 && pid <= INT_MAX && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// "LCK.." and the path below /dev with "/" as "_", or the last part of a path elsewhere.
std::string DevPathLockName(const std::string& path) {
    // Outside /dev only the last part is kept. A path with no '/' makes rfind return npos, and
    // npos + 1 wraps to 0, so the whole path is kept.
    std::string name = path.rfind(DevPrefix, 0) == 0 ? path.substr(DevPrefix.size())
                                                     : path.substr(path.rfind('/') + 1);
    for (char& c : name) {
        c = c == '/' ? '_' : c;
    }
    return "LCK.." + name;
}

// The process holding an exclusive flock on the file, from /proc/locks; 0 when not listed.
long FlockHolder(const std::string& path) {
    struct stat device {};
    if (stat(path.c_str(), &device) != 0) {
        return 0;
    }
    char wanted[64];
    // Matches the device field of /proc/locks: major and minor in hex, inode in decimal, so device
    // 8:1 with inode 6 gives "08:01:6".
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(device.st_dev),
                  minor(device.st_dev), static_cast<unsigned long long>(device.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:6 0 EOF"; waiters are marked "->".
        std::istringstream fields(line);
        std::string number, kind, mode, access, file;
        long pid = 0;
        // A waiter line has "->" where the kind stands, so it never matches FLOCK and only granted
        // locks are reported.
        fields >> number >> kind >> mode >> access >> pid >> file;
        if (kind == "FLOCK" && file == wanted) {
            return pid;
        }
    }
    return 0;
}

// The first directory of the list that exists and this process may write in; empty if none.
std::string UsableLockDirectory(const std::vector<std::string>& directories) {
    for (const std::string& directory : directories) {
        struct stat info {};
        if (stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
            access(directory.c_str(), W_OK) == 0) {
            return directory;
        }
    }
    return {};
}

enum class LinkResult { Taken, Held, Unusable };

// Links the written temporary file to lockPath, taking a stale lock over.
LinkResult LinkLock(const std::string& temporary, const std::string& lockPath, long& holder) {
    // The first try may find a stale file, remove it and retry. If the name is still taken after a
    // second stale removal, it is reported Held with holder 0, which Take words as a lock file
    // that cannot be taken.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (link(temporary.c_str(), lockPath.c_str()) == 0) {
            return LinkResult::Taken;
        }
        // Any other link error returns Unusable, which Take passes over: that name is skipped
        // instead of refusing the device.
        if (errno != EEXIST) {
            return LinkResult::Unusable;
        }
        // An empty or unreadable file gives 0, which ProcessAlive rejects, so such a file is
        // treated as stale and removed.
        holder = LockFileHolder(lockPath);
        if (ProcessAlive(holder)) {
            return LinkResult::Held;
        }
        unlink(lockPath.c_str());
    }
    holder = 0;
    return LinkResult::Held;
}

} // namespace

std::vector<std::string> UucpLockNames(const std::string& devicePath) {
    char resolved[PATH_MAX];
    const std::string real =
        realpath(devicePath.c_str(), resolved) != nullptr ? resolved : devicePath;
    std::vector<std::string> names;
    auto add = [&names](const std::string& name) {
        for (const std::string& known : names) {
            if (known == name) {
                return;
            }
        }
        names.push_back(name);
    };
    // For /dev/serial/by-id/x resolving to /dev/ttyUSB0, this gives "LCK..ttyUSB0", the next call
    // gives the same name and is skipped by add, and the third gives "LCK..serial_by-id_x".
    add("LCK.." + real.substr(real.rfind('/') + 1));
    add(DevPathLockName(real));
    add(DevPathLockName(devicePath));
    struct stat info {};
    if (stat(real.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) {
        char svr4[40];
        // Three decimal fields: the major of the filesystem holding the node, then the device's
        // own major and minor.
        std::snprintf(svr4, sizeof svr4, "LK.%03u.%03u.%03u", major(info.st_dev),
                      major(info.st_rdev), minor(info.st_rdev));
        add(svr4);
    }
    return names;
}

long LockFileHolder(const std::string& lockPath) {
    std::ifstream in(lockPath, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Empty content counts as text, so it goes to strtol, which finds no digits and returns 0.
    const bool text = content.find_first_not_of("0123456789 \n") == std::string::npos;
    // Four bytes are read as binary only when one of them is not a digit, space or newline, so
    // "1234" without a newline is read as the number 1234.
    if (content.size() == sizeof(int32_t) && !text) {
        // Old programs wrote the process id as it lies in memory.
        int32_t pid = 0;
        std::memcpy(&pid, content.data(), sizeof pid);
        return pid;
    }
    char* end = nullptr;
    const long pid = std::strtol(content.c_str(), &end, 10);
    // strtol skips the padding of the ten-column form, so "      1234\n" gives 1234.
    return end != content.c_str() ? pid : 0;
}

std::string LockHolderName(long pid) {
    // A process that is gone or cannot be read leaves name empty, which gives just "pid N".
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    const std::string id = "pid " + std::to_string(pid);
    return name.empty() ? id : name + " (" + id + ")";
}

std::unique_ptr<DeviceLock> DeviceLock::Take(const std::string& devicePath,
                                             const std::vector<std::string>& directories,
                                             std::string& error) {
    std::unique_ptr<DeviceLock> lock(new DeviceLock());
    const std::string directory = UsableLockDirectory(directories);
    if (directory.empty()) {
        return lock; // no lock files here: the flock still guards
    }
    // Written whole under another name first and linked to every name, so that no reader ever
    // sees a lock file empty.
    const std::string temporary = directory + "/LTMP." + std::to_string(getpid());
    char content[16];
    // Ten right-aligned columns plus a newline: pid 1234 becomes six spaces, "1234" and "\n", 11
    // bytes, which fit the 16-byte buffer.
    std::snprintf(content, sizeof content, "%10ld\n", static_cast<long>(getpid()));
    // A temporary file left by an earlier process with the same id is removed first, because the
    // O_EXCL open would otherwise fail.
    unlink(temporary.c_str());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return lock; // the directory takes no lock files: nothing to honour
    }
    const bool written =
        write(fd, content, std::strlen(content)) == static_cast<ssize_t>(std::strlen(content));
    close(fd);
    for (const std::string& name : UucpLockNames(devicePath)) {
        // When the write fell short, no name is linked and an empty lock is returned.
        if (!written) {
            break;
        }
        const std::string path = directory + "/" + name;
        long holder = 0;
        const LinkResult result = LinkLock(temporary, path, holder);
        if (result == LinkResult::Taken) {
            // Only names actually linked are recorded, so the destructor touches no other
            // program's file.
            lock->m_files.push_back(path);
        } else if (result == LinkResult::Held) {
            error = devicePath + ": " +
                    (holder > 0 ? "in use by " + LockHolderName(holder) + " (lock file " + path + ")"
                                : "its lock file " + path + " cannot be taken");
            unlink(temporary.c_str());
            return nullptr; // the files taken so far go with the object
        }
    }
    unlink(temporary.c_str());
    return lock;
}

DeviceLock::~DeviceLock() {
    for (const std::string& path : m_files) {
        // A file taken over since then by another process names that process, and is left in
        // place.
        if (LockFileHolder(path) == getpid()) {
            unlink(path.c_str());
        }
    }
}

bool FlockDevice(int fd, const std::string& path, std::string& error) {
    // Only EWOULDBLOCK means another holder. Any other flock failure lets the open go on without
    // the flock.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
        return true;
    }
    const long holder = FlockHolder(path);
    error = path + ": in use by " + (holder > 0 ? LockHolderName(holder) : "another program") +
            " (it holds the device locked)";
    return false;
}

bool HeldByAnotherProgram(const std::string& error) {
    // Matches the wording built by Take and FlockDevice, whatever prefix a caller has put before
    // it.
    return error.find(": in use by ") != std::string::npos ||
           error.find(": its lock file ") != std::string::npos;
}
