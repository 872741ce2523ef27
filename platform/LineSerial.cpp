#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/LineSerial.h"

namespace {

struct SpeedEntry {
    uint32_t bitsPerSecond;
    speed_t code;
};

constexpr SpeedEntry Speeds[] = {
    {50, B50},       {75, B75},         {110, B110},   {134, B134},     {150, B150},
    {200, B200},     {300, B300},       {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
};

// The host's standard rate nearest to what the divisor gives (7200 and 14400 have none).
speed_t NearestSpeed(uint32_t bitsPerSecond) {
    const SpeedEntry* best = &Speeds[0];
    for (const SpeedEntry& entry : Speeds) {
        auto distance = [&](uint32_t rate) {
            return rate > bitsPerSecond ? rate - bitsPerSecond : bitsPerSecond - rate;
        };
        if (distance(entry.bitsPerSecond) < distance(best->bitsPerSecond)) {
            best = &entry;
        }
    }
    return best->code;
}

// The program holding a process id, as "minicom (pid 1234)", or "pid 1234" when its name cannot
// be read.
std::string HolderText(long pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    const std::string id = "pid " + std::to_string(pid);
    return name.empty() ? id : name + " (" + id + ")";
}

bool ProcessAlive(long pid) {
    return pid > 0 && pid <= INT_MAX && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The process holding an exclusive flock on the file, from /proc/locks; 0 when not listed.
long FlockHolder(const std::string& path) {
    struct stat device {};
    if (stat(path.c_str(), &device) != 0) {
        return 0;
    }
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(device.st_dev),
                  minor(device.st_dev), static_cast<unsigned long long>(device.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:6 0 EOF"; waiters are marked "->".
        std::istringstream fields(line);
        std::string number, kind, mode, access, file;
        long pid = 0;
        fields >> number >> kind >> mode >> access >> pid >> file;
        if (kind == "FLOCK" && file == wanted) {
            return pid;
        }
    }
    return 0;
}

// A UUCP lock file (LCK..name holding the owner's process id as ten digits and a line end),
// the convention terminal programs share for a serial line.
class UucpLock {
  public:
    UucpLock() = default;
    ~UucpLock() { Release(); }
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    // Takes the lock for this process. A lock left by a process that no longer runs, or one
    // that cannot be read, is stale and taken over. False, with the holder named, when a live
    // process has it.
    bool Take(const std::string& lockPath, const std::string& device, std::string& error) {
        const std::string temporary =
            lockPath.substr(0, lockPath.rfind('/') + 1) + "LTMP." + std::to_string(getpid());
        char content[16];
        std::snprintf(content, sizeof content, "%10ld\n", static_cast<long>(getpid()));
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Written whole under another name first, so that no reader ever sees it empty.
            unlink(temporary.c_str());
            const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) {
                return true; // the directory takes no lock files: nothing to honour
            }
            const bool written = write(fd, content, std::strlen(content)) ==
                                 static_cast<ssize_t>(std::strlen(content));
            close(fd);
            const bool linked = written && link(temporary.c_str(), lockPath.c_str()) == 0;
            const int linkError = errno;
            unlink(temporary.c_str());
            if (linked) {
                m_path = lockPath;
                return true;
            }
            if (!written || linkError != EEXIST) {
                return true;
            }
            const long holder = ReadHolder(lockPath);
            if (ProcessAlive(holder)) {
                error = device + ": in use by " + HolderText(holder) + " (lock file " +
                        lockPath + ")";
                return false;
            }
            unlink(lockPath.c_str());
        }
        error = device + ": its lock file " + lockPath + " cannot be taken";
        return false;
    }

    // Removes the lock file, if it still is this process's.
    void Release() {
        if (!m_path.empty() && ReadHolder(m_path) == getpid()) {
            unlink(m_path.c_str());
        }
        m_path.clear();
    }

  private:
    static long ReadHolder(const std::string& lockPath) {
        std::ifstream in(lockPath);
        long pid = 0;
        return in >> pid ? pid : 0;
    }

    std::string m_path;
};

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

// A serial device in raw mode. The UART's divisor and line control become its speed and
// framing; DTR and RTS and the modem inputs go through the modem ioctls.
// How a handed-over device was, to be put back when it is let go.
struct HandedOverState {
    termios mode{};
    int statusFlags = 0;
};

class SerialLineEndpoint : public LineEndpoint {
  public:
    SerialLineEndpoint(int fd, std::string path, bool hasModemLines,
                       std::unique_ptr<UucpLock> lock,
                       std::optional<HandedOverState> handedOver = std::nullopt)
        : m_fd(fd), m_path(std::move(path)), m_hasModemLines(hasModemLines),
          m_lock(std::move(lock)), m_handedOver(handedOver) {}
    ~SerialLineEndpoint() override { Close(); }
    SerialLineEndpoint(const SerialLineEndpoint&) = delete;
    SerialLineEndpoint& operator=(const SerialLineEndpoint&) = delete;

