#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/line/LineSerial.h"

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
                       std::unique_ptr<DeviceLock> lock,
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

    // The driver's output queue, then the chip's transmitter where the driver tells (FIFO and
    // shift register): DTR dropped while they hold bytes loses them. A pty slave counts 0 and
    // needs nothing more: its master still reads what was written after the slave closes.
    size_t OutputPending() override {
        int queued = 0;
        unsigned int lineStatus = 0;
        if (m_fd < 0) {
            return 0;
        }
        if (ioctl(m_fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
            return static_cast<size_t>(queued);
        }
        return ioctl(m_fd, TIOCSERGETLSR, &lineStatus) == 0 && (lineStatus & TIOCSER_TEMT) == 0
                   ? 1
                   : 0;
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
        m_lock.reset();
    }

    int m_fd;
    std::string m_path;
    bool m_hasModemLines;
    std::unique_ptr<DeviceLock> m_lock;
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
    return UucpLockNames(devicePath).front();
}

std::unique_ptr<LineEndpoint> OpenSerialDevice(const std::string& path, std::string& error) {
    return OpenSerialDeviceLocked(path, UucpLockDirectories, error);
}

std::unique_ptr<LineEndpoint> OpenSerialDeviceLocked(const std::string& path,
                                                     const std::vector<std::string>& lockDirectories,
                                                     std::string& error) {
    // The lock files come first, as with every program that honours them.
    std::unique_ptr<DeviceLock> lock = DeviceLock::Take(path, lockDirectories, error);
    if (!lock) {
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
    if (!FlockDevice(fd, path, error)) {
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
