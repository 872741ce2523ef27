#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/line/Line.h"
#include "platform/line/LineFd.h"
#include "platform/line/LineTelnet.h"

namespace {

// Data taken from the program while the far end has not yet answered, or while the socket is
// full; past this the line says it is full, as a busy one does.
constexpr size_t WireLimit = 16384;
constexpr size_t ReadChunk = 4096;

// A TCP connection to a telnet host: connected means carrier, DTR dropped hangs up.
class TelnetLineEndpoint : public LineEndpoint {
  public:
    TelnetLineEndpoint(int fd, std::string description)
        : m_fd(fd), m_description(std::move(description)) {
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        Flush(); // our offers go first
    }
    ~TelnetLineEndpoint() override { HangUp(); }
    TelnetLineEndpoint(const TelnetLineEndpoint&) = delete;
    TelnetLineEndpoint& operator=(const TelnetLineEndpoint&) = delete;

    size_t Receive(uint8_t* buffer, size_t capacity) override {
        if (m_fd < 0 || capacity == 0 || !m_rtsOn) {
            return 0;
        }
        Flush();
        if (m_inNext >= m_inbound.size()) {
            m_inbound.clear();
            m_inNext = 0;
            uint8_t raw[ReadChunk];
            const ssize_t got = read(m_fd, raw, sizeof raw);
            if (got > 0) {
                m_codec.Receive(raw, static_cast<size_t>(got), m_inbound);
                Flush(); // the answers to what the far end asked
            } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                HangUp(); // the far end closed: that is a lost carrier
                return 0;
            }
        }
        const size_t taken = std::min(capacity, m_inbound.size() - m_inNext);
        std::copy_n(m_inbound.begin() + static_cast<std::ptrdiff_t>(m_inNext), taken, buffer);
        m_inNext += taken;
        return taken;
    }

    size_t Send(const uint8_t* data, size_t count) override {
        if (m_fd < 0) {
            return count; // nobody on the line: the bytes are lost, as on a dead line
        }
        Flush();
        if (count == 0 || m_codec.Wire().size() + m_codec.Held() >= WireLimit) {
            return 0;
        }
        m_codec.Send(data, count);
        Flush();
        return count;
    }

    void SetModemOutputs(const ModemOutputs& outputs) override {
        const int dtr = outputs.dataTerminalReady ? 1 : 0;
        if (m_lastDtr == 1 && dtr == 0) {
            HangUp();
        }
        m_lastDtr = dtr;
        m_rtsOn = outputs.requestToSend;
    }

    ModemInputs GetModemInputs() override {
        const bool up = m_fd >= 0;
        return {up, up, up, false};
    }

    size_t OutputPending() override {
        if (m_fd < 0) {
            return 0;
        }
        Flush();
        return m_codec.Wire().size() + m_codec.Held() + UnreadBytes(m_fd);
    }

    bool ReadyToReceive() const override { return m_rtsOn; }
    int PollFd() const override { return m_fd; }
    std::string Describe() const override { return m_description; }

  private:
    // Writes what the protocol has ready, as much as the socket takes now.
    void Flush() {
        m_codec.Held(); // data held for an answer that never came goes after the wait
        std::string& wire = m_codec.Wire();
        while (m_fd >= 0 && !wire.empty()) {
            const ssize_t sent = send(m_fd, wire.data(), wire.size(), MSG_NOSIGNAL);
            if (sent > 0) {
                wire.erase(0, static_cast<size_t>(sent));
                continue;
            }
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                return;
            }
            HangUp();
        }
    }

    void HangUp() {
        if (m_fd >= 0) {
            close(m_fd);
            m_fd = -1;
        }
    }

    int m_fd;
    std::string m_description;
    TelnetCodec m_codec;
    std::string m_inbound;
    size_t m_inNext = 0;
    int m_lastDtr = -1; // unknown until the UART first drives it
    bool m_rtsOn = true;
};

} // namespace

std::unique_ptr<LineEndpoint> ConnectTelnet(const std::string& host, const std::string& port,
                                            std::string& error) {
    const int fd = ConnectTcpSocket(host, port, error);
    if (fd < 0) {
        error = "telnet:" + error;
        return nullptr;
    }
    return std::make_unique<TelnetLineEndpoint>(fd, "telnet:" + host + ":" + port);
}
