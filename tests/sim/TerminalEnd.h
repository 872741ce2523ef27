#pragma once
// The tests' side of the line: a hand-written terminal that reads what the host sends and
// answers with fixed bytes. Its block checks and quoting are written here again, bit by bit,
// so that a fault in the host's tables cannot hide behind the same fault in the test.
#include "platform/clock/Clock.h"
#include "sim/BHost.h"
#include "sim/ByteChannel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace wire {

constexpr uint8_t ETX = 0x03, ENQ = 0x05, DLE = 0x10, NAK = 0x15;

inline uint16_t Checksum(const std::vector<uint8_t>& bytes) {
    unsigned sum = 0;
    for (uint8_t b : bytes) {
        sum <<= 1;
        if (sum > 255) {
            sum = (sum & 0xFF) + 1;
        }
        sum += b;
        if (sum > 255) {
            sum = (sum & 0xFF) + 1;
        }
    }
    return static_cast<uint16_t>(sum);
}

// CRC-16, polynomial 1021, start FFFF, no final exclusive-or, bit by bit.
inline uint16_t Crc(const std::vector<uint8_t>& bytes, uint16_t crc = 0xFFFF) {
    for (uint8_t b : bytes) {
        crc ^= static_cast<uint16_t>(b << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

// Which characters a quote set of 8 bytes names.
inline bool InSet(const std::vector<uint8_t>& set, uint8_t c) {
    int bit = -1;
    if (c < 0x20) {
        bit = c;
    } else if (c >= 0x80 && c < 0xA0) {
        bit = 32 + c - 0x80;
    }
    return bit >= 0 && (set[bit / 8] & (0x80 >> (bit % 8))) != 0;
}

inline const std::vector<uint8_t> DefaultSet = {0x14, 0x00, 0xD4, 0x00, 0x00, 0x00, 0x00, 0x00};
inline const std::vector<uint8_t> AllSet(8, 0xFF);

// A packet as the terminal would frame it.
inline std::vector<uint8_t> Frame(uint8_t sequence, const std::vector<uint8_t>& data, bool crc,
                                  const std::vector<uint8_t>& set = DefaultSet) {
    std::vector<uint8_t> out = {DLE, 'B', static_cast<uint8_t>('0' + sequence)};
    std::vector<uint8_t> checked = {static_cast<uint8_t>('0' + sequence)};
    auto quote = [&](uint8_t c) {
        if (InSet(set, c)) {
            out.push_back(DLE);
            out.push_back(c < 0x20 ? static_cast<uint8_t>(c + 0x40)
                                   : static_cast<uint8_t>(c - 0x20));
        } else {
            out.push_back(c);
        }
    };
    for (uint8_t c : data) {
        quote(c);
        checked.push_back(c);
    }
    out.push_back(ETX);
    checked.push_back(ETX);
    if (crc) {
        const uint16_t value = Crc(checked);
        quote(static_cast<uint8_t>(value >> 8));
        quote(static_cast<uint8_t>(value & 0xFF));
    } else {
        quote(static_cast<uint8_t>(Checksum(checked)));
    }
    return out;
}

inline std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline std::vector<uint8_t> Ack(int digit) {
    return {DLE, static_cast<uint8_t>('0' + digit)};
}

// The terminal's "+" packet as the terminal side offers it.
inline std::vector<uint8_t> TerminalPlus(uint8_t block = 8, uint8_t check = 1,
                                         uint8_t sendWindow = 1, uint8_t receiveWindow = 2) {
    std::vector<uint8_t> data = {'+', sendWindow, receiveWindow, block, check, 1, 0};
    data.insert(data.end(), DefaultSet.begin(), DefaultSet.end());
    data.push_back(1);
    data.push_back(0);
    data.push_back(1);
    return data;
}

struct Packet {
    int sequence = -1;
    std::vector<uint8_t> data;
    bool checkGood = false;
    std::vector<uint8_t> raw; // the bytes between the sequence digit and the check, as sent
};

// One end of a socketpair; reads wait in real time, at most a few seconds, so a broken host
// fails the test instead of hanging it.
class TerminalEnd {
  public:
    TerminalEnd() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        m_fd = fds[0];
        m_hostFd = fds[1];
    }
    ~TerminalEnd() {
        CloseHostSide();
        ::close(m_fd);
    }
    int HostFd() const { return m_hostFd; }
    void CloseHostSide() {
        if (m_hostFd >= 0) {
            ::close(m_hostFd);
            m_hostFd = -1;
        }
    }
    void CloseTerminalSide() { ::shutdown(m_fd, SHUT_RDWR); }

    void Send(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(::write(m_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The next byte, or -1 when none came within waitMs of real time.
    int Read(int waitMs = 2000) {
        if (m_head < m_bytes.size()) {
            return m_bytes[m_head++];
        }
        pollfd ready{m_fd, POLLIN, 0};
        if (::poll(&ready, 1, waitMs) <= 0) {
            return -1;
        }
        uint8_t c = 0;
        if (::read(m_fd, &c, 1) != 1) {
            return -1;
        }
        m_log.push_back(c);
        return c;
    }

    // Everything the host sent so far, as it came.
    const std::vector<uint8_t>& Log() const { return m_log; }

    // Reads a packet (skipping bytes before DLE "B"), undoing quoting and checking its block
    // check with the method given. raw keeps the quoted bytes.
    Packet ReadPacket(bool crc, bool crcStartsAtFFFF = true) {
        for (;;) {
            int c = Read();
            if (c < 0) {
                return {};
            }
            if (c == DLE) {
                c = Read();
                if (c == 'B') {
                    return ReadPacketAfterLeadIn(crc, crcStartsAtFFFF);
                }
            }
        }
    }

    // The same, once DLE "B" has been read.
    Packet ReadPacketAfterLeadIn(bool crc, bool crcStartsAtFFFF = true) {
        Packet packet;
        int c = Read();
        if (c < 0) {
            return packet;
        }
        packet.sequence = c - '0';
        std::vector<uint8_t> checked = {static_cast<uint8_t>(c)};
        auto quoted = [&](bool& wasQuoted) {
            wasQuoted = false;
            int b = Read();
            if (b >= 0) {
                packet.raw.push_back(static_cast<uint8_t>(b));
            }
            if (b == DLE) {
                b = Read();
                if (b < 0) {
                    return -1;
                }
                packet.raw.push_back(static_cast<uint8_t>(b));
                wasQuoted = true;
                return b < 0x60 ? (b & 0x1F) : ((b & 0x1F) | 0x80);
            }
            return b;
        };
        bool wasQuoted = false;
        for (;;) {
            const int b = quoted(wasQuoted);
            if (b < 0) {
                return packet;
            }
            if (b == ETX && !wasQuoted) {
                break;
            }
            packet.data.push_back(static_cast<uint8_t>(b));
        }
        packet.raw.pop_back(); // the ETX
        checked.insert(checked.end(), packet.data.begin(), packet.data.end());
        checked.push_back(ETX);
        if (crc) {
            const int high = quoted(wasQuoted);
            const int low = quoted(wasQuoted);
            const uint16_t expected = Crc(checked, crcStartsAtFFFF ? 0xFFFF : 0);
            packet.checkGood = high >= 0 && low >= 0 && ((high << 8) | low) == expected;
        } else {
            const int sum = quoted(wasQuoted);
            packet.checkGood = sum == Checksum(checked);
        }
        return packet;
    }

    // Reads DLE and a digit; the digit's value or -1.
    int ReadAck() {
        int c = Read();
        while (c >= 0 && c != DLE) {
            c = Read();
        }
        c = Read();
        return (c >= '0' && c <= '9') ? c - '0' : -1;
    }

    // Takes the host's ENQ and answers it as the terminal does.
    void AnswerEnq() {
        EXPECT_EQ(Read(), ENQ);
        Send({DLE, '+', '+', DLE, '0'});
    }

  private:
    int m_fd = -1;
    int m_hostFd = -1;
    std::vector<uint8_t> m_bytes;
    size_t m_head = 0;
    std::vector<uint8_t> m_log;
};

// Runs a host transfer on a thread over the host side of the end.
class HostThread {
  public:
    HostThread(TerminalEnd& end, BHostOptions options, BHostTransfer transfer)
        : m_end(end), m_channel(end.HostFd(), end.HostFd()) {
        // Small steps of fake time: a 30-second wait still takes 3 seconds of real time, so
        // a slow test thread does not look like a silent terminal.
        m_channel.SetFakeClockStep(10);
        m_future = std::async(std::launch::async, [this, options, transfer]() {
            BHost host(m_channel, options);
            return host.Run(transfer);
        });
    }
    // A test that ends early cuts the line, so the host stops at once.
    ~HostThread() {
        if (m_future.valid()) {
            m_end.CloseTerminalSide();
            m_future.wait();
        }
    }
    BHostResult Result() { return m_future.get(); }

  private:
    TerminalEnd& m_end;
    FdChannel m_channel;
    std::future<BHostResult> m_future;
};

// Options for tests: the lead-in waits long enough (in fake time) for a busy machine.
inline BHostOptions TestOptions(BVariant variant = BVariant::Plus) {
    BHostOptions options;
    options.variant = variant;
    options.enqWaitMs = 60000;
    return options;
}

} // namespace wire
