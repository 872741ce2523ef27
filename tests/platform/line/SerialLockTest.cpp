// Serial devices are locked as terminal programs lock them: UUCP lock files and an exclusive
// flock. Two openers of one pseudo-terminal stand in for two programs wanting one line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/line/LineSerial.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string OwnName() {
    std::string name = ReadText("/proc/self/comm");
    return name.substr(0, name.find('\n'));
}

std::string LockContent(long pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10ld\n", pid);
    return text;
}

class SerialLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(grantpt(m_master), 0);
        ASSERT_EQ(unlockpt(m_master), 0);
        m_device = ptsname(m_master);
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/corvid-lock-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_locks = pattern;
        // Locks go in a fresh temporary directory rather than the system's lock directories, so
        // each test starts with no lock files and other programs are not disturbed.
        m_lockFile = m_locks + "/" + UucpLockName(m_device);
    }
    // Removing the temporary directory also removes any lock files and symbolic links a test left
    // in it.
    void TearDown() override {
        close(m_master);
        fs::remove_all(m_locks);
    }

    // An empty path means the fixture's own device, and the temporary directory is the only lock
    // directory searched.
    std::unique_ptr<LineEndpoint> Open(std::string& error, const std::string& path = "") {
        return OpenSerialDeviceLocked(path.empty() ? m_device : path, {m_locks}, error);
    }

    // A child process that opens the device the way given and keeps it until the test ends it.
    pid_t HoldInChild(const std::vector<std::string>& lockDirectories) {
        // ready carries the child's one-byte verdict, y or n, to the parent; finish is never
        // written, and the child waits on it until the parent closes its end.
        int ready[2];
        int finish[2];
        if (pipe(ready) != 0 || pipe(finish) != 0) {
            return -1;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(ready[0]);
            close(finish[1]);
            std::string error;
            auto held = OpenSerialDeviceLocked(m_device, lockDirectories, error);
            const char answer = held ? 'y' : 'n';
            (void)!write(ready[1], &answer, 1);
            char done = 0;
            (void)!read(finish[0], &done, 1);
            // The child releases the device before exiting, and _exit keeps the forked copy from
            // running the parent's test framework teardown.
            held.reset();
            _exit(0);
        }
        close(ready[1]);
        close(finish[0]);
        m_finishChild = finish[1];
        char answer = 0;
        // A short read counts as a failed open, as it does when the child dies before answering.
        const bool opened = read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
        // Even after a failed open the child is ended and reaped, so it is not left blocked on the
        // finish pipe.
        if (!opened) {
            EndChild(child);
            return -1;
        }
        return child;
    }
    // Closing the write end gives the child end-of-file on its read, so it lets the device go and
    // exits; waitpid then reaps it and returns only once the device is free.
    void EndChild(pid_t child) {
        close(m_finishChild);
        m_finishChild = -1;
        waitpid(child, nullptr, 0);
    }

    int m_master = -1;
    int m_finishChild = -1;
    std::string m_device;
    std::string m_locks;
    std::string m_lockFile;
};

TEST_F(SerialLockTest, LockNamesFollowTheDevicesRealPath) {
    EXPECT_EQ(UucpLockName("/dev/ttyUSB0"), "LCK..ttyUSB0");
    fs::create_symlink(m_device, m_locks + "/modem");
    EXPECT_EQ(UucpLockName(m_locks + "/modem"), UucpLockName(m_device));
    // The lock name is LCK.. followed by the last path component, so a slave such as /dev/pts/3
    // gives LCK..3.
    EXPECT_EQ(UucpLockName(m_device), "LCK.." + fs::path(m_device).filename().string());
}

