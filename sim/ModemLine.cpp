/*
 * Gives the simulated modem its terminal side: a fresh pseudo-terminal, inherited descriptors, or
 * a listening socket taking one caller at a time. Open picks the form from the spec. Watch and the
 * descriptor getters then report whether, and through what, a terminal holds the line. TakeCaller
 * and LetGo move a listening line from caller to caller, and the destructor restores and removes
 * what Open changed.
 */
#include "sim/ModemLine.h"

#include "sim/SimLine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Returns the flags as they were, or -1 when they cannot be read, so the destructor can restore
// descriptors the modem only borrowed, such as standard input and output.
int SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    return flags;
}

bool OpenPty(int& master, std::string& device, std::string& error) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        error = std::string("pty: ") + std::strerror(errno);
        return false;
    }
    char name[128] = {};
    if (::ptsname_r(master, name, sizeof name) != 0) {
        error = std::string("pty: ") + std::strerror(errno);
        return false;
    }
    device = name;
    // The terminal program gets the bytes unchanged (the settings are the device's, kept
    // between its holders); above all nothing the modem says is echoed back to it.
    termios mode{};
    if (::tcgetattr(master, &mode) == 0) {
        ::cfmakeraw(&mode);
        ::tcsetattr(master, TCSANOW, &mode);
    }
    return true;
}

} // namespace

// Only descriptors that SetNonBlocking changed have saved flags; the others stay at -1 and are
// skipped.
ModemLine::~ModemLine() {
    if (m_savedReadFlags >= 0) {
        ::fcntl(m_readFd, F_SETFL, m_savedReadFlags);
    }
    if (m_savedWriteFlags >= 0) {
        ::fcntl(m_writeFd, F_SETFL, m_savedWriteFlags);
    }
    if (m_master >= 0) {
        ::close(m_master);
    }
    if (m_caller >= 0) {
        ::close(m_caller);
    }
    if (m_listener >= 0) {
        ::close(m_listener);
    }
    if (!m_linkPath.empty()) {
        ::unlink(m_linkPath.c_str());
    }
    if (!m_unixPath.empty()) {
        ::unlink(m_unixPath.c_str());
    }
}

bool ModemLine::Open(const std::string& spec, std::string& error) {
    if (spec == "pty" || spec.rfind("pty:", 0) == 0) {
        if (!OpenPty(m_master, m_devicePath, error)) {
            return false;
        }
        // "pty" and "pty:" make no link; "pty:/tmp/modem" links /tmp/modem to the device.
        if (spec.size() > 4) {
            const std::string link = spec.substr(4);
            struct stat info {};
            // Only a link of an earlier run is replaced, never a file.
            if (::lstat(link.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
                error = link + " is there already and is no symbolic link";
                return false;
            }
            ::unlink(link.c_str());
            if (::symlink(m_devicePath.c_str(), link.c_str()) != 0) {
                error = link + ": " + std::strerror(errno);
                return false;
            }
            m_linkPath = link;
        }
        // A pseudo-terminal reads and writes through its master, which is already non-blocking
        // from posix_openpt, so no flags are saved.
        m_readFd = m_writeFd = m_master;
        return true;
    }
    SimLine line;
    if (!OpenSimLine(spec, line, error)) {
        return false;
    }
    m_listener = line.listener;
    m_unixPath = line.unixPath;
    // A listening line has no terminal yet. TakeCaller supplies one, and its socket is
    // non-blocking from accept4.
    if (m_listener < 0) {
        m_readFd = line.readFd;
        m_writeFd = line.writeFd;
        m_savedReadFlags = SetNonBlocking(m_readFd);
        if (m_writeFd != m_readFd) {
            m_savedWriteFlags = SetNonBlocking(m_writeFd);
        }
    }
    return true;
}

bool ModemLine::Watch() {
    if (m_master >= 0) {
        pollfd look = {m_master, POLLIN, 0};
        // A zero timeout only samples the state. POLLHUP on the master means no process holds the
        // device open any more.
        const bool closed = ::poll(&look, 1, 0) == 1 && (look.revents & POLLHUP) != 0;
        termios mode{};
        // tcgetattr on the master reads the settings the terminal program set on the device, so a
        // hang-up by speed 0 shows here.
        const bool speedZero = ::tcgetattr(m_master, &mode) == 0 && ::cfgetospeed(&mode) == B0;
        return !closed && !speedZero;
    }
    if (m_listener >= 0) {
        return m_caller >= 0;
    }
    return !m_over;
}

int ModemLine::ReadFd() const {
    if (m_listener >= 0) {
        return m_caller;
    }
    return m_over ? -1 : m_readFd;
}

int ModemLine::WriteFd() const {
    if (m_listener >= 0) {
        return m_caller;
    }
    return m_over ? -1 : m_writeFd;
}

int ModemLine::ListenFd() const { return m_listener >= 0 && m_caller < 0 ? m_listener : -1; }

void ModemLine::TakeCaller() {
    const int caller = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (caller >= 0) {
        m_caller = caller;
    }
}

// On a listening line, closing the caller makes ListenFd offer the socket again for the next
// terminal. Stdio and fd lines have no next terminal, so they are marked over for good.
void ModemLine::LetGo() {
    if (m_listener >= 0) {
        if (m_caller >= 0) {
            ::close(m_caller);
            m_caller = -1;
        }
    } else if (m_master < 0) {
        m_over = true;
    }
    // A pseudo-terminal's end shows in Watch.
}

void ModemLine::DiscardStale() {
    if (m_master < 0) {
        return;
    }
    // The bytes wait in the device's input, which only a holder of the device can flush. Its
    // output is left alone: a terminal that opened it meanwhile may have typed there already.
    const int device = ::open(m_devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (device >= 0) {
        ::tcflush(device, TCIFLUSH);
        ::close(device);
    }
}
