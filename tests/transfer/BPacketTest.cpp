// The packet layer from fixed bytes: what goes on the line for given packets, and what the
// receive and acknowledgement state machines make of given input.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/clock/Clock.h"
#include "tests/transfer/BProbe.h"
#include "tests/transfer/MemoryPort.h"

namespace {

std::string S(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) {
        s += static_cast<char>(b);
    }
    return s;
}

class BPacket : public ::testing::Test {
  protected:
    void SetUp() override { ResetProtocolNames(); }
    ScopedFakeClock clock;
    MemoryPort port{9600};
    BProbe b{port};
};

// --- Sending -----------------------------------------------------------------------------

struct SendCase {
    const char* label;
    Variant variant;
    bool allQuoted;
    int seqBefore;
    std::string data;
    std::string wire;
};

TEST_F(BPacket, SendFramesQuotesAndChecks) {
    const SendCase cases[] = {
        {"checksum example: digit 1, data NA", Variant::Classic, false, 0, "NA",
         S({0x10, 'B', '1', 'N', 'A', 0x03, 0x48})},
        {"default set quotes the six controls only", Variant::Classic, false, 0,
         S({0x10, 0x03, 0x05, 0x11, 0x13, 0x15, 0x00, 0x80, 0x9F}),
         S({0x10, 'B',  '1', 0x10, 'P', 0x10, 'C',  0x10, 'E',  0x10,
            'Q',  0x10, 'S', 0x10, 'U', 0x00, 0x80, 0x9F, 0x03, 0xA6})},
        {"all-quoting set: 00 as DLE 40, 9F as DLE 7F, check 17 as DLE W", Variant::Classic, true,
         0, S({0x00, 0x9F, 'A'}),
         S({0x10, 'B', '1', 0x10, 0x40, 0x10, 0x7F, 'A', 0x03, 0x10, 'W'})},
        {"sequence digit after 9 is 0", Variant::Classic, false, 9, "NA",
         S({0x10, 'B', '0', 'N', 'A', 0x03, 0x40})},
        {"CRC-16, high byte first", Variant::PlusCrcWindow2, false, 0, "NA",
         Frame(1, "NA", Variant::PlusCrcWindow2)},
    };
    for (const auto& c : cases) {
        MemoryPort linePort;
        BProbe probe(linePort);
        probe.Use(c.variant);
        if (c.allQuoted) {
            probe.AddQuotes(AllQuoteSet);
        }
        probe.SetSeqNum(static_cast<uint8_t>(c.seqBefore));
        ASSERT_TRUE(probe.Send(c.data)) << c.label;
        EXPECT_EQ(linePort.TakeSent(), c.wire) << c.label;
    }
}

TEST_F(BPacket, CrcFrameCarriesTheCatalogueCheck) {
    // The CRC bytes of "1NA" + ETX, computed independently of the table.
    uint16_t crc = 0xFFFF;
    for (uint8_t byte : {uint8_t{'1'}, uint8_t{'N'}, uint8_t{'A'}, uint8_t{0x03}}) {
        crc ^= static_cast<uint16_t>(byte << 8);
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<uint16_t>(crc << 1);
        }
    }
    b.Use(Variant::PlusCrcWindow2);
    ASSERT_TRUE(b.Send("NA"));
    const std::string sent = port.TakeSent();
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(static_cast<uint8_t>(sent[6]), crc >> 8);
    EXPECT_EQ(static_cast<uint8_t>(sent[7]), crc & 0xFF);
}

// --- Receiving ---------------------------------------------------------------------------

struct ReceiveCase {
    const char* label;
    Variant variant;
    int seqBefore;
    std::string input;
    std::string received; // data handed out
    std::string sent;     // what the terminal answered while receiving
    int seqAfter;
};

