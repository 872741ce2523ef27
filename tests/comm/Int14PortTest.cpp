// The int 14h drivers (kinds 2, 4 and 5) against the machine's int 14h service, over the UART
// at 3F8h and an in-memory line.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "comm/BiosInt14Port.h"
#include "comm/BufferedInt14Port.h"
#include "comm/ExtInt14Port.h"
#include "comm/PortMemory.h"
#include "platform/bios/Bios.h"
#include "platform/bios/BiosInt14.h"
#include "platform/clock/Clock.h"
#include "tests/support/TestLine.h"

namespace {

// The enumerator values are the kind numbers that KindName prints, so each trace names the driver
// as "kind 2", "kind 4" or "kind 5".
enum class Kind { Bios = 2, Buffered = 4, Extended = 5 };

// Gives the label used in SCOPED_TRACE; any value outside the three enumerators falls through to
// "?".
const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::Bios:
        return "kind 2";
    case Kind::Buffered:
        return "kind 4";
    case Kind::Extended:
        return "kind 5";
    }
    return "?";
}

// Sends each kind to its own Create. Only the buffered kind takes options, so kinds 2 and 5 ignore
// that argument. The defaults give 8 data bits, one stop bit and parity code 0, and an unknown
// kind yields nullptr.
std::unique_ptr<CommPort> OpenKind(Kind kind, uint8_t port, int32_t baud, uint8_t parity = 0,
                                   uint8_t dataBits = 8, uint8_t stopBits = 1,
                                   uint16_t options = OptRaiseLinesOnOpen) {
    switch (kind) {
    case Kind::Bios:
        return BiosInt14Port::Create(port, baud, parity, dataBits, stopBits);
    case Kind::Buffered:
        return BufferedInt14Port::Create(port, baud, parity, dataBits, stopBits, options);
    case Kind::Extended:
        return ExtInt14Port::Create(port, baud, parity, dataBits, stopBits);
    }
    return nullptr;
}

// Waiting bytes as the service counts them (function 0Ah).
uint16_t ServiceWaiting() {
    // The service returns the count in the whole of AX, not only AL.
    Registers r;
    r.SetAh(static_cast<uint8_t>(Int14Fn::InputCount));
    Int14(r);
    return r.ax;
}

// Feeds bytes from the far end and runs the machine until the service holds them all.
void Deliver(TestLine& line, const std::string& bytes) {
    // The count is taken before feeding so bytes already held from an earlier delivery cannot end
    // the wait early. For example, with 1 byte waiting and "AB" fed, the loop runs until the
    // service reports 3.
    const uint16_t before = ServiceWaiting();
    ASSERT_EQ(line.Feed(bytes), bytes.size());
    // Pump runs the machine with a 1 ms pause between passes, for at most 5 seconds. If that time
    // runs out, the final assertion fails. A failing ASSERT returns only from Deliver, and the
    // calling test carries on.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ServiceWaiting() < before + bytes.size() && std::chrono::steady_clock::now() < limit) {
        line.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(ServiceWaiting(), before + bytes.size());
}

