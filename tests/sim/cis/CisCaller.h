#pragma once
// The tests' side of the line to the CompuServe simulator: a hand-played caller that types
// lines, reads what the service shows, and plays the terminal's side of Classic B for the
// transfers the service starts. Framing and checks come from tests/sim/TerminalEnd.h, which
// writes them again from the rules.
#include "platform/Clock.h"
#include "sim/ByteChannel.h"
#include "sim/CisService.h"
#include "tests/sim/TerminalEnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace cistest {

// The caller's end of a socketpair; reads wait in real time, a few seconds at most.
class Caller {
  public:
    Caller() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        m_fd = fds[0];
        m_serviceFd = fds[1];
    }
    ~Caller() {
        ::close(m_fd);
        ::close(m_serviceFd);
    }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    int ServiceFd() const { return m_serviceFd; }
    void HangUpServiceSide() { ::shutdown(m_serviceFd, SHUT_RDWR); }
    void HangUp() { ::shutdown(m_fd, SHUT_RDWR); }

    void Send(const std::string& bytes) {
        // A service that hung up fails the write instead of raising SIGPIPE.
        ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    void Send(const std::vector<uint8_t>& bytes) {
        Send(std::string(bytes.begin(), bytes.end()));
    }
    // A line as the script types it.
    void Type(const std::string& line) { Send(line + "\r"); }

    // The next byte; -1 when none came within waitMs, -2 at the end of the stream.
    int Read(int waitMs = 5000) {
        pollfd ready{m_fd, POLLIN, 0};
        if (::poll(&ready, 1, waitMs) <= 0) {
            return -1;
        }
        unsigned char c = 0;
        const ssize_t got = ::read(m_fd, &c, 1);
        if (got == 0) {
            return -2;
        }
        return got == 1 ? c : -1;
    }

    // Everything up to and including text, found without regard to case as the script looks
    // for prompts; what was read when it did not come.
    std::string ReadThrough(const std::string& text, bool* found = nullptr) {
        std::string seen;
        auto same = [](char a, char b) {
            return std::toupper(static_cast<unsigned char>(a)) ==
                   std::toupper(static_cast<unsigned char>(b));
        };
        for (;;) {
            if (seen.size() >= text.size() &&
                std::equal(text.begin(), text.end(), seen.end() - static_cast<long>(text.size()),
                           same)) {
                if (found != nullptr) {
                    *found = true;
                }
                return seen;
            }
            const int c = Read();
            if (c < 0) {
                if (found != nullptr) {
                    *found = false;
                }
                return seen;
            }
            seen.push_back(static_cast<char>(c));
        }
    }

    // As ReadThrough, failing the test when the text does not come.
    std::string Expect(const std::string& text) {
        bool found = false;
        const std::string seen = ReadThrough(text, &found);
        EXPECT_TRUE(found) << "no \"" << text << "\" after: " << seen;
        return seen;
    }

    // Reads until the end of the stream; false when a time-out comes first.
    bool ReadToEnd(std::string& rest, int waitMs = 10000) {
        rest.clear();
        for (;;) {
            const int c = Read(waitMs);
            if (c == -2) {
                return true;
            }
            if (c < 0) {
                return false;
            }
            rest.push_back(static_cast<char>(c));
        }
    }

    // A packet (bytes before DLE "B" skipped), quoting undone, its checksum verified.
    wire::Packet ReadPacket() {
        wire::Packet packet;
        for (int c = Read(); c >= 0; c = Read()) {
            if (c == wire::DLE && Read() == 'B') {
                break;
            }
        }
        auto unquoted = [this](bool& quoted) {
            int c = Read();
            quoted = c == wire::DLE;
            if (quoted) {
                c = Read();
                if (c >= 0) {
                    c = c < 0x60 ? (c & 0x1F) : ((c & 0x1F) | 0x80);
                }
            }
            return c;
        };
        const int sequence = Read();
        if (sequence < 0) {
            return packet;
        }
        packet.sequence = sequence - '0';
        std::vector<uint8_t> checked = {static_cast<uint8_t>(sequence)};
        bool quoted = false;
        for (;;) {
            const int c = unquoted(quoted);
            if (c < 0) {
                return packet;
            }
            if (c == wire::ETX && !quoted) {
                break;
            }
            packet.data.push_back(static_cast<uint8_t>(c));
        }
        checked.insert(checked.end(), packet.data.begin(), packet.data.end());
        checked.push_back(wire::ETX);
        packet.checkGood = unquoted(quoted) == wire::Checksum(checked);
        return packet;
    }

  private:
    int m_fd = -1;
    int m_serviceFd = -1;
};

// What the caller saw of one Classic B transfer.
struct Transfer {
    std::string request; // the transfer request's data: "T", direction, type, name
    std::string data;    // file bytes that went in data packets
    bool completed = false;
    std::string failure; // a failure packet's text
};

