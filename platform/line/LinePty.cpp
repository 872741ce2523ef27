#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/line/Line.h"
#include "platform/line/LineFd.h"

namespace {

// The master side of a new pseudo-terminal. It keeps a descriptor of its own on the slave so
// that the master does not report a hang-up before (or between) programs attaching to it.
class PtyLineEndpoint : public FdLineEndpoint {
  public:
    PtyLineEndpoint(int master, int slaveHold, std::string slavePath)
        : FdLineEndpoint(master, "pty:" + slavePath, DtrDrop::Ignored), m_slaveHold(slaveHold) {}
    ~PtyLineEndpoint() override { close(m_slaveHold); }
    // What was written to the master waits on the slave's side until a program reads it. The
    // kernel hands it over there a moment after the write, and a poll of the slave waits for
    // that hand-over, so the count then misses nothing: a drain that saw 0 without it could
    // close the master, and a closed master takes the unread bytes with it.
    size_t OutputPending() override {
        pollfd slave{m_slaveHold, POLLIN, 0};
        poll(&slave, 1, 0);
        int count = 0;
        return ioctl(m_slaveHold, FIONREAD, &count) == 0 && count > 0 ? static_cast<size_t>(count)
                                                                       : 0;
    }
    PtyLineEndpoint(const PtyLineEndpoint&) = delete;
    PtyLineEndpoint& operator=(const PtyLineEndpoint&) = delete;

  private:
    int m_slaveHold;
};

} // namespace

std::unique_ptr<LineEndpoint> CreatePty(std::string& otherEnd, std::string& error) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        error = std::string("pty: ") + std::strerror(errno);
        if (master >= 0) {
            close(master);
        }
        return nullptr;
    }
    char name[128] = {};
    if (ptsname_r(master, name, sizeof name) != 0) {
        error = std::string("pty: ") + std::strerror(errno);
        close(master);
        return nullptr;
    }
    int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        error = std::string("pty: ") + name + ": " + std::strerror(errno);
        close(master);
        return nullptr;
    }
    // Whatever attaches gets the bytes unchanged.
    termios mode{};
    if (tcgetattr(slave, &mode) == 0) {
        cfmakeraw(&mode);
        tcsetattr(slave, TCSANOW, &mode);
    }
    otherEnd = name;
    return std::make_unique<PtyLineEndpoint>(master, slave, name);
}