// Each row opens port 0 (the UART at 3F8h) at one rate and parity. A row with status 0 must open
// and leave the expected divisor and LCR parity field. For example, 9600 gives 115200 / 9600 = 12
// and 110 gives 1047. A row with any other status must be refused.
TEST(Int14PortOpen, RateAndParityCodesPerKind) {
    struct Row {
        Kind kind;
        int32_t baud;
        uint8_t parity;
        uint16_t status;
        uint16_t divisor; // what the code the driver sent programs into the UART
        uint8_t parityBits;
    };
    // Kind 2 refuses 19200 and above and mark parity. Kind 5 reaches 115200 and accepts mark and
    // space parity. Kind 4 reaches 115200 but refuses mark parity. 1000, 76800 and 14400 are
    // refused as rates by the kind each is tried on.
    const Row rows[] = {
        {Kind::Bios, 9600, ParityNone, 0, 12, Lcr::ParityNone},
        {Kind::Bios, 110, ParityEven, 0, 1047, Lcr::ParityEven},
        {Kind::Bios, 19200, ParityNone, ErrBadBaud, 0, 0}, // function 00h stops at code 7
        {Kind::Bios, 57600, ParityNone, ErrBadBaud, 0, 0},
        {Kind::Bios, 9600, ParityMark, ErrBadParity, 0, 0},
        {Kind::Bios, 1000, ParityNone, ErrBadBaud, 0, 0},
        {Kind::Extended, 57600, ParityNone, 0, 2, Lcr::ParityNone}, // code 10
        {Kind::Extended, 115200, ParityOdd, 0, 1, Lcr::ParityOdd},  // code 11
        {Kind::Extended, 9600, ParityMark, 0, 12, Lcr::ParityMark},
        {Kind::Extended, 9600, ParitySpace, 0, 12, Lcr::ParitySpace},
        {Kind::Extended, 9600, 5, ErrBadParity, 0, 0},
        {Kind::Extended, 76800, ParityNone, ErrBadBaud, 0, 0},
        {Kind::Buffered, 115200, ParityNone, 0, 1, Lcr::ParityNone}, // code 12
        {Kind::Buffered, 1800, ParityEven, 0, 64, Lcr::ParityEven},  // code 17
        {Kind::Buffered, 9600, ParityMark, ErrBadParity, 0, 0},
        {Kind::Buffered, 14400, ParityNone, ErrBadBaud, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(KindName(row.kind)) + " at " + std::to_string(row.baud) +
                     " parity " + std::to_string(row.parity));
        // Each row gets a fresh TestLine, whose divisor starts at 12. A refused open is expected
        // to leave it there.
        TestLine line;
        // The held-block count is read before opening so a refused open can be shown to leave no
        // memory held.
        const long heldBefore = HeldMemBlocks();
        std::unique_ptr<CommPort> port = OpenKind(row.kind, 0, row.baud, row.parity);
        EXPECT_EQ(CommStatus, row.status);
        if (row.status != 0) {
            EXPECT_EQ(port, nullptr);
            EXPECT_EQ(HeldMemBlocks(), heldBefore);
            // Slot 1 is still the first free one, so the refused open left nothing in the port
            // table.
            EXPECT_EQ(FindFreePortSlot(), 1);
            EXPECT_EQ(line.Model().Divisor(), 12) << "the line is left as it was";
            continue;
        }
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(line.Model().Divisor(), row.divisor);
        // Masking with ParityMask keeps only the parity field, so the data-bit and stop-bit bits
        // of the LCR do not affect the check.
        EXPECT_EQ(line.Model().PeekLcr() & Lcr::ParityMask, row.parityBits);
        EXPECT_EQ(port->Record()->baud, row.baud);
    }
}

// Ports 4 and 255 are tried on kinds 2 and 5 only. Both must be refused with ErrBadPort and leave
// no memory held.
TEST(Int14PortOpen, PortNumbersBeyondThreeAreRefused) {
    for (Kind kind : {Kind::Bios, Kind::Extended}) {
        for (uint8_t number : {uint8_t{4}, uint8_t{255}}) {
            SCOPED_TRACE(std::string(KindName(kind)) + " port " + std::to_string(number));
            TestLine line;
            const long heldBefore = HeldMemBlocks();
            EXPECT_EQ(OpenKind(kind, number, 9600), nullptr);
            EXPECT_EQ(CommStatus, ErrBadPort);
            EXPECT_EQ(HeldMemBlocks(), heldBefore);
        }
    }
}

// Nine data bits and three stop bits have no encoding, so every kind refuses them with
// ErrBadRange. The LCR keeps the fresh line's 8 data bits, no parity and one stop bit.
TEST(Int14PortOpen, FramingNoFieldCanHoldIsRefused) {
    for (Kind kind : {Kind::Bios, Kind::Extended, Kind::Buffered}) {
        SCOPED_TRACE(KindName(kind));
        TestLine line;
        EXPECT_EQ(OpenKind(kind, 0, 9600, ParityNone, 9, 1), nullptr);
        EXPECT_EQ(CommStatus, ErrBadRange);
        EXPECT_EQ(OpenKind(kind, 0, 9600, ParityNone, 8, 3), nullptr);
        EXPECT_EQ(CommStatus, ErrBadRange);
        EXPECT_EQ(line.Model().PeekLcr(), Lcr::Data8) << "the line is left as it was";
    }
}

// The port is opened at 2400, divisor 115200 / 2400 = 48. Changing only data bits and parity must
// leave the divisor at 48 and the recorded rate at 2400 for every kind.
TEST(Int14PortLine, FramingChangeAloneKeepsTheRate) {
    for (Kind kind : {Kind::Bios, Kind::Extended, Kind::Buffered}) {
        SCOPED_TRACE(KindName(kind));
        TestLine line;
        std::unique_ptr<CommPort> port = OpenKind(kind, 0, 2400);
        ASSERT_NE(port, nullptr);
        port->SetDataBits(7);
        EXPECT_EQ(CommStatus, 0);
        port->SetParity(ParityEven);
        EXPECT_EQ(CommStatus, 0);
        EXPECT_EQ(line.Model().Divisor(), 48);
        EXPECT_EQ(line.Model().PeekLcr(), Lcr::Data7 | Lcr::ParityEven);
        EXPECT_EQ(port->Record()->baud, 2400);
    }
}

