// Fault injection does what it says, and the host recovers from a terminal's errors the way
// the protocol wants: NAK, resynchronisation with ENQ, acknowledgements repeated.
#include "tests/sim/TerminalEnd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace wire;

namespace {

class BHostFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/bhost-fault-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_content.resize(100);
        for (size_t i = 0; i < m_content.size(); ++i) {
            m_content[i] = static_cast<uint8_t>(i + 1);
        }
        std::ofstream out(m_dir + "/source", std::ios::binary);
        out.write(reinterpret_cast<const char*>(m_content.data()), 100);
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    // A Classic B download of 100 bytes without file information: the host transmits the
    // request (packet 1, sequence 1), one data packet (2) and "T", "C" (3).
    BHostTransfer Download() const {
        BHostTransfer transfer;
        transfer.direction = TransferDirection::ToTerminal;
        transfer.requestName = "DATA.BIN";
        transfer.sourcePath = m_dir + "/source";
        return transfer;
    }
    BHostTransfer Upload() const {
        BHostTransfer transfer;
        transfer.direction = TransferDirection::FromTerminal;
        transfer.requestName = "UP.TXT";
        transfer.intoDir = m_dir;
        return transfer;
    }
    static BHostOptions Options(std::vector<BFault> faults) {
        BHostOptions options = TestOptions(BVariant::Classic);
        options.sendFileInformation = false;
        options.faults = std::move(faults);
        return options;
    }

    ScopedFakeClock m_clock;
    std::string m_dir;
    std::vector<uint8_t> m_content;
};

std::vector<uint8_t> WithN(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> data = {'N'};
    data.insert(data.end(), bytes.begin(), bytes.end());
    return data;
}

// The same packet with its last check byte changed, so the check no longer matches.
std::vector<uint8_t> BadCheck(std::vector<uint8_t> frame) {
    frame.back() ^= 0x01;
    return frame;
}

// Answers the host's ENQ, under B Plus trades "+" packets, and gives the sequence of the host's
// transfer request (left unanswered).
int OpenUpload(TerminalEnd& end, bool plus) {
    end.AnswerEnq();
    int request = end.ReadPacket(false).sequence;
    if (plus) {
        end.Send(Frame(2, TerminalPlus(), false, AllSet));
        EXPECT_EQ(end.ReadAck(), 2);
        request = end.ReadPacket(true).sequence;
    }
    return request;
}

TEST_F(BHostFaults, CorruptedPacketIsResentAfterNakAndResync) {
    TerminalEnd end;
    HostThread host(end, Options({{BFaultKind::CorruptPacket, 2, 0, ""}}), Download());
    end.AnswerEnq();
    const Packet request = end.ReadPacket(false);
    EXPECT_TRUE(request.checkGood);
    end.Send(Ack(1));
    const Packet corrupt = end.ReadPacket(false);
    EXPECT_EQ(corrupt.sequence, 2);
    EXPECT_EQ(corrupt.data, WithN(m_content)) << "only the check is wrong";
    EXPECT_FALSE(corrupt.checkGood);
    end.Send({NAK});
    EXPECT_EQ(end.Read(), ENQ);
    EXPECT_EQ(end.Read(), ENQ);
    // The terminal still stands at the request: it answers each ENQ with that digit.
    end.Send(Ack(1));
    end.Send(Ack(1));
    const Packet resent = end.ReadPacket(false);
    EXPECT_EQ(resent.sequence, 2);
    EXPECT_TRUE(resent.checkGood);
    EXPECT_EQ(resent.data, WithN(m_content));
    end.Send(Ack(2));
    EXPECT_EQ(end.ReadPacket(false).data, Bytes("TC"));
    end.Send(Ack(3));
    const BHostResult result = host.Result();
    EXPECT_EQ(result.outcome, BHostOutcome::Completed) << result.detail;
    EXPECT_EQ(result.naksReceived, 1u);
    EXPECT_EQ(result.resends, 1u);
    EXPECT_EQ(result.packetsSent, 4u);
}

