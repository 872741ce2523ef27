/*
 * Makes and removes the directory one run works in. MakePrivateDir takes $XDG_RUNTIME_DIR when it
 * is an absolute, writable directory and /tmp otherwise. It erases this user's leftover
 * directories there whose process is gone, then creates a new one named with its own pid, so that
 * later runs can tell when it is stale.
 */
#include "tools/call/PrivateDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* Prefix = "corvid-call-";

std::string Parent() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime != nullptr && runtime[0] == '/' && stat(runtime, &info) == 0 &&
        S_ISDIR(info.st_mode) && access(runtime, W_OK) == 0) {
        return runtime;
    }
    return "/tmp";
}

bool ProcessGone(long pid) {
    // Signal 0 only probes; just ESRCH counts as gone, so a process of another user (EPERM) or a
    // name without a pid (0) keeps its directory.
    return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Directories of this user's runs whose process no longer runs.
void SweepLeftOvers(const std::string& parent) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(parent, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(Prefix, 0) != 0) {
            continue;
        }
        struct stat info {};
        // lstat, so a link with the prefix is skipped rather than followed into.
        if (lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != getuid()) {
            continue;
        }
        const long pid = std::strtol(name.c_str() + std::strlen(Prefix), nullptr, 10);
        if (ProcessGone(pid)) {
            fs::remove_all(entry.path(), error);
        }
    }
}

} // namespace

bool MakePrivateDir(std::string& path, std::string& error) {
    const std::string parent = Parent();
    SweepLeftOvers(parent);
    // For example /run/user/1000/corvid-call-4321-XXXXXX; mkdtemp fills the six X in place.
    std::string pattern = parent + "/" + Prefix + std::to_string(getpid()) + "-XXXXXX";
    // mkdtemp makes it 0700 whatever the umask.
    if (mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a private directory in " + parent + ": " + std::strerror(errno);
        return false;
    }
    path = pattern;
    return true;
}

void ErasePrivateDir(const std::string& path) {
    if (path.empty()) {
        return;
    }
    std::error_code error;
    fs::remove_all(path, error);
}
