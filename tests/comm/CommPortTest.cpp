// The port object's common operations, run over a UartPort on the UART model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/CommPort.h"
#include "comm/PortMemory.h"
#include "comm/Timers.h"
#include "platform/clock/Clock.h"
#include "platform/cpu/Cpu.h"
#include "platform/cpu/Pic.h"
#include "tests/support/TestLine.h"

namespace {

// The abort hook is a plain function pointer, so its answer lives in this global; SetUp clears it
// so one row's abort cannot leak into the next.
bool g_abort = false;
bool AbortWhenAsked() {
    return g_abort;
}

class CommPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_abort = false;
        m_port = m_line.Open();
        // CommStatus is streamed so a failed open shows its status code.
        ASSERT_NE(m_port, nullptr) << CommStatus;
    }
    void TearDown() override { m_port.reset(); }

    // Bytes from the far end, delivered into the receive ring.
    void Receive(const std::string& bytes) {
        // Feed returns how many bytes the line took, so a partial feed fails here. Pump is what
        // makes them visible to the port, as the arrival test shows by pumping after each piece.
        ASSERT_EQ(m_line.Feed(bytes), bytes.size());
        m_line.Pump();
    }

    // Leaves exactly `room` bytes free in the transmit ring: with no machine pass, what is
    // queued stays queued.
    void FillOutputTo(uint16_t room) {
        // If the +1 arithmetic does not land the room on exactly `room`, the ASSERT below fails,
        // so later steps can rely on the exact room.
        const std::string filler(m_port->OutputRoom() - room + 1u, 'f');
        m_port->WriteString(filler);
        ASSERT_EQ(CommStatus, 0);
        ASSERT_EQ(m_port->OutputRoom(), room);
    }

    TestLine m_line;
    std::unique_ptr<UartPort> m_port;
};