TEST_F(BHostFaults, DroppedPacketLeadsToResyncAfterTheWait) {
    TerminalEnd end;
    HostThread host(end, Options({{BFaultKind::DropPacket, 2, 0, ""}}), Download());
    end.AnswerEnq();
    EXPECT_EQ(end.ReadPacket(false).sequence, 1);
    const uint64_t before = Clock().MonotonicMs();
    end.Send(Ack(1));
    // Nothing of the data packet: the host waits out its 30 seconds, then asks with ENQ. On
    // the fake clock that takes a second or two of real time, more on a busy machine.
    EXPECT_EQ(end.Read(20000), ENQ);
    EXPECT_GE(Clock().MonotonicMs() - before, 30000u);
    EXPECT_EQ(end.Read(), ENQ);
    end.Send(Ack(1));
    end.Send(Ack(1));
    const Packet resent = end.ReadPacket(false);
    EXPECT_EQ(resent.sequence, 2);
    EXPECT_EQ(resent.data, WithN(m_content));
    end.Send(Ack(2));
    EXPECT_EQ(end.ReadPacket(false).data, Bytes("TC"));
    end.Send(Ack(3));
    EXPECT_EQ(host.Result().outcome, BHostOutcome::Completed);
}

TEST_F(BHostFaults, NoiseOversizeStallAndFailureChangeOnlyTheirPacket) {
    struct Row {
        const char* label;
        BFault fault;
        size_t noiseBytes;   // before the data packet
        size_t dataSize;     // of the data packet as sent
        uint64_t stalledMs;  // fake time that passes before the data packet, at least
        const char* failure; // the data packet is this failure packet instead
    };
    const Row rows[] = {
        {"16 bytes of noise", {BFaultKind::Noise, 2, 16, ""}, 16, 101, 0, nullptr},
        {"oversized to 1100 bytes", {BFaultKind::Oversize, 2, 1100, ""}, 0, 1100, 0, nullptr},
        {"stall of 20 seconds", {BFaultKind::Stall, 2, 20000, ""}, 0, 101, 20000, nullptr},
        {"failure packet", {BFaultKind::Failure, 1, 0, "XHost gone"}, 0, 0, 0, "XHost gone"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TerminalEnd end;
        HostThread host(end, Options({row.fault}), Download());
        end.AnswerEnq();
        EXPECT_EQ(end.ReadPacket(false).sequence, 1);
        const uint64_t before = Clock().MonotonicMs();
        end.Send(Ack(1));
        size_t noise = 0;
        int c = end.Read();
        while (c >= 0 && c != DLE) {
            EXPECT_TRUE(c != ENQ && c != NAK && c != ETX) << "noise byte " << c;
            ++noise;
            c = end.Read();
        }
        EXPECT_EQ(noise, row.noiseBytes);
        EXPECT_EQ(end.Read(), 'B');
        const Packet packet = end.ReadPacketAfterLeadIn(false);
        EXPECT_GE(Clock().MonotonicMs() - before, row.stalledMs);
        EXPECT_EQ(packet.sequence, 2);
        EXPECT_TRUE(packet.checkGood);
        if (row.failure != nullptr) {
            EXPECT_EQ(packet.data, Bytes(std::string("F") + row.failure));
            end.Send(Ack(2));
            const BHostResult result = host.Result();
            EXPECT_EQ(result.outcome, BHostOutcome::HostFailure);
            EXPECT_EQ(result.failureText, row.failure);
            continue;
        }
        ASSERT_EQ(packet.data.size(), row.dataSize);
        EXPECT_EQ(std::vector<uint8_t>(packet.data.begin(), packet.data.begin() + 101),
                  WithN(m_content));
        end.Send(Ack(2));
        EXPECT_EQ(end.ReadPacket(false).data, Bytes("TC"));
        end.Send(Ack(3));
        EXPECT_EQ(host.Result().outcome, BHostOutcome::Completed);
    }
}

TEST_F(BHostFaults, AcknowledgementFaultsAreRepairedByEnq) {
    struct Row {
        const char* label;
        BFaultKind kind;
        int firstAck; // what the terminal reads after the first data packet (-1: nothing)
    };
    const Row rows[] = {
        {"corrupted acknowledgement", BFaultKind::CorruptAck, 7},
        {"dropped acknowledgement", BFaultKind::DropAck, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TerminalEnd end;
        HostThread host(end, Options({{row.kind, 1, 0, ""}}), Upload());
        end.AnswerEnq();
        EXPECT_EQ(end.ReadPacket(false).sequence, 1);
        end.Send(Frame(2, WithN(m_content), false));
        if (row.firstAck < 0) {
            int c = end.Read(300);
            EXPECT_EQ(c, -1) << "nothing comes back";
        } else {
            EXPECT_EQ(end.ReadAck(), row.firstAck);
        }
        // The terminal asks again; the host answers with the digit it stands at.
        end.Send({ENQ});
        EXPECT_EQ(end.ReadAck(), 2);
        end.Send(Frame(3, Bytes("TC"), false));
        EXPECT_EQ(end.ReadAck(), 3);
        const BHostResult result = host.Result();
        EXPECT_EQ(result.outcome, BHostOutcome::Completed) << result.detail;
        EXPECT_EQ(result.bytes, m_content.size());
    }
}

TEST_F(BHostFaults, EnqWhileTheRequestAwaitsItsAnswerIsAnsweredWithTheRequestsDigit) {
    // The terminal's first packet stands for the acknowledgement of the request; when it is
    // lost, both sides wait for an acknowledgement, and the terminal's ENQ must get one.
    TerminalEnd end;
    HostThread host(end, Options({}), Upload());
    end.AnswerEnq();
    EXPECT_EQ(end.ReadPacket(false).sequence, 1);
    end.Send(BadCheck(Frame(2, WithN(m_content), false)));
    end.Send({ENQ});
    EXPECT_EQ(end.ReadAck(), 1);
    end.Send(Frame(2, WithN(m_content), false));
    EXPECT_EQ(end.ReadAck(), 2);
    end.Send(Frame(3, Bytes("TC"), false));
    EXPECT_EQ(end.ReadAck(), 3);
    const BHostResult result = host.Result();
    EXPECT_EQ(result.outcome, BHostOutcome::Completed) << result.detail;
    EXPECT_EQ(result.bytes, m_content.size());
}

TEST_F(BHostFaults, DamagedFirstPacketWhileTheRequestAwaitsItsAnswerGetsANakAtOnce) {
    // The terminal's first data packet stands for the acknowledgement of the request; if it
    // arrives damaged, the terminal must hear so now, not find out by its own wait.
    struct Row {
        const char* label;
        BVariant variant;
        bool aheadDamaged; // the terminal's packet sent ahead is damaged in the same round
    };
    const Row rows[] = {
        {"Classic B", BVariant::Classic, false},
        {"B Plus: the copy sent ahead in the same round gets no NAK of its own", BVariant::Plus,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TerminalEnd end;
        const bool plus = row.variant == BVariant::Plus;
        HostThread host(end, plus ? TestOptions() : Options({}), Upload());
        const int request = OpenUpload(end, plus);
        ASSERT_GE(request, 1);
        const auto next = [&](int step) { return static_cast<uint8_t>((request + step) % 10); };
        const std::vector<uint8_t> first = Frame(next(1), WithN(m_content), plus);
        const std::vector<uint8_t> ahead = Frame(next(2), WithN({1, 2, 3}), plus);
        end.Send(BadCheck(first));
        EXPECT_EQ(end.Read(300), NAK);
        if (row.aheadDamaged) {
            end.Send(BadCheck(ahead));
            EXPECT_EQ(end.Read(300), -1);
        }
        // The terminal resynchronises: the host still stands at its request.
        end.Send({ENQ});
        EXPECT_EQ(end.ReadAck(), request);
        end.Send(first);
        EXPECT_EQ(end.ReadAck(), next(1));
        end.Send(ahead);
        EXPECT_EQ(end.ReadAck(), next(2));
        end.Send(Frame(next(3), Bytes("TC"), plus));
        EXPECT_EQ(end.ReadAck(), next(3));
        const BHostResult result = host.Result();
        EXPECT_EQ(result.outcome, BHostOutcome::Completed) << result.detail;
        EXPECT_EQ(result.naksSent, 1u);
        EXPECT_EQ(result.bytes, m_content.size() + 3);
    }
}

TEST_F(BHostFaults, AfterTheLastTransferTheHostRepeatsItsLastAcknowledgementUntilHangUp) {
    // The acknowledgement of "T", "C" is the last thing the host sends; if it is lost, the
    // terminal asks with ENQ and must still find the host there.
    struct Row {
        const char* label;
        int enqs;    // the terminal's ENQs after the transfer
        bool hangUp; // the terminal then closes the line (else it stays silent)
    };
    const Row rows[] = {
        {"two ENQs, then the terminal hangs up", 2, true},
        {"no ENQ, the line stays quiet", 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TerminalEnd end;
        FdChannel channel(end.HostFd(), end.HostFd());
        channel.SetFakeClockStep(10);
        auto hostRun = std::async(std::launch::async, [&]() {
            BHost host(channel, Options({}));
            const BHostResult result = host.Run(Upload());
            return std::make_pair(result, host.StayOnLine(5000));
        });
        end.AnswerEnq();
        EXPECT_EQ(end.ReadPacket(false).sequence, 1);
        end.Send(Frame(2, WithN(m_content), false));
        EXPECT_EQ(end.ReadAck(), 2);
        end.Send(Frame(3, Bytes("TC"), false));
        EXPECT_EQ(end.ReadAck(), 3);
        for (int i = 0; i < row.enqs; ++i) {
            end.Send({ENQ});
            EXPECT_EQ(end.ReadAck(), 3) << "ENQ " << i;
        }
        if (row.hangUp) {
            end.CloseTerminalSide();
        }
        const auto [result, hungUp] = hostRun.get();
        EXPECT_EQ(result.outcome, BHostOutcome::Completed) << result.detail;
        EXPECT_EQ(hungUp, row.hangUp);
    }
}

TEST_F(BHostFaults, BadPacketsFromTheTerminalAreRefused) {
    struct Row {
        const char* label;
        BVariant variant;
        std::vector<std::vector<uint8_t>> sent; // before the good data packet
        std::vector<uint8_t> answers;           // what each of them gets back
    };
    // They follow a first good packet, so the host is past waiting for its request's answer.
    const std::vector<uint8_t> first = Frame(2, WithN({7, 8, 9}), false);
    const std::vector<uint8_t> good = Frame(3, WithN({1, 2, 3}), false);
    const std::vector<uint8_t> oversized = Frame(3, WithN(std::vector<uint8_t>(1100, 'x')), false);
    const Row rows[] = {
        {"Classic B: a NAK for every bad check",
         BVariant::Classic,
         {BadCheck(good), BadCheck(good), BadCheck(good)},
         {NAK, NAK, NAK}},
        {"oversized packet", BVariant::Classic, {oversized}, {NAK}},
        {"packet out of sequence: dropped without an answer",
         BVariant::Classic,
         {Frame(5, WithN({9}), false)},
         {0}},
        {"ENQ: acknowledged with the current digit", BVariant::Classic, {{ENQ}}, {'2'}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TerminalEnd end;
        HostThread host(end, Options({}), Upload());
        end.AnswerEnq();
        EXPECT_EQ(end.ReadPacket(false).sequence, 1);
        end.Send(first);
        EXPECT_EQ(end.ReadAck(), 2);
        for (size_t i = 0; i < row.sent.size(); ++i) {
            end.Send(row.sent[i]);
            const int c = end.Read(300);
            if (row.answers[i] == 0) {
                EXPECT_EQ(c, -1) << "sent " << i;
            } else if (row.answers[i] == NAK) {
                EXPECT_EQ(c, NAK) << "sent " << i;
            } else {
                EXPECT_EQ(c, DLE);
                EXPECT_EQ(end.Read(), row.answers[i]);
            }
        }
        end.Send(good);
        EXPECT_EQ(end.ReadAck(), 3);
        end.Send(good);
        EXPECT_EQ(end.ReadAck(), 3) << "a repeat is acknowledged again";
        end.Send(Frame(4, Bytes("TC"), false));
        EXPECT_EQ(end.ReadAck(), 4);
        const BHostResult result = host.Result();
        EXPECT_EQ(result.outcome, BHostOutcome::Completed) << result.detail;
        EXPECT_EQ(result.bytes, 6u) << "the repeat is stored once";
        std::ifstream in(m_dir + "/UP.TXT", std::ios::binary);
        EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}),
                  (std::vector<uint8_t>{7, 8, 9, 1, 2, 3}));
    }
}

TEST_F(BHostFaults, BPlusSendsOneNakPerPacket) {
    TerminalEnd end;
    BHostOptions options = TestOptions();
    HostThread host(end, options, Upload());
    end.AnswerEnq();
    EXPECT_EQ(end.ReadPacket(false).sequence, 1);
    end.Send(Frame(2, TerminalPlus(), false, AllSet));
    EXPECT_EQ(end.ReadAck(), 2);
    EXPECT_EQ(end.ReadPacket(true).sequence, 3);
    end.Send(Frame(4, WithN({7, 8, 9}), true));
    EXPECT_EQ(end.ReadAck(), 4);
    const std::vector<uint8_t> good = Frame(5, WithN({1, 2, 3}), true);
    std::vector<int> answers;
    for (int i = 0; i < 3; ++i) {
        end.Send(BadCheck(good));
        answers.push_back(end.Read(300));
    }
    EXPECT_EQ(answers, (std::vector<int>{NAK, -1, -1}));
    end.Send(good);
    EXPECT_EQ(end.ReadAck(), 5);
    end.Send(Frame(6, Bytes("TC"), true));
    EXPECT_EQ(end.ReadAck(), 6);
    const BHostResult result = host.Result();
    EXPECT_EQ(result.outcome, BHostOutcome::Completed) << result.detail;
    EXPECT_EQ(result.naksSent, 1u);
    EXPECT_EQ(result.badPackets, 3u);
}

TEST_F(BHostFaults, PacketWhoseLeadInWasDamagedIsRefusedAtItsEndUnderBPlus) {
    struct Row {
        const char* label;
        BVariant variant;
        int answer; // to the packet without its DLE "B"
    };
    const Row rows[] = {
        {"B Plus: a NAK at its ETX", BVariant::Plus, NAK},
        {"Classic B: read past, as the terminal does", BVariant::Classic, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TerminalEnd end;
        const bool plus = row.variant == BVariant::Plus;
        HostThread host(end, plus ? TestOptions() : Options({}), Upload());
        const int request = OpenUpload(end, plus);
        ASSERT_GE(request, 1);
        const auto next = [&](int step) { return static_cast<uint8_t>((request + step) % 10); };
        end.Send(Frame(next(1), WithN({7, 8, 9}), plus));
        EXPECT_EQ(end.ReadAck(), next(1));
        const std::vector<uint8_t> good = Frame(next(2), WithN({1, 2, 3}), plus);
        end.Send(std::vector<uint8_t>(good.begin() + 2, good.end()));
        EXPECT_EQ(end.Read(300), row.answer);
        end.Send({ENQ});
        EXPECT_EQ(end.ReadAck(), next(1));
        end.Send(good);
        EXPECT_EQ(end.ReadAck(), next(2));
        end.Send(Frame(next(3), Bytes("TC"), plus));
        EXPECT_EQ(end.ReadAck(), next(3));
        const BHostResult result = host.Result();
        EXPECT_EQ(result.outcome, BHostOutcome::Completed) << result.detail;
        EXPECT_EQ(result.bytes, 6u);
        EXPECT_EQ(result.naksSent, plus ? 1u : 0u);
    }
}

TEST_F(BHostFaults, EnqAfterAPacketThatLostItsEndIsAnswered) {
    // The packet's ETX was damaged and the terminal, waiting for its answer, asks with ENQ.
    TerminalEnd end;
    HostThread host(end, TestOptions(), Upload());
    end.AnswerEnq();
    EXPECT_EQ(end.ReadPacket(false).sequence, 1);
    end.Send(Frame(2, TerminalPlus(), false, AllSet));
    EXPECT_EQ(end.ReadAck(), 2);
    EXPECT_EQ(end.ReadPacket(true).sequence, 3);
    end.Send(Frame(4, WithN({7, 8, 9}), true));
    EXPECT_EQ(end.ReadAck(), 4);
    const std::vector<uint8_t> good = Frame(5, WithN({1, 2, 3}), true);
    end.Send(std::vector<uint8_t>(good.begin(), good.begin() + 6));
    end.Send({ENQ, ENQ});
    EXPECT_EQ(end.ReadAck(), 4);
    EXPECT_EQ(end.ReadAck(), 4);
    end.Send(good);
    EXPECT_EQ(end.ReadAck(), 5);
    end.Send(Frame(6, Bytes("TC"), true));
    EXPECT_EQ(end.ReadAck(), 6);
    const BHostResult result = host.Result();
    EXPECT_EQ(result.outcome, BHostOutcome::Completed) << result.detail;
    EXPECT_EQ(result.bytes, 6u);
}

TEST_F(BHostFaults, BPlusCountsAPacketsErrorsOncePerResendRound) {
    // The terminal answers our NAK by sending ENQ and its whole window again: a damaged copy
    // of the packet sent ahead belongs to the round already refused, but every round is an
    // error of its own, with its own NAK.
    struct Row {
        const char* label;
        int rounds;         // each ended by the terminal's ENQ
        int copiesPerRound; // damaged packets in each round
        bool accepted;      // the good copy after the rounds is still taken
    };
    const Row rows[] = {
        {"six rounds of two damaged copies", 6, 2, true},
        {"ten rounds, the limit", 10, 1, true},
        {"eleven rounds end the transfer", 11, 1, false},
    };
    const std::vector<uint8_t> good = Frame(5, WithN({1, 2, 3}), true);
    const std::vector<uint8_t> ahead = Frame(6, WithN({4, 5, 6}), true);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TerminalEnd end;
        BHostOptions options = TestOptions();
        if (!row.accepted) {
            // The failure packet sent on giving up is never answered: its waits stay short.
            options.byteWaitMs = 1000;
        }
        HostThread host(end, options, Upload());
        end.AnswerEnq();
        EXPECT_EQ(end.ReadPacket(false).sequence, 1);
        end.Send(Frame(2, TerminalPlus(), false, AllSet));
        EXPECT_EQ(end.ReadAck(), 2);
        EXPECT_EQ(end.ReadPacket(true).sequence, 3);
        end.Send(Frame(4, WithN({7, 8, 9}), true));
        EXPECT_EQ(end.ReadAck(), 4);
        const int answered = row.accepted ? row.rounds : row.rounds - 1;
        for (int round = 0; round < answered; ++round) {
            end.Send(BadCheck(good));
            EXPECT_EQ(end.Read(300), NAK) << "round " << round;
            if (row.copiesPerRound > 1) {
                end.Send(BadCheck(ahead));
                EXPECT_EQ(end.Read(300), -1) << "round " << round;
            }
            end.Send({ENQ});
            EXPECT_EQ(end.ReadAck(), 4) << "round " << round;
        }
        if (!row.accepted) {
            end.Send(BadCheck(good));
            const BHostResult result = host.Result();
            EXPECT_EQ(result.outcome, BHostOutcome::ProtocolError) << result.detail;
            EXPECT_EQ(result.naksSent, static_cast<uint32_t>(row.rounds - 1));
            continue;
        }
        end.Send(good);
        EXPECT_EQ(end.ReadAck(), 5);
        end.Send(Frame(6, Bytes("TC"), true));
        EXPECT_EQ(end.ReadAck(), 6);
        const BHostResult result = host.Result();
        EXPECT_EQ(result.outcome, BHostOutcome::Completed) << result.detail;
        EXPECT_EQ(result.naksSent, static_cast<uint32_t>(row.rounds));
        EXPECT_EQ(result.badPackets, static_cast<uint32_t>(row.rounds * row.copiesPerRound));
    }
}

TEST_F(BHostFaults, TerminalThatStopsAnsweringEndsTheTransfer) {
    TerminalEnd end;
    BHostOptions options = Options({});
    options.byteWaitMs = 1000;
    HostThread host(end, options, Download());
    end.AnswerEnq();
    EXPECT_EQ(end.ReadPacket(false).sequence, 1);
    // Never acknowledged: ten rounds of waiting and ENQ ENQ, and at the eleventh error the
    // host stops.
    const BHostResult result = host.Result();
    EXPECT_EQ(result.outcome, BHostOutcome::ProtocolError);
    size_t enqs = 0;
    for (int c = end.Read(100); c >= 0; c = end.Read(100)) {
        enqs += c == ENQ ? 1 : 0;
    }
    EXPECT_EQ(enqs, 2u * 10u);
}

TEST_F(BHostFaults, PanicAbortSendsDlesThenEnqUntilAnswered) {
    TerminalEnd end;
    HostThread host(end, Options({{BFaultKind::PanicAbort, 1, 3, ""}}), Download());
    end.AnswerEnq();
    EXPECT_EQ(end.ReadPacket(false).sequence, 1);
    end.Send(Ack(1));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(end.Read(), DLE) << "DLE " << i;
    }
    // The first ENQ goes unanswered, the second is answered as at the start.
    EXPECT_EQ(end.Read(), ENQ);
    end.AnswerEnq();
    const BHostResult result = host.Result();
    EXPECT_EQ(result.outcome, BHostOutcome::HostFailure);
    EXPECT_EQ(result.failureText, "panic abort");
    EXPECT_NE(result.detail.find("answered ENQ after 2"), std::string::npos) << result.detail;
}

TEST_F(BHostFaults, PanicAbortThatIsNeverAnsweredEndsAfterItsEnqs) {
    TerminalEnd end;
    HostThread host(end, Options({{BFaultKind::PanicAbort, 1, 3, ""}}), Download());
    end.AnswerEnq();
    EXPECT_EQ(end.ReadPacket(false).sequence, 1);
    end.Send(Ack(1));
    const BHostResult result = host.Result();
    EXPECT_EQ(result.outcome, BHostOutcome::NoAnswer);
    size_t enqs = 0;
    for (int c = end.Read(100); c >= 0; c = end.Read(100)) {
        enqs += c == ENQ ? 1 : 0;
    }
    EXPECT_EQ(enqs, 3u);
}

} // namespace

