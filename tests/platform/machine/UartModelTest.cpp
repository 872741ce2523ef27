// The UART model's register behaviour, checked against what the 8250-family data sheets give.
#include <gtest/gtest.h>

#include <string>

#include "platform/clock/Clock.h"
#include "platform/cpu/Io.h"
#include "platform/cpu/Pic.h"
#include "platform/machine/Wiring.h"
#include "platform/uart/Uart.h"
#include "platform/uart/UartRegisters.h"

namespace {

// Every register access goes to Base plus a UartReg offset. Irq is also the bit tested in the
// master PIC's request bits, so 1 << 4.
constexpr uint16_t Base = 0x3F8;
constexpr int Irq = 4;

class UartModel : public ::testing::Test {
  protected:
    ScopedMachine m_machine;

    // Tests attach again at the same Base for each table row, with no line endpoint, and expect
    // reset register values each time, such as FIFO bits reading 0.
    Uart& Attach(UartChip chip) {
        Uart* uart = AttachUart(Base, Irq, chip, nullptr, UartStartState::PowerOn);
        return *uart;
    }
    // Both go through the port bus as a program would, so port decoding at Base is exercised along
    // with the chip.
    static uint8_t Read(uint16_t reg) { return InPort(Base + reg); }
    static void Write(uint16_t reg, uint8_t value) { OutPort(Base + reg, value); }
};

struct ChipRow {
    const char* label;
    UartChip chip;
    bool scratchKeeps;      // F0h written to the scratch register reads back
    uint8_t fifoBitsWhenOn; // IIR bits 6..7 after FCR C1h
};

constexpr ChipRow ChipRows[] = {
    {"8250B has no scratch register and no FIFO", UartChip::Uart8250B, false, 0x00},
    {"16450 has a scratch register, no FIFO", UartChip::Uart16450, true, 0x00},
    {"16550 FIFO bits read 10", UartChip::Uart16550, true, Iir::FifoBroken},
    {"16550A FIFO bits read 11", UartChip::Uart16550A, true, Iir::FifoEnabled},
};

// Writing F0h and then 0Fh makes a register that keeps only some bits, or reads back a constant,
// fail at least one of the two checks. The FIFO bits must read 0 before FCR is written, and again
// after FCR 00h.
TEST_F(UartModel, EachChipAnswersTheClassProbeAsItsDataSheetSays) {
    for (const ChipRow& row : ChipRows) {
        SCOPED_TRACE(row.label);
        Attach(row.chip);
        Write(UartReg::Scr, 0xF0);
        EXPECT_EQ(Read(UartReg::Scr) == 0xF0, row.scratchKeeps);
        Write(UartReg::Scr, 0x0F);
        EXPECT_EQ(Read(UartReg::Scr) == 0x0F, row.scratchKeeps);

        EXPECT_EQ(Read(UartReg::Iir) & Iir::FifoBits, 0) << "FIFOs are off after reset";
        Write(UartReg::Fcr, Fcr::Enable | Fcr::Trigger14);
        EXPECT_EQ(Read(UartReg::Iir) & Iir::FifoBits, row.fifoBitsWhenOn);
        Write(UartReg::Fcr, Fcr::Enable);
        Write(UartReg::Fcr, 0x00);
        EXPECT_EQ(Read(UartReg::Iir) & Iir::FifoBits, 0) << "FIFOs off again";
        // The probe the driver makes for presence: IIR bits 4..5 and MCR bits 5..7 read 0.
        EXPECT_EQ(Read(UartReg::Iir) & 0x30, 0);
        // All ones are written to MCR, so bits 5..7 reading 0 shows the model drops them rather
        // than storing what was written.
        Write(UartReg::Mcr, 0xFF);
        EXPECT_EQ(Read(UartReg::Mcr) & 0xE0, 0);
    }
}

// No chip is attached at 2F8h in this test, so reads at COM2's offsets return FFh, as an undriven
// bus does.
TEST_F(UartModel, AnEmptyAddressReadsAsAFloatingBus) {
    EXPECT_EQ(InPort(0x2F8 + UartReg::Iir), 0xFF);
    EXPECT_EQ(InPort(0x2F8 + UartReg::Lsr), 0xFF);
}

// With the divisor latch bit set in LCR, offsets 0 and 1 reach the divisor instead of the data
// register and IER. IER keeps its earlier value through the latch writes. Divisor 0417h is 1047,
// and 115200 / 1047 = 110.03 gives 110 bps.
TEST_F(UartModel, DivisorLatchSharesOffsetsZeroAndOneWithDataAndInterruptEnable) {
    Uart& uart = Attach(UartChip::Uart16550A);
    Write(UartReg::Ier, Ier::ReceivedData | Ier::ModemStatus);
    Write(UartReg::Lcr, Lcr::DivisorLatch | Lcr::Data8);
    Write(UartReg::Dll, 0x17);
    Write(UartReg::Dlm, 0x04);
    EXPECT_EQ(Read(UartReg::Dll), 0x17);
    EXPECT_EQ(Read(UartReg::Dlm), 0x04);
    EXPECT_EQ(uart.TransmittedWaiting(), 0u) << "a divisor write is not a transmitted byte";
    Write(UartReg::Lcr, Lcr::Data8);
    EXPECT_EQ(Read(UartReg::Ier), Ier::ReceivedData | Ier::ModemStatus);
    EXPECT_EQ(uart.Divisor(), 0x0417);
    EXPECT_EQ(uart.GetLineSettings().bitsPerSecond, 110u);
}

struct FramingRow {
    const char* label;
    uint16_t divisor;
    uint8_t lcr;
    LineSettings expected;
};

// The rows fit bitsPerSecond = 115200 / divisor: 12 gives 9600, 48 gives 2400 and 3 gives 38400.
// Divisor 0 gives 0 rather than a division. The stick bit without parity enable still gives no
// parity. LCR reads back exactly as written, whatever its bits mean.
TEST_F(UartModel, DivisorAndLineControlGiveTheLineSettings) {
    const FramingRow rows[] = {
        {"9600 8N1", 12, Lcr::Data8, {9600, 8, LineParity::None, 1, false}},
        {"115200 8N1", 1, Lcr::Data8, {115200, 8, LineParity::None, 1, false}},
        {"2400 7E1", 48, Lcr::Data7 | Lcr::ParityEven, {2400, 7, LineParity::Even, 1, false}},
        {"110 5O2",
         1047,
         Lcr::Data5 | Lcr::ParityOdd | Lcr::TwoStopBits,
         {110, 5, LineParity::Odd, 2, false}},
        {"mark parity", 6, Lcr::Data6 | Lcr::ParityMark, {19200, 6, LineParity::Mark, 1, false}},
        {"space parity", 3, Lcr::Data8 | Lcr::ParitySpace, {38400, 8, LineParity::Space, 1, false}},
        {"stick bit without enable is no parity",
         2,
         Lcr::Data8 | 0x20,
         {57600, 8, LineParity::None, 1, false}},
        {"break", 12, Lcr::Data8 | Lcr::Break, {9600, 8, LineParity::None, 1, true}},
        {"divisor 0 gives no speed", 0, Lcr::Data8, {0, 8, LineParity::None, 1, false}},
    };
    Uart& uart = Attach(UartChip::Uart16550A);
    for (const FramingRow& row : rows) {
        SCOPED_TRACE(row.label);
        Write(UartReg::Lcr, Lcr::DivisorLatch);
        // Low byte to DLL, high byte to DLM: 1047 splits as 17h and 04h.
        Write(UartReg::Dll, static_cast<uint8_t>(row.divisor & 0xFF));
        Write(UartReg::Dlm, static_cast<uint8_t>(row.divisor >> 8));
        Write(UartReg::Lcr, row.lcr);
        EXPECT_EQ(uart.GetLineSettings(), row.expected);
        EXPECT_EQ(Read(UartReg::Lcr), row.lcr);
    }
}

// Four sources are pending at once. IIR ranks them as line status (the overrun), received data,
// holding register empty, then modem status. Each one goes only by its own action: reading LSR,
// reading RBR, reading IIR while it reports THRE, and reading MSR.
TEST_F(UartModel, InterruptSourcesAreReportedInPriorityOrderAndClearedByTheirOwnAction) {
    Uart& uart = Attach(UartChip::Uart16450);
    ScopedFakeClock frozen; // nothing leaves the holding register by the passing of time
    // Ier::Mask enables all four sources, so the order seen below comes from priority alone.
    Write(UartReg::Ier, Ier::Mask);
    uart.SetModemInputs({true, false, false, false}); // DCD rises: modem status
    uart.ReceiveFromLine('A');                        // received data
    uart.ReceiveFromLine('B');                        // overrun: line status

    EXPECT_EQ(Read(UartReg::Iir), Iir::LineStatus);
    uint8_t lsr = Read(UartReg::Lsr);
    EXPECT_TRUE(lsr & Lsr::OverrunError);
    EXPECT_TRUE(lsr & Lsr::DataReady);
    EXPECT_EQ(Read(UartReg::Lsr) & Lsr::OverrunError, 0) << "reading LSR clears its errors";

    EXPECT_EQ(Read(UartReg::Iir), Iir::ReceivedData);
    EXPECT_EQ(Read(UartReg::Rbr), 'A') << "the held byte survives the overrun";

    EXPECT_EQ(Read(UartReg::Iir), Iir::TransmitterEmpty);
    EXPECT_EQ(Read(UartReg::Iir), Iir::ModemStatus) << "reading IIR cleared the THRE source";
    uint8_t msr = Read(UartReg::Msr);
    // DCD shows high with its delta bit set, because the input rose after attach and MSR has not
    // been read since.
    EXPECT_EQ(msr, Msr::Dcd | Msr::DeltaDcd);
    EXPECT_EQ(Read(UartReg::Iir), Iir::NoInterrupt);
}

struct EnableRow {
    const char* label;
    uint8_t ier;
    uint8_t expectedIir;
};

// In every row a CTS change and a received byte are pending, and the IER row decides which of them
// shows. Line status enabled alone shows nothing, because the byte came without an error. No row
// enables the transmitter, so THRE never shows.
TEST_F(UartModel, OnlyEnabledSourcesInterrupt) {
    const EnableRow rows[] = {
        {"nothing enabled", 0, Iir::NoInterrupt},
        {"modem status only", Ier::ModemStatus, Iir::ModemStatus},
        {"received data only", Ier::ReceivedData, Iir::ReceivedData},
        {"line status only", Ier::LineStatus, Iir::NoInterrupt},
        {"line status and data", Ier::LineStatus | Ier::ReceivedData, Iir::ReceivedData},
    };
    for (const EnableRow& row : rows) {
        SCOPED_TRACE(row.label);
        Uart& uart = Attach(UartChip::Uart16450);
        uart.SetModemInputs({false, true, false, false});
        uart.ReceiveFromLine('x');
        Write(UartReg::Ier, row.ier);
        EXPECT_EQ(uart.PeekIir(), row.expectedIir);
    }
}

// With OUT2 low, the chip's IIR reports the byte, but IrqLineHigh is false and the PIC's request
// bit 4 stays clear. Setting OUT2 raises both. Reading RBR removes the only pending source.
TEST_F(UartModel, Out2GatesTheInterruptLineToThePic) {
    Uart& uart = Attach(UartChip::Uart16550A);
    Write(UartReg::Ier, Ier::ReceivedData);
    uart.ReceiveFromLine('x');
    EXPECT_EQ(uart.PeekIir(), Iir::ReceivedData);
    EXPECT_FALSE(uart.IrqLineHigh()) << "OUT2 off: the interrupt stays inside the chip";
    EXPECT_EQ(PicRequests(PicController::Master) & (1 << Irq), 0);
    Write(UartReg::Mcr, Mcr::Out2);
    EXPECT_TRUE(uart.IrqLineHigh());
    EXPECT_NE(PicRequests(PicController::Master) & (1 << Irq), 0);
    Read(UartReg::Rbr);
    EXPECT_FALSE(uart.IrqLineHigh()) << "reading the byte drops the line";
}

struct ModemRow {
    const char* label;
    ModemInputs before;
    ModemInputs after;
    uint8_t expectedMsr;
};

// Each row attaches a fresh chip and applies the before inputs. Reading MSR then clears the deltas
// they caused, and only after that are the after inputs applied. In the rows, ModemInputs goes
// DCD, CTS, DSR, RI. A ring that starts sets no delta; only its end sets the trailing-edge bit.
TEST_F(UartModel, ModemStatusFollowsTheLineWithDeltaBits) {
    const ModemRow rows[] = {
        {"CTS rises", {}, {false, true, false, false}, Msr::Cts | Msr::DeltaCts},
        {"DSR rises", {}, {false, false, true, false}, Msr::Dsr | Msr::DeltaDsr},
        {"carrier rises", {}, {true, false, false, false}, Msr::Dcd | Msr::DeltaDcd},
        {"carrier drops", {true, false, false, false}, {}, Msr::DeltaDcd},
        {"ring starts: no delta", {}, {false, false, false, true}, Msr::Ri},
        {"ring ends: trailing edge", {false, false, false, true}, {}, Msr::TrailingEdgeRi},
        {"no change",
         {true, true, true, false},
         {true, true, true, false},
         Msr::Dcd | Msr::Cts | Msr::Dsr},
    };
    for (const ModemRow& row : rows) {
        SCOPED_TRACE(row.label);
        Uart& uart = Attach(UartChip::Uart16550A);
        uart.SetModemInputs(row.before);
        Read(UartReg::Msr); // clear what the first change set
        uart.SetModemInputs(row.after);
        EXPECT_EQ(Read(UartReg::Msr), row.expectedMsr);
        EXPECT_EQ(Read(UartReg::Msr) & Msr::DeltaBits, 0) << "reading MSR clears the deltas";
    }
}

// A parity or framing error sets its LSR bit once, and the first LSR read clears it. The byte
// itself stays in RBR.
TEST_F(UartModel, LineErrorsShowInLineStatusOnce) {
    struct Row {
        const char* label;
        LineByteError error;
        uint8_t bit;
    };
    const Row rows[] = {
        {"parity", LineByteError::Parity, Lsr::ParityError},
        {"framing", LineByteError::Framing, Lsr::FramingError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Uart& uart = Attach(UartChip::Uart16450);
        Write(UartReg::Ier, Ier::LineStatus);
        uart.ReceiveFromLine('e', row.error);
        EXPECT_EQ(uart.PeekIir(), Iir::LineStatus);
        EXPECT_EQ(Read(UartReg::Lsr) & Lsr::ErrorBits, row.bit);
        EXPECT_EQ(Read(UartReg::Lsr) & Lsr::ErrorBits, 0);
        EXPECT_EQ(Read(UartReg::Rbr), 'e') << "the byte is delivered all the same";
    }
    // A break arrives as a zero byte, with DataReady set alongside the break bit.
    Uart& uart = Attach(UartChip::Uart16450);
    uart.ReceiveBreak();
    EXPECT_EQ(Read(UartReg::Lsr) & (Lsr::BreakInterrupt | Lsr::DataReady),
              Lsr::BreakInterrupt | Lsr::DataReady);
    EXPECT_EQ(Read(UartReg::Rbr), 0);
}

// The loop fills the receiver until RoomToReceive says no, capped at 100 so that a receiver that
// never fills cannot loop forever. The 16550's FIFO counts as one byte here. One extra byte sets
// overrun and is dropped. Reading out then gives the first capacity letters, which for the 16550A
// with its FIFO on is 16, a to p.
TEST_F(UartModel, ReceiveCapacityIsOneByteUnlessThe16550AFifoIsOn) {
    struct Row {
        const char* label;
        UartChip chip;
        bool fifoOn;
        int capacity;
    };
    const Row rows[] = {
        {"16450", UartChip::Uart16450, false, 1},
        {"16550 with its FIFO switched on", UartChip::Uart16550, true, 1},
        {"16550A FIFO off", UartChip::Uart16550A, false, 1},
        {"16550A FIFO on", UartChip::Uart16550A, true, 16},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Uart& uart = Attach(row.chip);
        if (row.fifoOn) {
            Write(UartReg::Fcr, Fcr::Enable);
        }
        int stored = 0;
        while (uart.RoomToReceive() && stored < 100) {
            uart.ReceiveFromLine(static_cast<uint8_t>('a' + stored));
            ++stored;
        }
        EXPECT_EQ(stored, row.capacity);
        EXPECT_EQ(Read(UartReg::Lsr) & Lsr::OverrunError, 0);
        uart.ReceiveFromLine('!');
        EXPECT_NE(Read(UartReg::Lsr) & Lsr::OverrunError, 0) << "one more is an overrun";
        std::string read;
        while (Read(UartReg::Lsr) & Lsr::DataReady) {
            read += static_cast<char>(Read(UartReg::Rbr));
        }
        EXPECT_EQ(read, std::string("abcdefghijklmnop").substr(0, row.capacity))
            << "what was held comes out in order; the overrun byte is lost";
    }
}

// With trigger n, n - 1 bytes raise nothing. NoteLineIdle then makes IIR report received data with
// the time-out bit. The n-th byte reports received data at the trigger. For trigger 1 no bytes sit
// below the trigger, so the idle step is skipped. Masking with ~FifoBits compares the
// identification alone.
TEST_F(UartModel, FifoTriggerLevelAndCharacterTimeout) {
    struct Row {
        const char* label;
        uint8_t fcr;
        int trigger;
    };
    const Row rows[] = {
        {"trigger 1", Fcr::Enable | Fcr::Trigger1, 1},
        {"trigger 4", Fcr::Enable | Fcr::Trigger4, 4},
        {"trigger 8", Fcr::Enable | Fcr::Trigger8, 8},
        {"trigger 14", Fcr::Enable | Fcr::Trigger14, 14},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Uart& uart = Attach(UartChip::Uart16550A);
        Write(UartReg::Fcr, row.fcr);
        Write(UartReg::Ier, Ier::ReceivedData);
        for (int n = 1; n < row.trigger; ++n) {
            uart.ReceiveFromLine('x');
        }
        EXPECT_EQ(uart.PeekIir() & ~Iir::FifoBits, Iir::NoInterrupt) << "below the trigger";
        if (row.trigger > 1) {
            uart.NoteLineIdle();
            EXPECT_EQ(uart.PeekIir() & ~Iir::FifoBits, Iir::ReceivedData | Iir::Timeout)
                << "a quiet line reports what is left";
        }
        uart.ReceiveFromLine('y');
        EXPECT_EQ(uart.PeekIir(), Iir::FifoEnabled | Iir::ReceivedData);
        // ClearReceive is written along with Enable, so the FIFO is emptied while staying on.
        Write(UartReg::Fcr, Fcr::Enable | Fcr::ClearReceive);
        EXPECT_EQ(Read(UartReg::Lsr) & Lsr::DataReady, 0) << "clearing empties the FIFO";
    }
}

// Capacity 2 lets two bytes wait on the wire. With the clock frozen, only TakeTransmitted makes
// room again. 'a' moves to the wire at once and raises THRE. 'b' fills the wire, and 'c' stays in
// the holding register. Taking two bytes moves 'c' out, which empties the holding register and
// makes THRE pending again.
TEST_F(UartModel, HoldingRegisterEmptyInterruptAndTheWire) {
    Uart& uart = Attach(UartChip::Uart16550A);
    ScopedFakeClock frozen; // nothing leaves the holding register by the passing of time
    uart.SetTransmitLineCapacity(2);
    Write(UartReg::Mcr, Mcr::Out2);
    // IER is still 0, so the empty holding register raises nothing yet.
    EXPECT_EQ(uart.PeekIir(), Iir::NoInterrupt);
    Write(UartReg::Ier, Ier::TransmitterEmpty);
    EXPECT_EQ(Read(UartReg::Iir), Iir::TransmitterEmpty) << "enabling it while empty raises it";
    EXPECT_EQ(Read(UartReg::Iir), Iir::NoInterrupt) << "and reading IIR clears it";

    Write(UartReg::Thr, 'a');
    EXPECT_EQ(Read(UartReg::Iir), Iir::TransmitterEmpty) << "the byte left for the wire";
    Write(UartReg::Thr, 'b');
    Write(UartReg::Thr, 'c');
    EXPECT_EQ(Read(UartReg::Lsr) & (Lsr::HoldingEmpty | Lsr::TransmitterEmpty), 0)
        << "wire full: 'c' waits in the holding register";
    EXPECT_EQ(uart.PeekIir(), Iir::NoInterrupt);

    uint8_t taken[8] = {};
    ASSERT_EQ(uart.TakeTransmitted(taken, sizeof taken), 2u);
    EXPECT_EQ(std::string(taken, taken + 2), "ab");
    EXPECT_NE(Read(UartReg::Lsr) & Lsr::HoldingEmpty, 0);
    EXPECT_EQ(uart.PeekIir(), Iir::TransmitterEmpty);
    ASSERT_EQ(uart.TakeTransmitted(taken, sizeof taken), 1u);
    EXPECT_EQ(taken[0], 'c');
}

// No fake clock is used here, so real time passes while LSR is polled. At 115200 bps a character
// takes under 100 microseconds. With capacity 1 and nothing taken, '2' still leaves the holding
// register within the poll limit of ten million reads, and both bytes then wait on the wire.
TEST_F(UartModel, AStalledWireStillShiftsOneCharacterPerCharacterTime) {
    Uart& uart = Attach(UartChip::Uart16450);
    // 115200 bps: one character is under 100 microseconds.
    Write(UartReg::Lcr, Lcr::DivisorLatch);
    Write(UartReg::Dll, 1);
    Write(UartReg::Dlm, 0);
    Write(UartReg::Lcr, Lcr::Data8);
    uart.SetTransmitLineCapacity(1);
    Write(UartReg::Thr, '1');
    Write(UartReg::Thr, '2');
    // A program waiting for the holding register is not held up by a far end that reads
    // nothing; the byte waits on the wire instead.
    int polls = 0;
    while (!(Read(UartReg::Lsr) & Lsr::HoldingEmpty) && polls < 10000000) {
        ++polls;
    }
    EXPECT_NE(Read(UartReg::Lsr) & Lsr::HoldingEmpty, 0);
    uint8_t taken[4] = {};
    ASSERT_EQ(uart.TakeTransmitted(taken, sizeof taken), 2u);
    EXPECT_EQ(std::string(taken, taken + 2), "12");
}

// The clock moves only by AdvanceMicros. Divisor 96 gives 115200 / 96 = 1200 bps. 7E2 sends start,
// 7 data, parity and 2 stop bits, which is 11 bits, and 11 / 1200 s is 9166.7 microseconds. So
// 9100 is short, 9200 completes one character, and a further 9200 reaches 18400, past two
// characters at 18334.
TEST_F(UartModel, TheTransmitterKeepsTimeOnTheMachinesClock) {
    ScopedFakeClock clock;
    Uart& uart = Attach(UartChip::Uart16450);
    // 1200 bps 7E2: 11 bits, 9167 microseconds a character.
    Write(UartReg::Lcr, Lcr::DivisorLatch);
    Write(UartReg::Dll, 96);
    Write(UartReg::Dlm, 0);
    Write(UartReg::Lcr, Lcr::Data7 | Lcr::ParityEven | Lcr::TwoStopBits);
    uart.SetTransmitLineCapacity(1);
    constexpr uint8_t Empty = Lsr::HoldingEmpty | Lsr::TransmitterEmpty;
    Write(UartReg::Thr, '1');
    // '1' moved straight into the shift register, so the holding register reads empty while the
    // transmitter does not.
    EXPECT_EQ(Read(UartReg::Lsr) & Empty, Lsr::HoldingEmpty) << "'1' is being shifted out";
    Write(UartReg::Thr, '2');
    EXPECT_EQ(Read(UartReg::Lsr) & Empty, 0) << "the wire is full: '2' waits";
    clock->AdvanceMicros(9100);
    EXPECT_EQ(Read(UartReg::Lsr) & Empty, 0) << "not yet a character time";
    clock->AdvanceMicros(100);
    EXPECT_EQ(Read(UartReg::Lsr) & Empty, Lsr::HoldingEmpty) << "'2' shifted after one";
    clock->AdvanceMicros(9200);
    EXPECT_EQ(Read(UartReg::Lsr) & Empty, Empty) << "and out after another";
    uint8_t taken[4] = {};
    ASSERT_EQ(uart.TakeTransmitted(taken, sizeof taken), 2u);
    EXPECT_EQ(std::string(taken, taken + 2), "12");
}

// In loopback the MCR outputs feed MSR's inputs: RTS with OUT1 comes back as CTS with RI. The real
// pins read inactive, and a byte written to THR lands in the receiver instead of waiting for the
// wire. Masking with F0h keeps MSR's level bits and drops the deltas.
TEST_F(UartModel, LoopbackTurnsTheOutputsBackIn) {
    Uart& uart = Attach(UartChip::Uart16550A);
    uart.SetModemInputs({true, true, true, false});
    // Clears the deltas left by the inputs just set, so only loopback's own changes follow.
    Read(UartReg::Msr);
    Write(UartReg::Mcr, Mcr::Loopback | Mcr::Rts | Mcr::Out1);
    EXPECT_EQ(Read(UartReg::Msr) & 0xF0, Msr::Cts | Msr::Ri);
    EXPECT_EQ(uart.GetModemOutputs(), ModemOutputs{}) << "the pins stay inactive in loopback";
    Write(UartReg::Thr, 'L');
    EXPECT_EQ(uart.TransmittedWaiting(), 0u);
    EXPECT_NE(Read(UartReg::Lsr) & Lsr::DataReady, 0);
    EXPECT_EQ(Read(UartReg::Rbr), 'L');
    // Leaving loopback restores the outside inputs set earlier (DCD, CTS and DSR), and the pins
    // now show DTR alone.
    Write(UartReg::Mcr, Mcr::Dtr);
    EXPECT_EQ(Read(UartReg::Msr) & 0xF0, Msr::Cts | Msr::Dsr | Msr::Dcd)
        << "leaving loopback puts the line's inputs back";
    EXPECT_EQ(uart.GetModemOutputs(), (ModemOutputs{true, false}));
}

} // namespace