TEST_F(CommPortTest, WriteStringTimedWaitsForRoomForTheWholeString) {
    struct Row {
        const char* label;
        size_t length;
        uint16_t options;
        bool abort;
        bool protocolActive;
        uint16_t status;
        uint16_t queued;
    };
    const Row rows[] = {
        {"fits at once", 50, 0, false, false, 0, 50},
        {"no room: times out, queues nothing", 200, 0, false, false, 12923, 0},
        {"partial writes: queues what fits, then times out", 200, OptPartialWrites, false, false,
         12923, 100},
        {"abort hook ends the wait", 200, 0, true, false, 12926, 0},
        {"protocol active keeps the base code", 200, 0, false, true, 2923, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Each row reopens the port, because rows change options and the abort hook and refill the
        // transmit ring.
        TearDown();
        SetUp();
        ScopedFakeClock clock;
        // With 100 bytes free, 50 fits at once, and 200 can only time out, or queue 100 when
        // partial writes are on.
        FillOutputTo(100);
        m_port->Record()->portOptions = row.options;
        // With ProtocolActive the expected code is 2923 instead of 12923: lower by 10000, as the
        // row's label says.
        m_port->Record()->ProtocolActive = row.protocolActive;
        g_abort = row.abort;
        m_port->SetAbortHook(&AbortWhenAsked);
        const uint16_t before = m_port->OutputCount();
        m_port->WriteStringTimed(std::string(row.length, 'x'), 1);
        EXPECT_EQ(CommStatus, row.status);
        // The difference in counts measures only what this call queued, apart from the filler.
        EXPECT_EQ(m_port->OutputCount() - before, row.queued);
    }
}

TEST_F(CommPortTest, WriteBlockTimedReportsBufferFullWhenNothingFits) {
    ScopedFakeClock clock;
    // 10 bytes free and a 20-byte block: without partial writes nothing is queued, and `count`
    // goes from 99 to 0, so it is written even when the call fails.
    FillOutputTo(10);
    const std::vector<uint8_t> block(20, 'b');
    uint16_t count = 99;
    m_port->WriteBlockTimed(block.data(), static_cast<uint16_t>(block.size()), count, 1);
    EXPECT_EQ(CommStatus, 12921);
    EXPECT_EQ(count, 0);

    m_port->Record()->portOptions = OptPartialWrites;
    // The first call queued nothing, so 10 bytes are still free; partial writes queue those 10 and
    // report a different code.
    m_port->WriteBlockTimed(block.data(), static_cast<uint16_t>(block.size()), count, 1);
    EXPECT_EQ(CommStatus, 12923);
    EXPECT_EQ(count, 10);

    // A zero-length block gets a code of its own.
    m_port->WriteBlockTimed(block.data(), 0, count, 1);
    EXPECT_EQ(CommStatus, 18904);
}

TEST_F(CommPortTest, ReadCharTimedTimesOutAbortsOrReads) {
    struct Row {
        const char* label;
        std::string waiting;
        uint16_t limit;
        bool abort;
        uint16_t status;
        uint8_t ch;
    };
    const Row rows[] = {
        {"byte waiting", "Q", 91, false, 0, 'Q'},
        {"limit 0 on an empty ring", "", 0, false, 12923, 255},
        {"5-second limit on an empty ring", "", 91, false, 12923, 255},
        {"abort hook asks to stop", "", 91, true, 12926, 255},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TearDown();
        SetUp();
        ScopedFakeClock clock;
        if (!row.waiting.empty()) {
            Receive(row.waiting);
        }
        g_abort = row.abort;
        m_port->SetAbortHook(&AbortWhenAsked);
        // The timer starts just before the read, so ElapsedTicks covers only the wait.
        TickTimer measure;
        StartTimer(measure, 0);
        uint8_t ch = 0;
        m_port->ReadCharTimed(ch, row.limit);
        EXPECT_EQ(CommStatus, row.status);
        // On every failed row the byte comes back as 255, not the 0 it was set to.
        EXPECT_EQ(ch, row.ch);
        // For limit 0 the elapsed ticks must be 0 or 1; for limit 91 they must be 91 or 92.
        if (row.status == 12923) {
            // Strict expiry: one tick past the limit, never more.
            EXPECT_LE(ElapsedTicks(measure), row.limit + 1);
            EXPECT_GE(ElapsedTicks(measure), row.limit);
        }
    }
}

TEST_F(CommPortTest, ProtocolActiveKeepsOnlyBaseCodes) {
    ScopedFakeClock clock;
    uint8_t ch = 0;
    // The same empty ring gives 2923 from ReadCharTimed and 2922 from ReadChar while the flag is
    // set, and 12923 again once it is cleared. The flag changes only the code returned.
    m_port->Record()->ProtocolActive = true;
    m_port->ReadCharTimed(ch, 0);
    EXPECT_EQ(CommStatus, 2923);
    m_port->ReadChar(ch);
    EXPECT_EQ(CommStatus, 2922);
    m_port->Record()->ProtocolActive = false;
    m_port->ReadCharTimed(ch, 0);
    EXPECT_EQ(CommStatus, 12923);
}

TEST_F(CommPortTest, WaitOutputEmptyTimesOutWhileBytesStayQueued) {
    ScopedFakeClock clock;
    m_port->WriteString("queued");
    // Without a Pump the queued bytes stay in the ring, so a 2-tick wait times out.
    m_port->WaitOutputEmpty(2);
    EXPECT_EQ(CommStatus, 12923);
    // The pass drains the ring into the line, so the next wait succeeds, and TakeSent shows the
    // bytes in order.
    m_line.Pump();
    m_port->WaitOutputEmpty(2);
    EXPECT_EQ(CommStatus, 0);
    EXPECT_EQ(m_line.TakeSent(), "queued");
}

TEST_F(CommPortTest, EnableXonXoffChecksThresholdsAgainstTheRing) {
    struct Row {
        const char* label;
        uint16_t xoff;
        uint16_t xon;
        uint16_t status;
    };
    // Rules from the rows: XOFF at most the 4096-byte ring, XON at most XOFF, and XON at least 10.
    // Equal thresholds and the whole ring are accepted.
    const Row rows[] = {
        {"start-up values", 3600, 400, 0},       {"XOFF above the ring size", 5000, 400, 18901},
        {"XON above XOFF", 400, 3600, 18901},    {"XON below 10", 3600, 9, 18901},
        {"whole ring, lowest XON", 4096, 10, 0}, {"equal thresholds", 500, 500, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Every row starts from 1000/100 and then disables. A refused row must leave those
        // thresholds in the record and the state at 0, while an accepted row sets both thresholds
        // and state 1.
        m_port->EnableXonXoff(1000, 100);
        m_port->DisableXonXoff();
        m_port->EnableXonXoff(row.xoff, row.xon);
        EXPECT_EQ(CommStatus, row.status);
        const PortRecord& r = *m_port->Record();
        EXPECT_EQ(r.xoffThreshold, row.status == 0 ? row.xoff : 1000);
        EXPECT_EQ(r.xonThreshold, row.status == 0 ? row.xon : 100);
        EXPECT_EQ(m_port->XonXoffState(), row.status == 0 ? 1 : 0);
    }
}

TEST_F(CommPortTest, EnableHandshakeBuildsLinesFromOptionBits) {
    struct Row {
        const char* label;
        uint8_t bits;
        uint8_t outputs;
        uint8_t restLevels;
        uint8_t inputs;
        uint8_t levels;
    };
    // Rows show 0x02 driving output 0x02 and 0x01 output 0x01, while 0x08 watches input 0x10 and
    // 0x04 input 0x20. "All four", 0x0F, is 0x0A|0x05, so its fields are the unions 0x03 and 0x30.
    // 0x20 or 0x10 drops the rest level, and 0x80 or 0x40 drops the watched level. No reset
    // between rows: each call replaces every field.
    const Row rows[] = {
        {"RTS and CTS", 0x0A, 0x02, 0x02, 0x10, 0x10},
        {"DTR and DSR", 0x05, 0x01, 0x01, 0x20, 0x20},
        {"all four", 0x0F, 0x03, 0x03, 0x30, 0x30},
        {"RTS resting low", 0x22, 0x02, 0x00, 0x00, 0x00},
        {"DTR resting low", 0x11, 0x01, 0x00, 0x00, 0x00},
        {"send while CTS low", 0x88, 0x00, 0x00, 0x10, 0x00},
        {"send while DSR low", 0x44, 0x00, 0x00, 0x20, 0x00},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        m_port->EnableHandshake(3800, 200, row.bits);
        EXPECT_EQ(CommStatus, 0);
        const PortRecord& r = *m_port->Record();
        EXPECT_EQ(r.handshakeOutputs, row.outputs);
        EXPECT_EQ(r.handshakeRestLevels, row.restLevels);
        EXPECT_EQ(r.handshakeInputs, row.inputs);
        EXPECT_EQ(r.handshakeLevels, row.levels);
        EXPECT_EQ(r.handshakeStopThreshold, 3800);
        EXPECT_EQ(r.handshakeResumeThreshold, 200);
    }
}

TEST_F(CommPortTest, BadHandshakeArgumentsLeaveThePreviousHandshake) {
    struct Row {
        const char* label;
        uint16_t stop;
        uint16_t resume;
        uint8_t bits;
        uint16_t status;
    };
    // The first row has valid thresholds but no option bits. The other two have valid bits but bad
    // thresholds, and each kind gets its own code.
    const Row rows[] = {
        {"no option bits", 3800, 200, 0, 18904},
        {"stop above the ring", 5000, 200, 0x0A, 18901},
        {"resume above stop", 200, 3800, 0x0A, 18901},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A valid RTS/CTS handshake is set before each bad call, so the checks can show that
        // nothing changed.
        m_port->EnableHandshake(3800, 200, 0x0A);
        ASSERT_EQ(m_port->HandshakeState(), 1);
        m_port->EnableHandshake(row.stop, row.resume, row.bits);
        EXPECT_EQ(CommStatus, row.status);
        EXPECT_EQ(m_port->HandshakeState(), 1);
        EXPECT_EQ(m_port->Record()->handshakeOutputs, 0x02);
        EXPECT_EQ(m_port->Record()->handshakeStopThreshold, 3800);
    }
    // Disabling after the refused calls still works, and the state drops to 0.
    m_port->DisableHandshake();
    EXPECT_EQ(m_port->HandshakeState(), 0);
}

TEST_F(CommPortTest, CarrierFollowsTheCopyNotItsChangeBits) {
    struct Row {
        const char* label;
        bool carrier;
    };
    const Row rows[] = {{"carrier lost", false}, {"carrier back", true}, {"lost again", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Each row flips the carrier from the previous row, so a change is seen every time. The
        // first row expects a change too, so the line opened with carrier present.
        m_line.SetModemInputs({.carrier = row.carrier, .clearToSend = true, .dataSetReady = true});
        m_line.Pump();
        EXPECT_EQ(m_port->CarrierPresent(), row.carrier);
        EXPECT_NE(m_port->ModemStatus(0xFF) & Msr::DeltaDcd, 0);
        // Clearing the change bits (low nibble 0x0F) must leave CarrierPresent as it was, because
        // it follows the stored status copy.
        m_port->ClearModemDeltas();
        EXPECT_EQ(m_port->ModemStatus(0xFF) & 0x0F, 0);
        EXPECT_EQ(m_port->CarrierPresent(), row.carrier);
    }
}

struct ReadRow {
    const char* label;
    std::string waiting;
    uint8_t maxLength;
    std::string delimiters;
    uint16_t options;
    std::string expected;
    uint16_t status;
    // maxLength 0 means no length limit for ReadString. With no delimiters either, the call is
    // refused (last row).
    uint16_t left; // bytes still waiting afterwards
};

// Traces: in "HELLO\rX", 6 bytes are taken and 5 returned, leaving 'X'. Without a waiting
// delimiter, the precheck refuses and consumes nothing; with OptNoReadPrecheck, "ABC" is taken and
// the ring runs dry. In "a;b,c" the earliest byte that is any delimiter ends the item, whatever
// the set's order, leaving "b,c". Folded 'X' stops at 'x' after 4 bytes, leaving 3.
const ReadRow StringRows[] = {
    {"ends at a delimiter, dropped", "HELLO\rX", 0, "\r", 0, "HELLO", 0, 1},
    {"delimiter kept", "HELLO\rX", 0, "\r", OptKeepDelimiter, "HELLO\r", 0, 1},
    {"ends at the maximum length", "ABCDEF", 3, "", 0, "ABC", 0, 3},
    {"no complete item waiting", "ABC", 0, "\r", 0, "", 12922, 3},
    {"too few for the maximum", "ABC", 5, "", 0, "", 12922, 3},
    {"without precheck runs dry", "ABC", 0, "\r", OptNoReadPrecheck, "ABC", 12924, 0},
    {"folded: upper delimiter matches lower", "abcxdef", 0, "X", OptFoldDelimiterCase, "abc", 0, 3},
    {"folded: lower delimiter matches upper", "ABCXD", 0, "x", OptFoldDelimiterCase, "ABC", 0, 1},
    {"not folded: case matters", "abcxdef\r", 0, "X\r", 0, "abcxdef", 0, 0},
    {"first of several delimiters", "a;b,c", 0, ",;", 0, "a", 0, 3},
    {"no length and no delimiters", "ABC", 0, "", 0, "", 18904, 3},
};

TEST_F(CommPortTest, ReadStringStopsAtDelimiterOrLength) {
    for (const ReadRow& row : StringRows) {
        SCOPED_TRACE(row.label);
        // The port is reused across rows, so the previous row's leftovers are dropped first.
        m_port->DiscardInput();
        Receive(row.waiting);
        m_port->Record()->portOptions = row.options;
        // Starting from "stale" shows that a failed read clears the text rather than leaving it.
        std::string text = "stale";
        m_port->ReadString(text, row.maxLength, MakeDelimiterSet(row.delimiters));
        EXPECT_EQ(CommStatus, row.status);
        EXPECT_EQ(text, row.expected);
        EXPECT_EQ(m_port->InputCount(), row.left);
    }
}

TEST_F(CommPortTest, ReadStringStopsAt255Characters) {
    // 300 bytes with no delimiter and no precheck: reading stops at 255, leaving 300 - 255 = 45
    // bytes and its own code.
    Receive(std::string(300, 'A'));
    m_port->Record()->portOptions = OptNoReadPrecheck;
    std::string text;
    m_port->ReadString(text, 0, MakeDelimiterSet("\r"));
    EXPECT_EQ(CommStatus, 12925);
    EXPECT_EQ(text, std::string(255, 'A'));
    EXPECT_EQ(m_port->InputCount(), 45);
}

// Here maxLength is the buffer length, and 0 is refused. A short read without precheck gives 12920
// when some bytes came, but 12922 when none were waiting.
const ReadRow BlockRows[] = {
    {"ends at a delimiter, dropped", "HELLO\rX", 20, "\r", 0, "HELLO", 0, 1},
    {"delimiter kept", "HELLO\rX", 20, "\r", OptKeepDelimiter, "HELLO\r", 0, 1},
    {"ends at the maximum length", "ABCDEF", 3, "", 0, "ABC", 0, 3},
    {"no complete item waiting", "ABC", 5, "", 0, "", 12922, 3},
    {"without precheck stops short", "ABC", 5, "", OptNoReadPrecheck, "ABC", 12920, 0},
    {"without precheck, nothing waiting", "", 5, "", OptNoReadPrecheck, "", 12922, 0},
    {"folded delimiter", "abcxdef", 20, "X", OptFoldDelimiterCase, "abc", 0, 3},
    {"zero length", "ABC", 0, "\r", 0, "", 18904, 3},
};

TEST_F(CommPortTest, ReadBlockAndReadBlockFastAgree) {
    using Reader = void (CommPort::*)(uint8_t*, uint16_t, uint16_t&, const DelimiterSet&);
    // Member function pointers let both readers run the same rows, so any difference between them
    // fails a row.
    const std::pair<const char*, Reader> readers[] = {{"ReadBlock", &CommPort::ReadBlock},
                                                      {"ReadBlockFast", &CommPort::ReadBlockFast}};
    for (const auto& [name, reader] : readers) {
        for (const ReadRow& row : BlockRows) {
            SCOPED_TRACE(std::string(name) + ": " + row.label);
            m_port->DiscardInput();
            if (!row.waiting.empty()) {
                Receive(row.waiting);
            }
            m_port->Record()->portOptions = row.options;
            uint8_t buffer[64] = {};
            // count starts at 77, so every row shows it is rewritten, including on failure.
            uint16_t count = 77;
            ((*m_port).*reader)(buffer, row.maxLength, count, MakeDelimiterSet(row.delimiters));
            EXPECT_EQ(CommStatus, row.status);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), row.expected);
            EXPECT_EQ(m_port->InputCount(), row.left);
        }
    }
}

// The fast paths copy in two moves around the ring's end; the bytes must come out in order.
TEST(CommPortRing, FastCopiesWrapAroundTheRingEnd) {
    TestLine line;
    std::unique_ptr<UartPort> port = line.Open(9600, 0x50, 16);
    ASSERT_NE(port, nullptr);
    std::string all;
    std::string received;
    // Each chunk is 10 bytes ("chunk0-xyz"), and both directions are drained every round, so ring
    // positions advance by 10 per round over 50 bytes. Comparing the totals catches a wrap copied
    // out of order.
    for (int round = 0; round < 5; ++round) {
        const std::string chunk = "chunk" + std::to_string(round) + "-xyz";
        uint16_t count = 0;
        port->WriteBlockFast(reinterpret_cast<const uint8_t*>(chunk.data()),
                             static_cast<uint16_t>(chunk.size()), count);
        EXPECT_EQ(CommStatus, 0);
        EXPECT_EQ(count, chunk.size());
        all += chunk;
        ASSERT_EQ(line.Feed(chunk), chunk.size());
        line.Pump();
        uint8_t buffer[16] = {};
        port->ReadBlockFast(buffer, static_cast<uint16_t>(chunk.size()), count, DelimiterSet());
        EXPECT_EQ(CommStatus, 0);
        received.append(reinterpret_cast<char*>(buffer), count);
    }
    EXPECT_EQ(line.TakeSent(), all);
    EXPECT_EQ(received, all);
}

TEST_F(CommPortTest, WriteStringChecksRoomUnlessPartialWritesAreOn) {
    FillOutputTo(5);
    // 5 bytes free, 6 asked: without partial writes nothing is queued and the room stays 5.
    m_port->WriteString("123456");
    EXPECT_EQ(CommStatus, 12921);
    EXPECT_EQ(m_port->OutputRoom(), 5);
    m_port->Record()->portOptions = OptPartialWrites;
    // With partial writes the 5 that fit are queued, yet the same refusal code comes back, because
    // the string was not queued whole.
    m_port->WriteString("123456");
    EXPECT_EQ(CommStatus, 12921);
    EXPECT_EQ(m_port->OutputRoom(), 0);
    m_port->DiscardOutput();
    EXPECT_EQ(m_port->OutputCount(), 0);
    EXPECT_EQ(m_port->OutputRoom(), 4096);
}

TEST_F(CommPortTest, LineStatusReturnsAccumulatedBitsThenClearsErrors) {
    m_line.Model().ReceiveFromLine('p', LineByteError::Parity);
    m_line.Pump();
    // The first read has 0x04 set after the parity-error byte. The second finds every bit of 0x1E
    // clear, so reading consumes the error bits.
    const uint8_t first = m_port->LineStatus();
    EXPECT_NE(first & 0x04, 0);
    EXPECT_EQ(m_port->LineStatus() & 0x1E, 0);
}

TEST_F(CommPortTest, SetDtrAndSetRtsKeepTheOtherLine) {
    struct Row {
        const char* label;
        bool useDtr;
        bool on;
        bool dtr;
        bool rts;
    };
    // The rows run in order on one port and build on each other: both lines start raised, so
    // dropping DTR leaves RTS up. Out2 must stay set through every change.
    const Row rows[] = {
        {"drop DTR", true, false, false, true},
        {"drop RTS too", false, false, false, false},
        {"raise DTR", true, true, true, false},
        {"raise RTS", false, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        if (row.useDtr) {
            m_port->SetDtr(row.on);
        } else {
            m_port->SetRts(row.on);
        }
        const ModemOutputs outputs = m_line.GetModemOutputs();
        EXPECT_EQ(outputs.dataTerminalReady, row.dtr);
        EXPECT_EQ(outputs.requestToSend, row.rts);
        EXPECT_NE(m_port->ModemControl() & Mcr::Out2, 0);
    }
}

TEST_F(CommPortTest, SetParityAndDataBitsKeepTheRestOfTheFraming) {
    // The port was opened at 9600, and the rate must survive both framing changes.
    m_port->SetDataBits(7);
    m_port->SetParity(ParityEven);
    LineSettings settings = m_line.GetSettings();
    EXPECT_EQ(settings.dataBits, 7);
    EXPECT_EQ(settings.parity, LineParity::Even);
    EXPECT_EQ(settings.bitsPerSecond, 9600u);
    EXPECT_EQ(m_port->LineControl(), 0x1A);
    m_port->SetDataBits(8);
    m_port->SetParity(ParityNone);
    settings = m_line.GetSettings();
    EXPECT_EQ(settings.dataBits, 8);
    EXPECT_EQ(settings.parity, LineParity::None);
    EXPECT_EQ(m_port->LineControl(), 0x03);
}

// The exit procedure closes what the program left open and hands the UART back as it was.
TEST(CommPortExit, PortLeftOpenIsClosedAndTheUartRestored) {
    TestLine line;
    // The snapshot is taken before opening, so each later check compares with the UART and vector
    // as they were.
    const uint8_t ierBefore = line.Model().PeekIer();
    const uint8_t mcrBefore = line.Model().PeekMcr();
    const uint8_t lcrBefore = line.Model().PeekLcr();
    const uint16_t divisorBefore = line.Model().Divisor();
    const InterruptHandler vectorBefore = GetInterruptVector(0x0C);
    const long heldBefore = HeldMemBlocks();

    std::unique_ptr<UartPort> port = line.Open(2400);
    ASSERT_NE(port, nullptr);
    port->SetDataBits(7);
    // Opening at 2400 with 7 data bits must change the divisor and vector, so their later return
    // proves a restore and not an unchanged value.
    ASSERT_NE(line.Model().Divisor(), divisorBefore);
    ASSERT_NE(GetInterruptVector(0x0C), vectorBefore);
    // tableSlot counts from 1, matching FindFreePortSlot returning 1 once the table is empty.
    ASSERT_EQ(PortTable[port->Record()->tableSlot - 1], port->Record());

    CloseOpenPorts();

    EXPECT_EQ(port->Record(), nullptr);
    EXPECT_EQ(FindFreePortSlot(), 1);
    EXPECT_EQ(HeldMemBlocks(), heldBefore);
    EXPECT_EQ(line.Model().PeekIer(), ierBefore);
    EXPECT_EQ(line.Model().PeekMcr(), mcrBefore);
    EXPECT_EQ(line.Model().PeekLcr(), lcrBefore);
    EXPECT_EQ(line.Model().Divisor(), divisorBefore);
    EXPECT_EQ(GetInterruptVector(0x0C), vectorBefore);
    // The object outlives its record; destroying it now must not close twice.
    port.reset();
    EXPECT_EQ(HeldMemBlocks(), heldBefore);
}

} // namespace

namespace {

// A line that arrives a byte at a time is taken whole, once its delimiter is there.
TEST(CommPortArrival, ReadStringWaitsForTheWholeLineWhateverTheSplit) {
    const std::string line = "USER ID:\r";
    // Splits run from 1 to 9, the length of "USER ID:\r"; each uses a fresh line and port. With
    // split 4 the pieces are "USER", " ID:" and "\r": the ring holds 4, then 8 bytes, and only the
    // last read returns the line.
    for (size_t split = 1; split <= line.size(); ++split) {
        SCOPED_TRACE("pieces of " + std::to_string(split));
        TestLine testLine;
        std::unique_ptr<UartPort> port = testLine.Open();
        ASSERT_NE(port, nullptr);
        std::string text;
        for (size_t at = 0; at < line.size(); at += split) {
            // std::min allows for a last piece shorter than the split, such as the single "\r"
            // when the split is 4.
            ASSERT_EQ(testLine.Feed(line.substr(at, split)), std::min(split, line.size() - at));
            testLine.Pump();
            port->ReadString(text, 0, MakeDelimiterSet("\r"));
            // Only reads before the last piece expect a refusal; the read after the last piece
            // takes the whole line.
            if (at + split < line.size()) {
                EXPECT_EQ(CommStatus, 12922);
                EXPECT_EQ(text, "");
                EXPECT_EQ(port->InputCount(), at + split);
            }
        }
        EXPECT_EQ(CommStatus, 0);
        EXPECT_EQ(text, "USER ID:");
        EXPECT_EQ(port->InputCount(), 0);
    }
}

} // namespace