TEST_F(BPacket, ReceiveStates) {
    const std::string good = Frame(1, "NHello", Variant::Classic);
    std::string badCheck = good;
    badCheck.back() = static_cast<char>(badCheck.back() ^ 0x01);
    std::string badCrc = Frame(1, "NHello", Variant::PlusCrcWindow2);
    badCrc.back() = static_cast<char>(badCrc.back() ^ 0x01);
    const ReceiveCase cases[] = {
        {"a plain packet", Variant::Classic, 0, good, "NHello", "", 1},
        {"raw ETX ends the data, DLE C is data 03", Variant::Classic, 0,
         Frame(1, S({'N', 0x03, 0x10, 0x80}), Variant::Classic), S({'N', 0x03, 0x10, 0x80}), "", 1},
        {"DLE 60 gives 80 and DLE 40 gives 00", Variant::Classic, 0,
         S({0x10, 'B', '1', 'N', 0x10, 0x60, 0x10, 0x40, 0x03}) +
             S({static_cast<int>(UpdateChecksum(
                 UpdateChecksum(UpdateChecksum(UpdateChecksum(UpdateChecksum(0, '1'), 'N'), 0x80),
                                0x00),
                 0x03))}),
         S({'N', 0x80, 0x00}), "", 1},
        {"a repeat of the last packet is acknowledged again, not handed out", Variant::Classic, 1,
         good + Frame(2, "Nnext", Variant::Classic), "Nnext", Ack(1), 2},
        {"an out-of-sequence packet is dropped without acknowledgement", Variant::Classic, 0,
         Frame(5, "Nlost", Variant::Classic) + good, "NHello", "", 1},
        {"B Plus: a packet after a lost one is answered by NAK at once", Variant::PlusCrcWindow2,
         0,
         Frame(2, "Nsecond", Variant::PlusCrcWindow2) + Frame(3, "Nthird", Variant::PlusCrcWindow2) +
             Frame(1, "NHello", Variant::PlusCrcWindow2),
         "NHello", S({0x15}), 1},
        {"B Plus: a resent copy that is damaged again after the sender's ENQ gets its own NAK",
         Variant::PlusCrcWindow2, 0, badCrc + S({0x05}) + badCrc + badCrc +
             Frame(1, "NHello", Variant::PlusCrcWindow2),
         "NHello", S({0x15}) + Ack(0) + S({0x15}), 1},
        {"B Plus: a bad check and the packet after it send one NAK", Variant::PlusCrcWindow2, 0,
         badCrc + Frame(2, "Nsecond", Variant::PlusCrcWindow2) +
             Frame(1, "NHello", Variant::PlusCrcWindow2),
         "NHello", S({0x15}), 1},
        {"ENQ is answered with the current sequence", Variant::Classic, 4,
         S({0x05}) + Frame(5, "N", Variant::Classic), "N", Ack(4), 5},
        {"Classic B: three bad checks send three NAKs", Variant::Classic, 0,
         badCheck + badCheck + badCheck + good, "NHello", S({0x15, 0x15, 0x15}), 1},
        {"B Plus: three bad checks send one NAK", Variant::PlusCrcWindow2, 0,
         badCrc + badCrc + badCrc + Frame(1, "NHello", Variant::PlusCrcWindow2), "NHello",
         S({0x15}), 1},
        {"sequence wraps after 9", Variant::Classic, 9, Frame(0, "Nz", Variant::Classic), "Nz", "",
         0},
        {"an F packet is accepted whatever its sequence", Variant::Classic, 3,
         Frame(7, "FEdisk full", Variant::Classic), "FEdisk full", "", 7},
        {"B Plus: the end of a packet whose lead-in was lost is answered by NAK at once",
         Variant::PlusCrcWindow2, 0,
         "x" + Frame(1, "Nlost", Variant::PlusCrcWindow2).substr(1) + S({0x05}) +
             Frame(1, "NHello", Variant::PlusCrcWindow2),
         "NHello", S({0x15}) + Ack(0), 1},
        {"Classic B: a bare ETX is passed over like other noise", Variant::Classic, 0,
         "x" + Frame(1, "Nlost", Variant::Classic).substr(1) + good, "NHello", "", 1},
        {"a packet longer than 1033 data bytes is a bad packet", Variant::Classic, 0,
         Frame(1, "N" + std::string(1033, 'x'), Variant::Classic) + good, "NHello", S({0x15}), 1},
        {"the longest packet, 1033 data bytes, is accepted", Variant::Classic, 0,
         Frame(1, "N" + std::string(1032, 'y'), Variant::Classic), "N" + std::string(1032, 'y'), "",
         1},
    };
    for (const auto& c : cases) {
        MemoryPort linePort;
        BProbe probe(linePort);
        probe.Use(c.variant);
        probe.SetSeqNum(static_cast<uint8_t>(c.seqBefore));
        linePort.Feed(c.input);
        ASSERT_TRUE(probe.ReceivePacket(BProbe::LeadIn::Expected, BProbe::Retry::Allowed))
            << c.label;
        EXPECT_EQ(probe.Received(), c.received) << c.label;
        EXPECT_EQ(linePort.TakeSent(), c.sent) << c.label;
        EXPECT_EQ(probe.SeqNum(), c.seqAfter) << c.label;
        EXPECT_EQ(linePort.InputLeft(), 0u) << c.label;
    }
}