TEST_F(SerialLockTest, ASecondOpenerIsRefusedUntilTheFirstLetsGo) {
    std::string error;
    auto first = Open(error);
    ASSERT_NE(first, nullptr) << error;
    // The lock file holds the owner's pid right-justified in ten characters plus a newline, so pid
    // 4321 is written as six spaces, 4321 and a newline.
    EXPECT_EQ(ReadText(m_lockFile), LockContent(getpid()));

    // By its own name and by another name of the same device.
    for (const std::string& path : {m_device, m_locks + "/modem"}) {
        // Only the second pass needs the link, which lets the refusal be checked under a name that
        // differs from the locked one.
        if (path != m_device) {
            fs::create_symlink(m_device, path);
        }
        std::string refusal;
        EXPECT_EQ(Open(refusal, path), nullptr) << path;
        EXPECT_EQ(refusal, path + ": in use by " + OwnName() + " (pid " +
                               std::to_string(getpid()) + ") (lock file " + m_lockFile + ")");
    }

    // Releasing the first endpoint is expected to delete its lock file, and only then may a second
    // open succeed.
    first.reset();
    EXPECT_FALSE(fs::exists(m_lockFile)) << "closing removes the lock file";
    auto second = Open(error);
    EXPECT_NE(second, nullptr) << error;
}

TEST_F(SerialLockTest, AnotherProgramsLocksNameIt) {
    struct Holder {
        const char* label;
        std::vector<std::string> lockDirectories;
        std::string says;
    };
    // The second holder gets no lock directories, so only its flock can make the parent's open
    // fail, and the refusal says so.
    const Holder holders[] = {
        {"lock file", {m_locks}, "(lock file " + m_lockFile + ")"},
        {"flock only", {}, "(it holds the device locked)"},
    };
    for (const Holder& h : holders) {
        const pid_t child = HoldInChild(h.lockDirectories);
        ASSERT_GT(child, 0) << h.label;
        std::string error;
        EXPECT_EQ(Open(error), nullptr) << h.label;
        EXPECT_EQ(error, m_device + ": in use by " + OwnName() + " (pid " + std::to_string(child) +
                             ") " + h.says)
            << h.label;
        // After a refusal, no temporary file named after our own pid may be left in the lock
        // directory.
        EXPECT_FALSE(fs::exists(m_locks + "/LTMP." + std::to_string(getpid()))) << h.label;
        // The child has to let go before the reopen below, or that open would be refused too.
        EndChild(child);
        auto after = Open(error);
        EXPECT_NE(after, nullptr) << h.label << ": " << error;
    }
}

// Opened through a symbolic link, the device is locked under every name terminal programs give
// it, and all of them go when it closes.
TEST_F(SerialLockTest, EveryNameOfTheDeviceIsTakenAndLetGo) {
    const std::string link = m_locks + "/modem";
    fs::create_symlink(m_device, link);
    // The path below /dev has its slashes turned into underscores, so /dev/pts/3 gives pts_3 and
    // the name LCK..pts_3.
    std::string below = m_device.substr(std::string("/dev/").size());
    std::replace(below.begin(), below.end(), '/', '_');
    struct stat info {};
    ASSERT_EQ(stat(m_device.c_str(), &info), 0);
    // Each number is zero-padded to three digits: filesystem major 0, device major 136 and minor 3
    // would give LK.000.136.003.
    char svr4[40];
    std::snprintf(svr4, sizeof svr4, "LK.%03u.%03u.%03u", major(info.st_dev), major(info.st_rdev),
                  minor(info.st_rdev));
    // The expected order is the real path's name, the name from below /dev, the link's own name,
    // then the major and minor number name.
    const std::vector<std::string> names = {UucpLockName(m_device), "LCK.." + below,
                                            "LCK..modem", svr4};
    EXPECT_EQ(UucpLockNames(link), names);

    std::string error;
    auto line = Open(error, link);
    ASSERT_NE(line, nullptr) << error;
    for (const std::string& name : names) {
        EXPECT_EQ(ReadText(m_locks + "/" + name), LockContent(getpid())) << name;
    }
    line.reset();
    for (const std::string& name : names) {
        EXPECT_FALSE(fs::exists(m_locks + "/" + name)) << name;
    }
}