// Answers the service's ENQ (bytes before it are read past) and takes the transfer request.
inline int StartTransfer(Caller& caller, Transfer& transfer) {
    int c = caller.Read();
    while (c >= 0 && c != wire::ENQ) {
        c = caller.Read();
    }
    if (c != wire::ENQ) {
        ADD_FAILURE() << "the service started no transfer";
        return -1;
    }
    caller.Send(std::vector<uint8_t>{wire::DLE, '+', '+', wire::DLE, '0'});
    const wire::Packet request = caller.ReadPacket();
    EXPECT_TRUE(request.checkGood);
    transfer.request.assign(request.data.begin(), request.data.end());
    return request.sequence;
}

// Whether the line may go away in the middle of a transfer.
enum class LineEnd { Expected, MayDrop };

// Plays the terminal's side of a download: every packet acknowledged up to "T", "C" or a
// failure packet.
inline Transfer Receive(Caller& caller, LineEnd lineEnd = LineEnd::Expected) {
    Transfer transfer;
    const int sequence = StartTransfer(caller, transfer);
    if (sequence < 0) {
        return transfer;
    }
    caller.Send(wire::Ack(sequence));
    for (int guard = 0; guard < 1000; ++guard) {
        const wire::Packet packet = caller.ReadPacket();
        if (packet.sequence < 0 || !packet.checkGood) {
            if (lineEnd == LineEnd::Expected) {
                ADD_FAILURE() << "no good packet from the service";
            }
            break;
        }
        caller.Send(wire::Ack(packet.sequence));
        const std::string data(packet.data.begin(), packet.data.end());
        if (data == "TC") {
            transfer.completed = true;
            break;
        }
        if (!data.empty() && data[0] == 'F') {
            transfer.failure = data.substr(1);
            break;
        }
        if (!data.empty() && data[0] == 'N') {
            transfer.data += data.substr(1);
        }
    }
    return transfer;
}

// Plays the terminal's side of an upload of bytes, in 512-byte packets.
inline Transfer Upload(Caller& caller, const std::string& bytes,
                       LineEnd lineEnd = LineEnd::Expected) {
    Transfer transfer;
    int sequence = StartTransfer(caller, transfer);
    if (sequence < 0) {
        return transfer;
    }
    std::vector<std::string> packets;
    for (size_t at = 0; at < bytes.size(); at += 512) {
        packets.push_back("N" + bytes.substr(at, 512));
    }
    packets.push_back("TC");
    for (const std::string& data : packets) {
        sequence = (sequence + 1) % 10;
        caller.Send(wire::Frame(static_cast<uint8_t>(sequence), wire::Bytes(data), false));
        int ack = caller.Read();
        while (ack >= 0 && ack != wire::DLE) {
            ack = caller.Read();
        }
        if (caller.Read() != '0' + sequence) {
            if (lineEnd == LineEnd::Expected) {
                ADD_FAILURE() << "packet " << sequence << " not acknowledged";
            }
            return transfer;
        }
    }
    transfer.completed = true;
    return transfer;
}

// Runs the service on a thread over the service side of the line; hanging up shuts that side,
// so the caller reads the end of the stream.
class ServiceThread {
  public:
    ServiceThread(Caller& caller, CisOptions options, std::vector<CisMessage> mailbox = {})
        : m_caller(caller), m_channel(caller.ServiceFd(), caller.ServiceFd()) {
        m_future = std::async(std::launch::async, [this, options, mailbox]() {
            CisService service(m_channel, options, mailbox,
                               [this]() { m_caller.HangUpServiceSide(); });
            return service.Run();
        });
    }
    // A test that ends early cuts the line, so the service stops at once.
    ~ServiceThread() {
        if (m_future.valid()) {
            m_caller.HangUp();
            m_future.wait();
        }
    }
    CisResult Result() { return m_future.get(); }

  private:
    Caller& m_caller;
    FdChannel m_channel;
    std::future<CisResult> m_future;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Every byte value, so that each quoted character crosses the line.
inline std::string AllBytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    }
    return bytes;
}

// A temporary folder for a test.
class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/cissim-test-XXXXXX";
        EXPECT_NE(::mkdtemp(pattern), nullptr);
        m_path = pattern;
    }
    ~TempDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

// Options for tests: Classic B transfers, waits long enough in fake time for a busy machine.
inline CisOptions TestOptions(const std::string& staging) {
    CisOptions options;
    options.user = "71234,567";
    options.password = "Opensesame";
    options.idleMs = 600000;
    options.stagingDir = staging;
    options.transfer.variant = BVariant::Classic;
    options.transfer.enqWaitMs = 60000;
    options.transfer.byteWaitMs = 600000;
    return options;
}

// The script's log-in: Ctrl-C, the user id with its options, the password; what the service
// showed after the password, up to and including the first "!".
inline std::string LogIn(Caller& caller, const std::string& password = "Opensesame") {
    caller.Send("\x03");
    caller.Expect("HOST NAME:");
    caller.Type("CIS");
    caller.Expect("USER ID:");
    caller.Type("71234,567;TTY/GO:MAIL");
    caller.Expect("WORD:");
    caller.Type(password);
    return caller.ReadThrough("!");
}

} // namespace cistest