TEST_F(BPacket, ReceiveFedByteByByte) {
    // The same packet split at every byte arrives whole.
    const std::string wire =
        Frame(1, S({'N', 0x10, 0x03, 0x05, 'x', 0x13}), Variant::PlusCrcWindow2);
    b.Use(Variant::PlusCrcWindow2);
    std::thread feeder([&] {
        for (char c : wire) {
            port.Feed(std::string(1, c));
        }
    });
    feeder.join();
    ASSERT_TRUE(b.ReceivePacket(BProbe::LeadIn::Expected, BProbe::Retry::Allowed));
    EXPECT_EQ(b.Received(), S({'N', 0x10, 0x03, 0x05, 'x', 0x13}));
}

TEST_F(BPacket, ReceiveGivesUpAfterElevenErrors) {
    // Nothing arrives: eleven 30-second timeouts; the first ten are answered by NAK under
    // Classic B, the eleventh ends the wait.
    EXPECT_FALSE(b.ReceivePacket(BProbe::LeadIn::Expected, BProbe::Retry::Allowed));
    EXPECT_EQ(port.TakeSent(), std::string(10, '\x15'));
    EXPECT_EQ(CommStatus, BStatusTimeout);
    EXPECT_EQ(b.PacketErrors(), 11);
}

struct RoundCase {
    const char* label;
    int rounds;        // resend rounds, each ended by the sender's ENQ
    int copiesPerRound; // damaged packets in each round
    bool accepted;     // the good copy after the rounds is still taken
};

TEST_F(BPacket, ErrorsOfAPacketAreCountedOncePerResendRound) {
    // Under B Plus the sender resends its whole window after our NAK: the damaged copy of the
    // packet sent ahead belongs to the round already refused, but every round is an error.
    std::string bad = Frame(1, "NHello", Variant::PlusCrcWindow2);
    bad.back() = static_cast<char>(bad.back() ^ 0x01);
    std::string badAhead = Frame(2, "Nahead", Variant::PlusCrcWindow2);
    badAhead.back() = static_cast<char>(badAhead.back() ^ 0x01);
    const RoundCase cases[] = {
        {"six rounds of two damaged copies", 6, 2, true},
        {"ten rounds, the limit", 10, 1, true},
        {"eleven rounds end the wait", 11, 1, false},
    };
    for (const auto& c : cases) {
        MemoryPort linePort;
        BProbe probe(linePort);
        probe.Use(Variant::PlusCrcWindow2);
        std::string input;
        std::string answers;
        for (int round = 0; round < c.rounds; ++round) {
            input += bad;
            if (c.copiesPerRound > 1) {
                input += badAhead;
            }
            input += S({0x05});
            answers += S({0x15}) + Ack(0);
        }
        linePort.Feed(input + Frame(1, "NHello", Variant::PlusCrcWindow2));
        EXPECT_EQ(probe.ReceivePacket(BProbe::LeadIn::Expected, BProbe::Retry::Allowed), c.accepted)
            << c.label;
        EXPECT_EQ(probe.PacketErrors(), c.accepted ? c.rounds : 11) << c.label;
        if (c.accepted) {
            EXPECT_EQ(probe.Received(), "NHello") << c.label;
            EXPECT_EQ(linePort.TakeSent(), answers) << c.label;
        }
    }
}

TEST_F(BPacket, SilenceIsAnsweredAgainUnderBPlus) {
    // Nothing arrives after our acknowledgement: it may have been lost, so after three silent
    // seconds it goes again, then a NAK asks for a resend, and so on by turns; once the
    // time-out has sent its own NAK, only NAKs. The time-outs still end the wait.
    b.Use(Variant::PlusCrcWindow2);
    b.SetSeqNum(4);
    ASSERT_TRUE(b.SendAck());
    port.TakeSent();
    EXPECT_FALSE(b.ReceivePacket(BProbe::LeadIn::Expected, BProbe::Retry::Allowed));
    EXPECT_EQ(CommStatus, BStatusTimeout);
    EXPECT_EQ(b.PacketErrors(), 11);
    const std::string sent = port.TakeSent();
    EXPECT_EQ(sent.substr(0, 6), Ack(4) + S({0x15}) + Ack(4) + S({0x15}));
    EXPECT_EQ(sent.substr(sent.size() - 3), S({0x15, 0x15, 0x15}));
    EXPECT_GE(sent.size(), 20u) << "answered every few seconds, not only at each time-out";
}