// Kind 2 counts the line ready once the whole transmitter is empty, kind 5 once the holding
// register is: a byte still in the shift register tells them apart. The clock stands still, so
// the byte stays there until the machine takes it.
TEST(Int14PortLine, OnlyKindTwoWaitsForTheShiftRegister) {
    struct Row {
        Kind kind;
        bool readyWhileShifting;
    };
    const Row rows[] = {{Kind::Bios, false}, {Kind::Extended, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(KindName(row.kind));
        TestLine line;
        // The fake clock stands still, so the UART does not move the byte on without a Pump.
        ScopedFakeClock clock;
        std::unique_ptr<CommPort> port = OpenKind(row.kind, 0, 9600);
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(port->OutputReady());
        port->WriteChar('A');
        ASSERT_EQ(CommStatus, 0);
        // Right after WriteChar the byte sits in the shift register, which is the only point where
        // the two kinds answer differently.
        EXPECT_EQ(port->OutputReady(), row.readyWhileShifting);
        // One pass of the machine sends the byte out, so both kinds are ready again and the far
        // end has received "A".
        line.Pump();
        EXPECT_TRUE(port->OutputReady());
        EXPECT_EQ(line.TakeSent(), "A");
    }
}

// Runs over kinds 2 and 5 only, as the instantiation below gives. Kind 4 has its own tests further
// down.
class HeldByteTest : public ::testing::TestWithParam<Kind> {};

TEST_P(HeldByteTest, PeekHoldsTheByteUntilItIsRead) {
    TestLine line;
    std::unique_ptr<CommPort> port = OpenKind(GetParam(), 0, 9600);
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(port->InputReady());
    Deliver(line, "AB");
    uint8_t ch = 0;
    // The first peek takes one byte from the service and holds it in the driver. The second peek
    // returns the held byte without taking another, so the service count goes from 2 to 1 and
    // stays there.
    port->PeekChar(ch, 1);
    EXPECT_EQ(CommStatus, 0);
    EXPECT_EQ(ch, 'A');
    port->PeekChar(ch, 1);
    EXPECT_EQ(ch, 'A');
    EXPECT_EQ(ServiceWaiting(), 1) << "the byte was taken from the service once";
    // The read returns the held byte first. The next read goes back to the service for 'B'.
    port->ReadChar(ch);
    EXPECT_EQ(CommStatus, 0);
    EXPECT_EQ(ch, 'A');
    port->ReadChar(ch);
    EXPECT_EQ(ch, 'B');
    EXPECT_FALSE(port->InputReady());

    // Only a peek depth of 1 is accepted. Depth 2 is refused with ErrBadArgument, and ch is set to
    // 255.
    port->PeekChar(ch, 2);
    EXPECT_EQ(ch, 255);
    EXPECT_EQ(CommStatus, ErrBadArgument);
    // With nothing held and nothing waiting, a peek also yields 255, this time with
    // ErrBufferEmpty.
    port->PeekChar(ch, 1);
    EXPECT_EQ(ch, 255);
    EXPECT_EQ(CommStatus, ErrBufferEmpty);

    Deliver(line, "C");
    port->PeekChar(ch, 1);
    // The byte is taken into the driver by PeekChar first, so DiscardInput must drop the driver's
    // held byte as well as the service's queue.
    port->DiscardInput();
    EXPECT_FALSE(port->InputReady()) << "the held byte is dropped";
}

TEST_P(HeldByteTest, BytesWrittenReachTheLine) {
    TestLine line;
    std::unique_ptr<CommPort> port = OpenKind(GetParam(), 0, 9600);
    ASSERT_NE(port, nullptr);
    // Kind 2 waits for the transmitter to empty before each byte: the machine must run.
    line.StartThread();
    port->WriteStringTimed("ATZ\r", 18);
    EXPECT_EQ(CommStatus, 0);
    line.StopThread();
    EXPECT_EQ(line.TakeSent(), "ATZ\r");
}

// The name generator makes the test names end in Bios or Ext.
INSTANTIATE_TEST_SUITE_P(Kinds, HeldByteTest, ::testing::Values(Kind::Bios, Kind::Extended),
                         [](const auto& info) {
                             return info.param == Kind::Bios ? "Bios" : "Ext";
                         });

// Room is reported as all (0xFFFF) or nothing (0). A 4-byte write into a full-reported buffer
// fails with ErrBufferFull + ErrorOffset unless OptPartialWrites is set.
TEST(BufferedInt14Port, OutputRoomIsAllOrNothing) {
    struct Row {
        const char* label;
        uint16_t queued;
        uint16_t options;
        uint16_t room;
        uint16_t writeStatus;
    };
    // 4096-byte transmit buffer: 205 queued leaves 95 % free, 2048 leaves 50 %.
    const Row rows[] = {
        {"95 % free", 205, OptRaiseLinesOnOpen, 0xFFFF, 0},
        {"50 % free", 2048, OptRaiseLinesOnOpen, 0, ErrBufferFull + ErrorOffset},
        {"50 % free, partial writes", 2048, OptRaiseLinesOnOpen | OptPartialWrites, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TestLine line;
        // The full argument list is needed here because OpenKind's options come after the framing
        // arguments.
        std::unique_ptr<CommPort> port = OpenKind(Kind::Buffered, 0, 9600, 0, 8, 1, row.options);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->OutputCount(), 0);
        // No machine pass runs: what is queued stays in the driver's buffer.
        for (uint16_t i = 0; i < row.queued; ++i) {
            port->WriteChar('q');
            ASSERT_EQ(CommStatus, 0);
        }
        // Each WriteChar adds exactly one byte to the driver's count, because nothing is sent in
        // between.
        EXPECT_EQ(port->OutputCount(), row.queued);
        EXPECT_EQ(port->OutputRoom(), row.room);
        port->WriteString("more");
        EXPECT_EQ(CommStatus, row.writeStatus);
    }
}

// An empty read yields 255 with ErrBufferEmpty. After delivery both bytes are counted, a peek does
// not consume 'x', and DiscardInput clears the remaining 'y'.
TEST(BufferedInt14Port, ReadsThroughTheDriversFlagByte) {
    TestLine line;
    std::unique_ptr<CommPort> port = OpenKind(Kind::Buffered, 0, 9600);
    ASSERT_NE(port, nullptr);
    uint8_t ch = 0;
    port->ReadChar(ch);
    EXPECT_EQ(ch, 255);
    EXPECT_EQ(CommStatus, ErrBufferEmpty);
    Deliver(line, "xy");
    EXPECT_TRUE(port->InputReady());
    EXPECT_EQ(port->InputCount(), 2);
    port->PeekChar(ch, 1);
    EXPECT_EQ(ch, 'x');
    port->ReadChar(ch);
    EXPECT_EQ(ch, 'x');
    port->DiscardInput();
    EXPECT_FALSE(port->InputReady());
    EXPECT_EQ(port->InputCount(), 0);
}

TEST(BufferedInt14Port, ReceiveErrorsAreReportedWithTheByte) {
    struct Row {
        LineByteError error;
        uint16_t status;
    };
    const Row rows[] = {{LineByteError::None, 0},
                        {LineByteError::Parity, ErrParity + ErrorOffset},
                        {LineByteError::Framing, ErrFraming + ErrorOffset}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.error));
        TestLine line;
        std::unique_ptr<CommPort> port = OpenKind(Kind::Buffered, 0, 9600);
        ASSERT_NE(port, nullptr);
        // The byte arrives with a parity or framing error flagged on the line. Pump lets the
        // machine take it in.
        line.Model().ReceiveFromLine('e', row.error);
        line.Pump();
        ASSERT_TRUE(port->InputReady());
        uint8_t ch = 0;
        port->ReadChar(ch);
        EXPECT_EQ(ch, 'e');
        // The error comes back as the status of the read that returns the byte, offset by
        // ErrorOffset.
        EXPECT_EQ(CommStatus, row.status);
        // After that read, the record's receive-error bits, apart from Break, are clear, so a
        // later read will not report the same error again.
        EXPECT_EQ(port->Record()->lineStatus & Int14Status::ReceiveErrors & ~Int14Status::Break, 0)
            << "reported once";
    }
}

