/*
 * Takes the line a mail run is made on: a serial device or pseudo-terminal behind UUCP lock files
 * and an exclusive flock, or a TCP or Unix socket connected here. TakeLine picks the path by the
 * spec's prefix and fills a CallLine, whose fd and lock ReleaseLine gives back. RunOnLine runs a
 * shell command with the line as its standard input and output. HangUp runs the hangup command, or
 * else drops DTR on a device or shuts down a socket. A try that fails holds neither fd nor lock
 * files afterwards.
 */
#include "tools/call/CallLine.h"

#include "tools/call/CallSignals.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// How long HangUp keeps the output speed at 0 before restoring the mode: one second.
constexpr useconds_t DtrLowUs = 1000000;

struct SpeedEntry {
    long bitsPerSecond;
    speed_t code;
};
// A speed missing from this table matches no entry, so the device keeps the rate tcgetattr found;
// 0 ("as it is") takes this path.
constexpr SpeedEntry Speeds[] = {
    {300, B300},     {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

void SetUpDevice(int fd, long speed) {
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) {
        return;
    }
    cfmakeraw(&mode);
    // The modem's carrier must not end reads before the connect command has made it; hanging
    // up on the last close is the device's own safety.
    mode.c_cflag |= CLOCAL | CREAD | HUPCL;
    // A read blocks until at least one byte arrives, with no inter-byte timer.
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    for (const SpeedEntry& entry : Speeds) {
        if (entry.bitsPerSecond == speed) {
            cfsetispeed(&mode, entry.code);
            cfsetospeed(&mode, entry.code);
        }
    }
    tcsetattr(fd, TCSANOW, &mode);
}

// A held lock or flock is Busy, so the call may be tried again; a path that cannot be opened or is
// no terminal is Failed.
LineTake OpenDevice(const std::string& path, long speed, CallLine& line, std::string& error) {
    // The lock files come first, as with every program that honours them.
    std::unique_ptr<DeviceLock> lock = DeviceLock::Take(path, UucpLockDirectories, error);
    if (!lock) {
        return LineTake::Busy;
    }
    // Stored before the open so that each ReleaseLine below also removes the lock files.
    line.lock = std::move(lock);
    // Not close-on-exec: corvid inherits it. Non-blocking only for the open itself, which
    // would otherwise wait for a carrier.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        ReleaseLine(line);
        return LineTake::Failed;
    }
    line.fd = fd;
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) {
        error = path + ": not a serial device";
        ReleaseLine(line);
        return LineTake::Failed;
    }
    if (!FlockDevice(fd, path, error)) {
        ReleaseLine(line);
        return LineTake::Busy;
    }
    // Cleared only after the flock succeeds, so the connect command's reads block as usual.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    line.device = true;
    SetUpDevice(fd, speed);
    return LineTake::Taken;
}

LineTake Connect(const std::string& spec, CallLine& line, std::string& error) {
    int fd = -1;
    if (spec.rfind("unix:", 0) == 0) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = spec.substr(5);
        if (path.size() >= sizeof address.sun_path) {
            error = spec + ": path too long";
            return LineTake::Failed;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            fd = -1;
        }
    } else {
        // Drops "tcp:". The last colon splits host from port, e.g. "tcp:host:23" gives host "host"
        // and port "23".
        const std::string rest = spec.substr(4);
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string::npos) {
            error = spec + ": expected tcp:HOST:PORT";
            return LineTake::Failed;
        }
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(rest.substr(0, colon).c_str(), rest.substr(colon + 1).c_str(), &hints,
                        &found) != 0) {
            error = spec + ": no such host or port";
            return LineTake::Failed;
        }
        // Each address is tried in turn until one connects; fd stays -1 if none does.
        for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
            fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
            if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
                close(fd);
                fd = -1;
            }
        }
        freeaddrinfo(found);
    }
    if (fd < 0) {
        // Nobody answering is a call that did not connect: another try may reach it.
        error = spec + ": " + std::strerror(errno);
        return LineTake::Busy;
    }
    line.fd = fd;
    return LineTake::Taken;
}

} // namespace

bool OpenedHere(const std::string& spec) {
    return spec.rfind("/", 0) == 0 || spec.rfind("tcp:", 0) == 0 || spec.rfind("unix:", 0) == 0;
}

LineTake TakeLine(const std::string& spec, long speed, CallLine& line, std::string& error) {
    // Reset first, so a CallLine from an earlier try keeps no stale fd or lock.
    line = CallLine{};
    line.spec = spec;
    if (spec.rfind("/", 0) == 0) {
        return OpenDevice(spec, speed, line, error);
    }
    if (spec.rfind("tcp:", 0) == 0 || spec.rfind("unix:", 0) == 0) {
        return Connect(spec, line, error);
    }
    // Any other spec counts as taken with fd -1: corvid opens that line itself.
    return LineTake::Taken;
}

int RunOnLine(const std::string& command, const CallLine& line) {
    if (line.fd < 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        // A group of its own, so that a stop reaches what the shell starts (chat) as well.
        setpgid(0, 0);
        dup2(line.fd, STDIN_FILENO);
        dup2(line.fd, STDOUT_FILENO);
        // 127 reports an exec that did not happen.
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Set in both parent and child, so the group exists whichever runs first.
    setpgid(child, child);
    // The pid is passed negated, naming the process group rather than the shell alone.
    SetRunningChild(-child);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    SetRunningChild(0);
    // Nothing the command left behind may keep the line open.
    kill(-child, SIGKILL);
    // A command ended by a signal returns -1, like a failed fork.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void HangUp(const CallLine& line, const std::string& hangupCommand) {
    if (line.fd < 0) {
        return;
    }
    if (!hangupCommand.empty()) {
        RunOnLine(hangupCommand, line);
        return;
    }
    if (!line.device) {
        // Shut down, not closed: ReleaseLine still owns the descriptor.
        shutdown(line.fd, SHUT_RDWR);
        return;
    }
    int dtr = TIOCM_DTR;
    ioctl(line.fd, TIOCMBIC, &dtr);
    // A pseudo-terminal has no DTR: a speed of 0 is its hang-up, and a serial device's too.
    termios mode{};
    if (tcgetattr(line.fd, &mode) == 0) {
        termios dropped = mode;
        cfsetospeed(&dropped, B0);
        tcsetattr(line.fd, TCSANOW, &dropped);
        usleep(DtrLowUs);
        tcsetattr(line.fd, TCSANOW, &mode);
    }
    // DTR raised again so the line is usable for the next connect.
    ioctl(line.fd, TIOCMBIS, &dtr);
}

// A second call does nothing more: fd is then -1 and the lock already reset.
void ReleaseLine(CallLine& line) {
    if (line.fd >= 0) {
        close(line.fd);
        line.fd = -1;
    }
    line.lock.reset();
}