TEST_F(BPacket, SilenceInsideAPacketIsAnErrorUnderBPlus) {
    // A packet whose ETX was lost: its end never comes, and no packet follows under a window of
    // one. The silence ends the packet as an error with its NAK, and the resent copy is taken.
    // (The time is the test's fake clock, which moves only while the protocol waits.)
    b.Use(Variant::PlusCrcWindow2);
    const std::string good = Frame(1, "NHello", Variant::PlusCrcWindow2);
    port.Feed(good.substr(0, good.size() - 3));
    port.ReplyTo(0x15, S({0x05}) + good);
    const uint64_t start = clock->MonotonicMs();
    ASSERT_TRUE(b.ReceivePacket(BProbe::LeadIn::Expected, BProbe::Retry::Allowed));
    EXPECT_EQ(b.Received(), "NHello");
    EXPECT_EQ(b.PacketErrors(), 1);
    EXPECT_EQ(port.TakeSent(), S({0x15}) + Ack(0));
    EXPECT_LT(clock->MonotonicMs() - start, 30000u) << "refused before the 30-second time-out";
}

TEST_F(BPacket, ReceiveWithoutRetryEndsAtFirstError) {
    std::string bad = Frame(1, "Nx", Variant::Classic);
    bad.back() = static_cast<char>(bad.back() + 1);
    port.Feed(bad);
    EXPECT_FALSE(b.ReceivePacket(BProbe::LeadIn::Expected, BProbe::Retry::None));
    EXPECT_EQ(CommStatus, BStatusCheckMismatch);
    EXPECT_EQ(port.TakeSent(), "");
}

// --- The window and acknowledgements ------------------------------------------------------

TEST_F(BPacket, AckOfSecondPacketReleasesBoth) {
    b.Use(Variant::PlusCrcWindow2);
    ASSERT_TRUE(b.Send("Nfirst"));
    ASSERT_TRUE(b.Send("Nsecond"));
    EXPECT_EQ(b.Waiting(), 2);
    port.TakeSent();
    port.Feed(Ack(2));
    ASSERT_TRUE(b.GetAck());
    EXPECT_EQ(CommStatus, BStatusOutOfSequence);
    EXPECT_EQ(b.Waiting(), 0);
    EXPECT_EQ(port.TakeSent(), "") << "nothing resent";
}

TEST_F(BPacket, WindowOfTwoSendsAheadThenWaits) {
    b.Use(Variant::PlusCrcWindow2);
    port.Feed(Ack(1));
    ASSERT_TRUE(b.Send("Na"));
    ASSERT_TRUE(b.Send("Nb"));
    EXPECT_EQ(port.InputLeft(), 2u) << "two packets go out before any acknowledgement is read";
    ASSERT_TRUE(b.Send("Nc"));
    EXPECT_EQ(b.Waiting(), 2);
    EXPECT_EQ(port.TakeSent(), Frame(1, "Na", Variant::PlusCrcWindow2) +
                                   Frame(2, "Nb", Variant::PlusCrcWindow2) +
                                   Frame(3, "Nc", Variant::PlusCrcWindow2));
}

TEST_F(BPacket, WindowOfThreeKeepsEachWaitingPacketInItsSlot) {
    // Three packets go out before an acknowledgement is read; the fourth waits for room, and
    // a resend round after it sends the three then waiting, each with its own data.
    b.Use(Variant::PlusCrcWindow2);
    b.SetSendAhead(3);
    port.Feed(Ack(1));
    ASSERT_TRUE(b.Send("Na"));
    ASSERT_TRUE(b.Send("Nb"));
    ASSERT_TRUE(b.Send("Nc"));
    EXPECT_EQ(port.InputLeft(), 2u) << "three packets go out before any acknowledgement is read";
    ASSERT_TRUE(b.Send("Nd"));
    EXPECT_EQ(b.Waiting(), 3);
    const auto frame = [](int seq, const char* data) {
        return Frame(seq, data, Variant::PlusCrcWindow2);
    };
    EXPECT_EQ(port.TakeSent(), frame(1, "Na") + frame(2, "Nb") + frame(3, "Nc") + frame(4, "Nd"));
    port.Feed(S({0x15}) + Ack(1) + Ack(1) + Ack(4));
    ASSERT_TRUE(b.GetAck());
    EXPECT_EQ(port.TakeSent(), S({0x05, 0x05}) + frame(2, "Nb") + frame(3, "Nc") + frame(4, "Nd"));
    EXPECT_EQ(b.Waiting(), 0) << "the acknowledgement of the last releases all three";
}