    size_t Receive(uint8_t* buffer, size_t capacity) override {
        if (m_fd < 0) {
            return 0;
        }
        ssize_t got = read(m_fd, buffer, capacity);
        if (got > 0) {
            return static_cast<size_t>(got);
        }
        // A raw tty reads 0 when nothing waits, and also once it is hung up (a USB adapter pulled
        // out, a pty's master closed); then it polls as always ready, so it must be let go.
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            Close();
        } else if (got == 0) {
            pollfd state{m_fd, POLLIN, 0};
            if (poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL))) {
                Close();
            }
        }
        return 0;
    }

    size_t Send(const uint8_t* data, size_t count) override {
        if (m_fd < 0) {
            return count;
        }
        ssize_t sent = write(m_fd, data, count);
        if (sent >= 0) {
            return static_cast<size_t>(sent);
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return 0;
        }
        Close(); // the device failed; the bytes are lost as on a broken cable
        return count;
    }

    void ApplySettings(const LineSettings& settings) override {
        termios mode{};
        if (m_fd < 0 || tcgetattr(m_fd, &mode) != 0) {
            return;
        }
        ApplyLineSettingsToTermios(settings, mode);
        tcsetattr(m_fd, TCSANOW, &mode);
        if (settings.breakOn != m_breakOn) {
            ioctl(m_fd, settings.breakOn ? TIOCSBRK : TIOCCBRK);
            m_breakOn = settings.breakOn;
        }
    }

    void SetModemOutputs(const ModemOutputs& outputs) override {
        if (!m_hasModemLines || m_fd < 0) {
            return;
        }
        int dtr = TIOCM_DTR;
        int rts = TIOCM_RTS;
        ioctl(m_fd, outputs.dataTerminalReady ? TIOCMBIS : TIOCMBIC, &dtr);
        ioctl(m_fd, outputs.requestToSend ? TIOCMBIS : TIOCMBIC, &rts);
    }

    ModemInputs GetModemInputs() override {
        int lines = 0;
        if (m_fd < 0) {
            return {}; // the device is gone: no carrier
        }
        if (!m_hasModemLines || ioctl(m_fd, TIOCMGET, &lines) != 0) {
            // A device without modem lines (a pseudo-terminal) is a null-modem cable with the
            // inputs tied up.
            return {true, true, true, false};
        }
        return {(lines & TIOCM_CAR) != 0, (lines & TIOCM_CTS) != 0, (lines & TIOCM_DSR) != 0,
                (lines & TIOCM_RNG) != 0};
    }

    int PollFd() const override { return m_fd; }
    bool NeedsModemPolling() const override { return m_hasModemLines && m_fd >= 0; }
    // A pseudo-terminal (no modem lines) passes bytes as fast as they come, like any stream.
    LinePacing Pacing() const override {
        return m_hasModemLines ? LinePacing::Device : LinePacing::Machine;
    }
    std::string Describe() const override { return m_path; }

  private:
    // Closing also lets the line go: the flock goes with the descriptor, the lock file is
    // removed.
    void Close() {
        if (m_fd >= 0) {
            if (m_handedOver) {
                tcsetattr(m_fd, TCSANOW, &m_handedOver->mode);
                fcntl(m_fd, F_SETFL, m_handedOver->statusFlags);
            }
            close(m_fd);
            m_fd = -1;
        }
        if (m_lock) {
            m_lock->Release();
        }
    }

    int m_fd;
    std::string m_path;
    bool m_hasModemLines;
    std::unique_ptr<UucpLock> m_lock;
    std::optional<HandedOverState> m_handedOver;
    bool m_breakOn = false;
};

