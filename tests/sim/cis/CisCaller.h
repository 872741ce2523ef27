#pragma once
// The tests' side of the line to the CompuServe simulator: a hand-played caller that types
// lines, reads what the service shows, and plays the terminal's side of Classic B for the
// transfers the service starts. Framing and checks come from tests/sim/TerminalEnd.h, which
// writes them again from the rules.
#include "platform/clock/Clock.h"
#include "sim/CisService.h"
#include "tests/sim/CallerLine.h"
#include "tests/sim/TerminalEnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cistest {

using simtest::AllBytes;
using simtest::TempDir;

// The caller: types lines and reads packets.
class Caller : public simtest::CallerLine {
  public:
    void Send(const std::string& bytes) { SendBytes(bytes); }
    void Send(const std::vector<uint8_t>& bytes) {
        Send(std::string(bytes.begin(), bytes.end()));
    }
    // A line as the script types it.
    void Type(const std::string& line) { Send(line + "\r"); }

    // As ReadThrough, failing the test when the text does not come.
    std::string Expect(const std::string& text) {
        bool found = false;
        const std::string seen = ReadThrough(text, &found);
        EXPECT_TRUE(found) << "no \"" << text << "\" after: " << seen;
        return seen;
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

using ServiceThread = simtest::ServiceOnThread<CisService, CisOptions, CisMessage, CisResult>;

// A fault of the service, as a test plants it.
inline CisFault Fault(CisFaultKind kind, CisPoint point, uint32_t nth = 1) {
    CisFault fault;
    fault.kind = kind;
    fault.point = point;
    fault.nth = nth;
    return fault;
}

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

// Tests of a service with a work, record and mailbox folder of their own, on fake time.
class CisFoldersTest : public ::testing::Test {
  protected:
    CisOptions Options() {
        CisOptions options = TestOptions(m_staging.Path());
        options.recordDir = m_record.Path();
        return options;
    }
    // The mailbox folder as the service reads it.
    std::vector<CisMessage> Mailbox() {
        std::vector<CisMessage> messages;
        std::string error;
        EXPECT_TRUE(LoadCisMailbox(m_mailbox.Path(), CisStamp{}, messages, error)) << error;
        return messages;
    }
    std::string Record(const std::string& name) { return ReadFile(m_record / name); }

    ScopedFakeClock m_clock;
    TempDir m_staging;
    TempDir m_record;
    TempDir m_mailbox;
};

// The script's log-in as far as it types: Ctrl-C, the user id with its options, the password.
inline void TypeLogIn(Caller& caller, const std::string& password = "Opensesame") {
    caller.Send("\x03");
    caller.Expect("HOST NAME:");
    caller.Type("CIS");
    caller.Expect("USER ID:");
    caller.Type("71234,567;TTY/GO:MAIL");
    caller.Expect("WORD:");
    caller.Type(password);
}

// The script's log-in; what the service showed after the password, up to and including the
// first "!".
inline std::string LogIn(Caller& caller, const std::string& password = "Opensesame") {
    TypeLogIn(caller, password);
    return caller.ReadThrough("!");
}

} // namespace cistest