TEST_F(BPacket, AnswerToEnqOutsideTheWindow) {
    // Our packet 4 waits. Asked with ENQ ENQ, the other side answers with a digit that
    // acknowledges none of our packets: older than the one before our window (the last packet
    // it took, before a packet of its own) means it has none of ours, which go again, for one
    // error per round; the digit right after our window means it took ours and sent one of its
    // own since. Before the ENQ, an old acknowledgement is a reason to ask.
    struct Row {
        const char* label;
        std::string input;
        std::string resentAfterEnqs;
        int errors;
    };
    const std::string packet = Frame(4, "Na", Variant::PlusCrcWindow2);
    const Row rows[] = {
        {"NAK, then an older digit: resent", S({0x15}) + Ack(2) + Ack(2) + Ack(4), packet, 1},
        {"an older digit unasked, then again when asked: resent once",
         Ack(2) + Ack(2) + Ack(2) + Ack(4), packet, 1},
        {"two rounds with an older digit: two errors",
         S({0x15}) + Ack(2) + Ack(2) + S({0x15}) + Ack(2) + Ack(2) + Ack(4), packet, 2},
        {"NAK, then the digit after ours: released", S({0x15}) + Ack(5) + Ack(5), "", 1},
    };
    for (const Row& row : rows) {
        MemoryPort linePort;
        BProbe probe(linePort);
        probe.Use(Variant::PlusCrcWindow2);
        probe.SetSeqNum(3);
        ASSERT_TRUE(probe.Send("Na")) << row.label;
        linePort.TakeSent();
        linePort.Feed(row.input);
        EXPECT_TRUE(probe.GetAck()) << row.label;
        EXPECT_EQ(probe.Waiting(), 0) << row.label;
        EXPECT_EQ(probe.PacketErrors(), row.errors) << row.label;
        std::string expected;
        for (int i = 0; i < row.errors; ++i) {
            expected += S({0x05, 0x05}) + row.resentAfterEnqs;
        }
        EXPECT_EQ(linePort.TakeSent(), expected) << row.label;
        EXPECT_EQ(linePort.InputLeft(), 0u) << row.label;
    }
}

struct WindowCase {
    const char* label;
    int rounds;
    int windowErrorsAfter;
    int sendAheadAfter;
};

TEST_F(BPacket, WindowErrorsShrinkTheWindowAfterFourResendRounds) {
    const WindowCase cases[] = {
        {"three resend rounds keep two packets", 3, 8, 2},
        {"four resend rounds leave one packet for good", 4, 11, 1},
    };
    for (const auto& c : cases) {
        MemoryPort linePort;
        BProbe probe(linePort);
        probe.Use(Variant::PlusCrcWindow2);
        ASSERT_TRUE(probe.Send("Na"));
        ASSERT_TRUE(probe.Send("Nb"));
        const std::string packets = linePort.TakeSent();
        // Each round: a NAK, then the other side, asked with ENQ ENQ, still acknowledges the
        // packet before the window, so both waiting packets go again.
        std::string input;
        for (int i = 0; i < c.rounds; ++i) {
            input += S({0x15}) + Ack(0) + Ack(0);
        }
        input += Ack(2);
        linePort.Feed(input);
        ASSERT_TRUE(probe.GetAck()) << c.label;
        std::string expected;
        for (int i = 0; i < c.rounds; ++i) {
            expected += S({0x05, 0x05}) + packets;
        }
        EXPECT_EQ(linePort.TakeSent(), expected) << c.label;
        EXPECT_EQ(probe.WindowErrors(), c.windowErrorsAfter) << c.label;
        EXPECT_EQ(probe.SendAheadMax(), c.sendAheadAfter) << c.label;
    }
}