// Raw bytes; the modem lines are read, not obeyed by the host driver (CLOCAL), and closing the
// device leaves DTR where the UART put it (no HUPCL). True when the device has modem lines.
bool SetUpRaw(int fd, termios mode) {
    cfmakeraw(&mode);
    mode.c_cflag |= CLOCAL | CREAD;
    mode.c_cflag &= ~static_cast<tcflag_t>(HUPCL | CRTSCTS);
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &mode);
    int lines = 0;
    return ioctl(fd, TIOCMGET, &lines) == 0;
}

} // namespace

void ApplyLineSettingsToTermios(const LineSettings& settings, termios& mode) {
    if (settings.bitsPerSecond != 0) {
        speed_t speed = NearestSpeed(settings.bitsPerSecond);
        cfsetispeed(&mode, speed);
        cfsetospeed(&mode, speed);
    }
    mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    switch (settings.dataBits) {
    case 5:
        mode.c_cflag |= CS5;
        break;
    case 6:
        mode.c_cflag |= CS6;
        break;
    case 7:
        mode.c_cflag |= CS7;
        break;
    default:
        mode.c_cflag |= CS8;
        break;
    }
    switch (settings.parity) {
    case LineParity::Odd:
        mode.c_cflag |= PARENB | PARODD;
        break;
    case LineParity::Even:
        mode.c_cflag |= PARENB;
        break;
    case LineParity::Mark:
        mode.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case LineParity::Space:
        mode.c_cflag |= PARENB | CMSPAR;
        break;
    case LineParity::None:
        break;
    }
    if (settings.stopBits == 2) {
        mode.c_cflag |= CSTOPB;
    }
}

std::string UucpLockName(const std::string& devicePath) {
    char resolved[PATH_MAX];
    const std::string real = realpath(devicePath.c_str(), resolved) != nullptr ? resolved : devicePath;
    return "LCK.." + real.substr(real.rfind('/') + 1);
}

std::unique_ptr<LineEndpoint> OpenSerialDevice(const std::string& path, std::string& error) {
    return OpenSerialDeviceLocked(path, UucpLockDirectories, error);
}

std::unique_ptr<LineEndpoint> OpenSerialDeviceLocked(const std::string& path,
                                                     const std::vector<std::string>& lockDirectories,
                                                     std::string& error) {
    // The lock file comes first, as with every program that honours it.
    auto lock = std::make_unique<UucpLock>();
    const std::string lockDirectory = UsableLockDirectory(lockDirectories);
    if (!lockDirectory.empty() &&
        !lock->Take(lockDirectory + "/" + UucpLockName(path), path, error)) {
        return nullptr;
    }
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) {
        error = path + ": not a serial device";
        close(fd);
        return nullptr;
    }
    // A program that locks only the device itself (flock) is honoured as well.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        const long holder = FlockHolder(path);
        error = path + ": in use by " + (holder > 0 ? HolderText(holder) : "another program") +
                " (it holds the device locked)";
        close(fd);
        return nullptr;
    }
    const bool hasModemLines = SetUpRaw(fd, mode);
    return std::make_unique<SerialLineEndpoint>(fd, path, hasModemLines, std::move(lock));
}

std::unique_ptr<LineEndpoint> AdoptSerialDevice(int fd, const std::string& description,
                                                std::string& error) {
    HandedOverState handedOver;
    handedOver.statusFlags = fcntl(fd, F_GETFL);
    if (handedOver.statusFlags < 0 || tcgetattr(fd, &handedOver.mode) != 0) {
        error = description + ": not a serial device";
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, handedOver.statusFlags | O_NONBLOCK);
    const bool hasModemLines = SetUpRaw(fd, handedOver.mode);
    return std::make_unique<SerialLineEndpoint>(fd, description, hasModemLines, nullptr,
                                                handedOver);
}