// A live process's lock under any of the names, in either content form, keeps the device.
TEST_F(SerialLockTest, ALockInAnyFormOfAnotherProgramIsHonoured) {
    // The child only pauses, so its pid stays live for as long as the test needs; it is killed and
    // reaped at the end.
    const pid_t holder = fork();
    if (holder == 0) {
        pause();
        _exit(0);
    }
    const std::string link = m_locks + "/modem";
    fs::create_symlink(m_device, link);
    const std::vector<std::string> names = UucpLockNames(link);
    ASSERT_EQ(names.size(), 4u);
    // The old binary form is the pid's four bytes in the machine's own byte order, copied out of
    // this 32-bit integer.
    const int32_t binaryPid = holder;
    struct Form {
        const char* label;
        std::string name;
        std::string content;
    };
    const Form forms[] = {
        {"minicom's name, path below /dev", names[1], LockContent(holder)},
        {"old binary process id", names[1],
         std::string(reinterpret_cast<const char*>(&binaryPid), sizeof binaryPid)},
        {"the symbolic link's own name", names[2], LockContent(holder)},
        {"lockdev's major and minor numbers", names[3], LockContent(holder)},
    };
    for (const Form& form : forms) {
        const std::string lockFile = m_locks + "/" + form.name;
        // Binary mode makes the file hold the content's bytes exactly, with no newline
        // translation.
        std::ofstream(lockFile, std::ios::binary) << form.content;
        std::string error;
        EXPECT_EQ(Open(error, link), nullptr) << form.label;
        EXPECT_EQ(error, link + ": in use by " + OwnName() + " (pid " + std::to_string(holder) +
                             ") (lock file " + lockFile + ")")
            << form.label;
        // A refusal creates none of the other names and leaves the planted file in place.
        for (const std::string& name : names) {
            EXPECT_EQ(fs::exists(m_locks + "/" + name), name == form.name)
                << form.label << ": " << name << " is left as it was";
        }
        // Each form is removed before the next one is planted, so only one lock file exists at a
        // time.
        fs::remove(lockFile);
    }
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
}

TEST_F(SerialLockTest, AStaleOrUnreadableLockFileIsTakenOver) {
    // The child is reaped before use, so its pid belongs to no running process.
    const pid_t gone = fork();
    if (gone == 0) {
        _exit(0);
    }
    waitpid(gone, nullptr, 0);
    // A dead pid, text that holds no pid and an empty file are each expected to count as stale and
    // be rewritten with our pid.
    for (const std::string& content : {LockContent(gone), std::string("garbage\n"), std::string()}) {
        std::ofstream(m_lockFile) << content;
        std::string error;
        // line goes out of scope at the end of each pass, which releases the device before the
        // next content is planted.
        auto line = Open(error);
        EXPECT_NE(line, nullptr) << "lock file \"" << content << "\": " << error;
        EXPECT_EQ(ReadText(m_lockFile), LockContent(getpid()));
    }
}

TEST_F(SerialLockTest, WithoutAUsableLockDirectoryTheFlockStillGuards) {
    std::string error;
    auto first = OpenSerialDeviceLocked(m_device, {m_locks + "/missing"}, error);
    ASSERT_NE(first, nullptr) << error;
    // A missing lock directory means no lock file is written anywhere, and the temporary directory
    // stays empty.
    EXPECT_TRUE(fs::is_empty(m_locks));
    // Both opens come from one process, yet the second is still refused, since the flock of the
    // first open is held on a separate open of the device.
    auto second = OpenSerialDeviceLocked(m_device, {m_locks + "/missing"}, error);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(error.find("(it holds the device locked)"), std::string::npos) << error;
}

// The program that hands a line over keeps its lock; the line is used as handed over.
TEST_F(SerialLockTest, ALineHandedOverIsNotLockedAgain) {
    std::string error;
    auto holder = OpenSerialDevice(m_device, error);
    ASSERT_NE(holder, nullptr) << error;
    // A second descriptor opened on the same device stands in for the line a holding program hands
    // over.
    const int handed = open(m_device.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(handed, 0);
    // The fd: form is expected to take the descriptor as it stands, even though the device is
    // already held.
    auto line = OpenLineEndpoint("fd:" + std::to_string(handed), error);
    EXPECT_NE(line, nullptr) << error;
}

TEST_F(SerialLockTest, ADeviceFromTheWiringIsLockedInTheSystemsLockDirectory) {
    std::string error;
    auto first = OpenLineEndpoint(m_device, error);
    ASSERT_NE(first, nullptr) << error;
    auto second = OpenLineEndpoint(m_device, error);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(error.find(": in use by "), std::string::npos) << error;
    first.reset();
    // With no lock directories given, the checks cover every system lock directory, and none may
    // keep a lock after the release.
    for (const std::string& directory : UucpLockDirectories) {
        EXPECT_FALSE(fs::exists(directory + "/" + UucpLockName(m_device))) << directory;
    }
}

} // namespace