TEST_F(BPacket, ShrunkWindowKeepsWaitingPacketsInPlace) {
    // After the window shrinks with two packets waiting, the next packets still carry their
    // own data: nothing is sent from a stale slot.
    b.Use(Variant::PlusCrcWindow2);
    ASSERT_TRUE(b.Send("Na"));
    ASSERT_TRUE(b.Send("Nb"));
    std::string input;
    for (int i = 0; i < 4; ++i) {
        input += S({0x15}) + Ack(0) + Ack(0);
    }
    port.Feed(input + Ack(1));
    ASSERT_TRUE(b.GetAck());
    ASSERT_EQ(b.SendAheadMax(), 1);
    port.TakeSent();
    port.Feed(Ack(2) + Ack(3));
    ASSERT_TRUE(b.Send("Nc"));
    ASSERT_TRUE(b.DrainAcks());
    EXPECT_EQ(port.TakeSent(), Frame(3, "Nc", Variant::PlusCrcWindow2));
}

TEST_F(BPacket, FailurePacketEndsTheWait) {
    b.Use(Variant::Classic);
    ASSERT_TRUE(b.Send("Ndata"));
    port.TakeSent();
    port.Feed(Frame(2, "FEdisk full", Variant::Classic));
    EXPECT_FALSE(b.GetAck());
    EXPECT_EQ(port.TakeSent(), Ack(2)) << "the failure packet is acknowledged";
    EXPECT_EQ(b.Received(), "FEdisk full");
}

TEST_F(BPacket, PacketFromTheOtherSideCountsAsAcknowledgement) {
    b.Use(Variant::Classic);
    ASSERT_TRUE(b.Send("TDBname"));
    port.TakeSent();
    port.Feed(Frame(2, "Tr", Variant::Classic));
    ASSERT_TRUE(b.GetAck());
    EXPECT_EQ(b.Waiting(), 0);
    ASSERT_TRUE(b.ReceivePacket(BProbe::LeadIn::Expected, BProbe::Retry::Allowed))
        << "the pending packet is handed out next";
    EXPECT_EQ(b.Received(), "Tr");
}

TEST_F(BPacket, TimeoutResyncsAndResends) {
    b.Use(Variant::Classic);
    ASSERT_TRUE(b.Send("Nx"));
    const std::string packet = port.TakeSent();
    // No acknowledgement: after 30 s ENQ ENQ; the other side still acknowledges 0.
    std::thread far([&] {
        while (port.InputLeft() == 0 && port.TakeSentByte(1) != 0x05) {
        }
        port.Feed(Ack(0) + Ack(0) + Ack(1));
    });
    ASSERT_TRUE(b.GetAck());
    far.join();
    EXPECT_EQ(port.TakeSent(), S({0x05}) + packet) << "second ENQ and the resent packet";
}

TEST_F(BPacket, SilentSenderAsksWithEnqOnceItsBytesHaveGone) {
    // Our packet or its acknowledgement was lost. Under B Plus, once the packet has left, a few
    // silent seconds bring ENQ ENQ, not counted as an error; while bytes still wait to go out
    // (a long packet on a slow line) the silence means nothing, and Classic B keeps its time-out,
    // which counts.
    struct Row {
        const char* label;
        Variant variant;
        uint16_t stillToGo;
        int errors;
    };
    const Row rows[] = {
        {"B Plus, packet gone", Variant::PlusCrcWindow2, 0, 0},
        {"B Plus, packet still going out", Variant::PlusCrcWindow2, 100, 1},
        {"Classic B", Variant::Classic, 0, 1},
    };
    for (const Row& row : rows) {
        MemoryPort linePort;
        BProbe probe(linePort);
        probe.Use(row.variant);
        ASSERT_TRUE(probe.Send("Nx")) << row.label;
        linePort.TakeSent();
        linePort.SetOutputCount(row.stillToGo);
        linePort.ReplyTo(0x05, Ack(1) + Ack(1));
        EXPECT_TRUE(probe.GetAck()) << row.label;
        EXPECT_EQ(probe.Waiting(), 0) << row.label;
        EXPECT_EQ(probe.PacketErrors(), row.errors) << row.label;
        EXPECT_EQ(linePort.TakeSent(), S({0x05, 0x05})) << row.label;
    }
}

struct ResyncCase {
    const char* label;
    std::string input;
    int result;
};