TEST(BufferedInt14Port, OpeningRaisesOrLowersTheLinesAsTheOptionsSay) {
    for (uint16_t options : {uint16_t{0}, uint16_t{OptRaiseLinesOnOpen}}) {
        SCOPED_TRACE(options);
        TestLine line;
        // DTR and RTS are raised in the MCR at 3F8h before opening. This way, options 0 must
        // actively lower them rather than just find them low.
        line.Model().Out(0x3F8 + UartReg::Mcr, Mcr::Dtr | Mcr::Rts);
        std::unique_ptr<CommPort> port = OpenKind(Kind::Buffered, 0, 9600, 0, 8, 1, options);
        ASSERT_NE(port, nullptr);
        const bool raised = options != 0;
        const ModemOutputs outputs = line.GetModemOutputs();
        EXPECT_EQ(outputs.dataTerminalReady, raised);
        EXPECT_EQ(outputs.requestToSend, raised);
        // ModemControl must agree with the lines as the far end sees them.
        EXPECT_EQ(port->ModemControl(), raised ? Mcr::Dtr | Mcr::Rts : 0);
    }
}

// Each row picks, by member pointer, which modem output the handshake drives and which must stay
// untouched.
TEST(BufferedInt14Port, HandshakeHoldsTheFarEndOff) {
    struct Row {
        const char* label;
        uint8_t optionBits;
        bool ModemOutputs::*held; // the output that drops
        bool ModemOutputs::*other;
    };
    const Row rows[] = {
        {"RTS and CTS", HandshakeRts | HandshakeCts, &ModemOutputs::requestToSend,
         &ModemOutputs::dataTerminalReady},
        {"DTR and DSR", HandshakeDtr | HandshakeDsr, &ModemOutputs::dataTerminalReady,
         &ModemOutputs::requestToSend},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TestLine line;
        std::unique_ptr<CommPort> port = OpenKind(Kind::Buffered, 0, 115200);
        ASSERT_NE(port, nullptr);
        // The numeric arguments are passed as given. Only the option bits differ between rows.
        port->EnableHandshake(3800, 200, row.optionBits);
        // Filling three quarters of the receive buffer must drop the chosen output.
        Deliver(line, std::string(Int14BufferSize * 3 / 4, 'r'));
        EXPECT_FALSE(line.GetModemOutputs().*row.held) << "it drops as the buffer fills";
        EXPECT_TRUE(line.GetModemOutputs().*row.other) << "the other line stays up";
        uint8_t ch = 0;
        // Reading below a quarter of the buffer must raise the output again.
        while (port->InputCount() >= Int14BufferSize / 4) {
            port->ReadChar(ch);
        }
        EXPECT_TRUE(line.GetModemOutputs().*row.held) << "and rises once it is read down";
    }
}