namespace {

class BHostWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/bhost-window-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        std::vector<uint8_t> content(6 * 1024, 'a');
        std::ofstream out(m_dir + "/source", std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()), 6 * 1024);
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    // A B Plus download of six full packets without file information, up to the point where
    // the request (sequence 3) is acknowledged.
    std::unique_ptr<HostThread> Start(TerminalEnd& end, uint8_t window = 1) {
        BHostOptions options = TestOptions();
        options.sendFileInformation = false;
        options.params.sendWindow = window;
        BHostTransfer transfer;
        transfer.direction = TransferDirection::ToTerminal;
        transfer.requestName = "SIX.BIN";
        transfer.sourcePath = m_dir + "/source";
        auto host = std::make_unique<HostThread>(end, options, transfer);
        end.AnswerEnq();
        EXPECT_EQ(end.ReadPacket(false).sequence, 1);
        end.Send(Frame(2, TerminalPlus(), false, AllSet));
        EXPECT_EQ(end.ReadAck(), 2);
        EXPECT_EQ(end.ReadPacket(true).sequence, 3);
        end.Send(Ack(3));
        return host;
    }

    ScopedFakeClock m_clock;
    std::string m_dir;
};

TEST_F(BHostWindow, WindowValueSetsThePacketsOutstandingAndALaterAckReleasesThoseBefore) {
    struct Row {
        const char* label;
        uint8_t window;
        int outstanding;
    };
    const Row rows[] = {
        {"window 1: two outstanding", 1, 2},
        {"window 2: three outstanding", 2, 3},
        {"window 5 is held to what the terminal's receive window of 2 allows", 5, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TerminalEnd end;
        auto host = Start(end, row.window);
        for (int i = 0; i < row.outstanding; ++i) {
            EXPECT_EQ(end.ReadPacket(true).sequence, 4 + i);
        }
        EXPECT_LT(end.Read(300), 0) << "the window is full";
        end.Send(Ack(3 + row.outstanding));
        for (Packet packet = end.ReadPacket(true); packet.sequence >= 0;
             packet = end.ReadPacket(true)) {
            end.Send(Ack(packet.sequence));
            if (packet.data == Bytes("TC")) {
                break;
            }
        }
        const BHostResult result = host->Result();
        EXPECT_EQ(result.outcome, BHostOutcome::Completed) << result.detail;
        EXPECT_EQ(result.resends, 0u) << "the last acknowledgement covered those before it";
        EXPECT_EQ(result.sendAhead, static_cast<uint32_t>(row.outstanding));
    }
}

TEST_F(BHostWindow, AcknowledgementOfTheSecondPacketReleasesBoth) {
    TerminalEnd end;
    auto host = Start(end);
    // Two packets go out before any acknowledgement.
    EXPECT_EQ(end.ReadPacket(true).sequence, 4);
    EXPECT_EQ(end.ReadPacket(true).sequence, 5);
    end.Send(Ack(5));
    const Packet next = end.ReadPacket(true);
    EXPECT_EQ(next.sequence, 6) << "nothing is resent";
    end.Send(Ack(6));
    const std::vector<Packet> rest = [&]() {
        std::vector<Packet> packets;
        for (Packet packet = end.ReadPacket(true); packet.sequence >= 0;
             packet = end.ReadPacket(true)) {
            end.Send(Ack(packet.sequence));
            packets.push_back(packet);
            if (packet.data == Bytes("TC")) {
                break;
            }
        }
        return packets;
    }();
    ASSERT_EQ(rest.size(), 4u);
    EXPECT_EQ(rest.back().sequence, 0) << "the digit after 9 is 0";
    const BHostResult result = host->Result();
    EXPECT_EQ(result.outcome, BHostOutcome::Completed) << result.detail;
    EXPECT_EQ(result.resends, 0u);
}

TEST_F(BHostWindow, FourResendRoundsShrinkTheWindowToOnePacket) {
    struct Row {
        const char* label;
        int rounds;
        uint32_t sendAhead;
    };
    const Row rows[] = {
        {"three rounds keep two outstanding", 3, 2},
        {"four rounds leave one", 4, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TerminalEnd end;
        auto host = Start(end);
        EXPECT_EQ(end.ReadPacket(true).sequence, 4);
        EXPECT_EQ(end.ReadPacket(true).sequence, 5);
        for (int round = 0; round < row.rounds; ++round) {
            end.Send({NAK});
            EXPECT_EQ(end.Read(), ENQ);
            EXPECT_EQ(end.Read(), ENQ);
            end.Send(Ack(3));
            end.Send(Ack(3));
            EXPECT_EQ(end.ReadPacket(true).sequence, 4) << "round " << round;
            EXPECT_EQ(end.ReadPacket(true).sequence, 5) << "round " << round;
        }
        end.Send(Ack(4));
        end.Send(Ack(5));
        EXPECT_EQ(end.ReadPacket(true).sequence, 6);
        // With a window of one the host waits here; with two the next packet follows.
        const int more = end.Read(300);
        EXPECT_EQ(more >= 0, row.sendAhead == 2);
        end.CloseTerminalSide();
        const BHostResult result = host->Result();
        EXPECT_EQ(result.sendAhead, row.sendAhead);
        EXPECT_EQ(result.resends, 2u * static_cast<uint32_t>(row.rounds));
    }
}

} // namespace