TEST_F(BPacket, ResyncAnswers) {
    const ResyncCase cases[] = {
        {"the same digit twice", Ack(3) + Ack(3), '3'},
        {"a changed digit must repeat", Ack(3) + Ack(4) + Ack(4), '4'},
        {"a packet lead-in first", S({0x10, 'B'}), 'B'},
        {"a packet lead-in after a digit ends the search too", Ack(3) + S({0x10, 'B'}), 'B'},
        {"noise is read past", S({'x', 0x10, 'q', '7', 0x10, 'z', 0x10, '7'}), '7'},
        {"nothing arrives", "", -1},
    };
    for (const auto& c : cases) {
        MemoryPort linePort;
        BProbe probe(linePort);
        linePort.Feed(c.input);
        EXPECT_EQ(probe.Resync(), c.result) << c.label;
        EXPECT_EQ(linePort.TakeSent(), S({0x05, 0x05})) << c.label;
    }
}

// --- Failures, aborts and a stuck line ----------------------------------------------------

bool g_abortPressed = false;
int g_abortCalls = 0;
bool AbortHook() {
    ++g_abortCalls;
    return g_abortPressed;
}

TEST_F(BPacket, UserAbortSendsFailurePacket) {
    g_abortPressed = true;
    g_abortCalls = 0;
    port.SetAbortHook(&AbortHook);
    port.Feed(Ack(1));
    EXPECT_FALSE(b.ReceivePacket(BProbe::LeadIn::Expected, BProbe::Retry::Allowed));
    EXPECT_TRUE(b.Aborting());
    EXPECT_EQ(port.TakeSent(), Frame(1, "FAAborted by user", Variant::Classic));
    EXPECT_FALSE(b.GiveUp()) << "the failure packet was acknowledged at once";
    port.SetAbortHook(nullptr);
    g_abortPressed = false;
}

TEST_F(BPacket, ThreeAbortPressesGiveUp) {
    g_abortPressed = true;
    port.SetAbortHook(&AbortHook);
    // The failure packet is never acknowledged; every wait counts the presses.
    EXPECT_FALSE(b.ReceivePacket(BProbe::LeadIn::Expected, BProbe::Retry::Allowed));
    EXPECT_TRUE(b.GiveUp());
    EXPECT_EQ(b.AbortPresses(), 3);
    EXPECT_EQ(port.TakeSent(), Frame(1, "FAAborted by user", Variant::Classic));
    port.SetAbortHook(nullptr);
    g_abortPressed = false;
}

TEST_F(BPacket, SendFailureWaitsForItsAcknowledgement) {
    b.Use(Variant::PlusCrcWindow2);
    b.SetSeqNum(4);
    port.Feed(Ack(5));
    b.SendFailure("MFile not found");
    EXPECT_TRUE(b.Aborting());
    EXPECT_EQ(port.TakeSent(), Frame(5, "FMFile not found", Variant::PlusCrcWindow2));
    EXPECT_EQ(b.Waiting(), 0);
}

TEST_F(BPacket, LineThatNeverDrainsFailsCleanly) {
    port.BlockOutput(true);
    EXPECT_FALSE(b.Send("Nstuck"));
    EXPECT_EQ(CommStatus, BStatusTimeout);
    // Every later operation ends at once instead of waiting again.
    port.Feed(Frame(1, "Nx", Variant::Classic));
    EXPECT_FALSE(b.GetAck());
    EXPECT_EQ(port.TakeSent(), "");
}

} // namespace

namespace {

TEST(BPacketTrace, StatesAndReportsAreTraced) {
    ScopedFakeClock clock;
    MemoryPort port(9600);
    BProbe b(port);
    std::vector<std::string> lines;
    b.SetTraceHook([&](const std::string& text) { lines.push_back(text); });
    std::string bad = Frame(1, "Nx", Variant::Classic);
    bad.back() = static_cast<char>(bad.back() + 1);
    port.Feed(bad + Frame(1, "Nx", Variant::Classic));
    ASSERT_TRUE(b.ReceivePacket(BProbe::LeadIn::Expected, BProbe::Retry::Allowed));
    const std::vector<std::string> expected = {
        "receive: lead-in",   "receive: after-dle", "receive: sequence", "receive: data",
        "receive: check",     "report 19915",       "receive: error",    "receive: lead-in",
        "receive: after-dle", "receive: sequence",  "receive: data",     "receive: check",
        "receive: accepted"};
    EXPECT_EQ(lines, expected);
}

} // namespace