TEST(Int14PortModemLines, SetDtrKeepsRts) {
    for (Kind kind : {Kind::Bios, Kind::Extended, Kind::Buffered}) {
        SCOPED_TRACE(KindName(kind));
        TestLine line;
        std::unique_ptr<CommPort> port = OpenKind(kind, 0, 9600);
        ASSERT_NE(port, nullptr);
        // Both lines are raised first so SetDtr can be seen changing DTR alone, in both
        // directions.
        port->SetModemLines(true, true);
        port->SetDtr(false);
        EXPECT_FALSE(line.GetModemOutputs().dataTerminalReady);
        EXPECT_TRUE(line.GetModemOutputs().requestToSend);
        port->SetDtr(true);
        EXPECT_TRUE(line.GetModemOutputs().dataTerminalReady);
        EXPECT_TRUE(line.GetModemOutputs().requestToSend);
    }
}

TEST(Int14PortModemLines, WithoutTheExtensionKindTwoLeavesTheLinesAlone) {
    TestLine line;
    // With the BIOS extension flag cleared, kind 2 reports no extension. SetDtr(false) then has no
    // effect, and DTR still reads as up.
    Bios().int14Extension = false;
    std::unique_ptr<BiosInt14Port> port = BiosInt14Port::Create(0, 9600, 0, 8, 1);
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(port->ExtensionPresent());
    port->SetDtr(false);
    EXPECT_TRUE(line.GetModemOutputs().dataTerminalReady);
}

TEST(Int14PortModemLines, CarrierFollowsTheLine) {
    for (Kind kind : {Kind::Bios, Kind::Extended, Kind::Buffered}) {
        SCOPED_TRACE(KindName(kind));
        TestLine line;
        std::unique_ptr<CommPort> port = OpenKind(kind, 0, 9600);
        ASSERT_NE(port, nullptr);
        // A first pass of the machine lets the driver see the initial modem inputs, with carrier
        // present.
        line.Pump();
        EXPECT_TRUE(port->CarrierPresent());
        // The first modem input is cleared here. After a Pump, CarrierPresent must follow it.
        line.SetModemInputs({false, true, true, false});
        line.Pump();
        EXPECT_FALSE(port->CarrierPresent());
    }
}

} // namespace
