// The UART driver against the UART model, the PICs and the vector table of the machine.
#include <gtest/gtest.h>

#include <string>

#include "comm/CommPort.h"
#include "comm/PortMemory.h"
#include "comm/UartDevice.h"
#include "comm/UartPort.h"
#include "platform/bios/Bios.h"
#include "platform/clock/Clock.h"
#include "platform/cpu/Cpu.h"
#include "platform/cpu/Io.h"
#include "platform/cpu/Pic.h"
#include "platform/uart/UartRegisters.h"
#include "tests/support/TestLine.h"

namespace {

// XON is the ASCII DC1 control code; the flow tests expect it on the line exactly once each time
// the receive count falls below the low mark.
constexpr uint8_t Xon = 0x11;
// XOFF is the ASCII DC3 control code; the port both sends it when input piles up and obeys it when
// it arrives.
constexpr uint8_t Xoff = 0x13;

// A byte pattern with no flow-control characters in it.
std::string Pattern(size_t length, size_t offset = 0) {
    // Each byte is '0' plus a value taken modulo 64, so the bytes run from 0x30 to 0x6F and never
    // hit 0x11 or 0x13. Without this, the driver's XON/XOFF handling would swallow some of the fed
    // bytes and the counts would be off.
    std::string bytes;
    for (size_t i = 0; i < length; ++i) {
        // The offset carries the sequence on, so Pattern(20, 3600) picks up exactly where
        // Pattern(3600) left off.
        bytes.push_back(static_cast<char>('0' + (offset + i) % 64));
    }
    return bytes;
}

// Reads and discards bytes until at most `waiting` remain. If the count is already at or below
// `waiting`, it reads nothing. The read status is ignored; only the side effects on flow control
// matter to the callers.
void ReadUntilWaiting(CommPort& port, uint16_t waiting) {
    uint8_t ch = 0;
    while (port.InputCount() > waiting) {
        port.ReadChar(ch);
    }
}

TEST(UartPortOpen, BaudRangeAndDivisors) {
    struct Row {
        const char* label;
        int32_t baud;
        uint16_t status;
        uint16_t divisor;
    };
    // Valid rows expect a divisor of 115200 / baud, rounded down. For example, 9600 gives 12, and
    // 110 gives 1047 (115200 / 110 = 1047.27). The two out-of-range rows expect the refusal status
    // and no divisor at all.
    const Row rows[] = {
        {"below 110", 100, 18903, 0}, {"above 115200", 115201, 18903, 0},
        {"110", 110, 0, 1047},        {"2400", 2400, 0, 48},
        {"9600", 9600, 0, 12},        {"19200", 19200, 0, 6},
        {"38400", 38400, 0, 3},       {"57600", 57600, 0, 2},
        {"115200", 115200, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TestLine line;
        // These snapshots of memory, divisor, IRQ 4 vector (0x0C on the master PIC) and master
        // mask let a refused open be checked for touching nothing.
        const long heldBefore = HeldMemBlocks();
        const uint16_t divisorBefore = line.Model().Divisor();
        const InterruptHandler vectorBefore = GetInterruptVector(0x0C);
        const uint8_t maskBefore = PicMask(PicController::Master);
        std::unique_ptr<UartPort> port = line.Open(row.baud);
        EXPECT_EQ(CommStatus, row.status);
        if (row.status != 0) {
            EXPECT_EQ(port, nullptr);
            EXPECT_EQ(HeldMemBlocks(), heldBefore);
            // A refused open must leave the first port slot free and the first handler unclaimed,
            // just as if Open had never been called.
            EXPECT_EQ(FindFreePortSlot(), 1);
            EXPECT_FALSE(UartDriver().HandlerInUse[0]);
            EXPECT_EQ(line.Model().Divisor(), divisorBefore);
            EXPECT_EQ(GetInterruptVector(0x0C), vectorBefore);
            EXPECT_EQ(PicMask(PicController::Master), maskBefore);
            continue;
        }
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(line.Model().Divisor(), row.divisor);
        EXPECT_EQ(port->Record()->baud, row.baud);
        // The line's rate is derived back from the divisor with integer division. For the 110 row,
        // 115200 / 1047 is 110 with remainder 30, so 110 comes back as asked.
        EXPECT_EQ(line.GetSettings().bitsPerSecond, 115200u / row.divisor);
    }
}

TEST(UartPortOpen, RefusalsLeaveNothingAllocated) {
    struct Row {
        const char* label;
        uint16_t ringSize;
        // FailMemAfter(n) lets n allocations succeed and fails the next one. The three "no memory"
        // rows therefore hit the record, the receive ring and the transmit ring in that order.
        int allocationsBeforeFailure; // -1: none fails
        uint16_t status;
    };
    // Ring sizes 10 and 65521 are the accepted bounds. One byte either side (9 and 65522) is
    // refused before anything is allocated.
    const Row rows[] = {
        {"ring of 9 bytes", 9, -1, 8901},
        {"ring of 65522 bytes", 65522, -1, 8901},
        {"no memory for the record", 4096, 0, 8},
        {"no memory for the receive ring", 4096, 1, 8},
        {"no memory for the transmit ring", 4096, 2, 8},
        {"smallest ring", 10, -1, 0},
        {"largest ring", 65521, -1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TestLine line;
        const long heldBefore = HeldMemBlocks();
        FailMemAfter(row.allocationsBeforeFailure);
        std::unique_ptr<UartPort> port = line.Open(9600, 0x50, row.ringSize);
        // Allocation failure is switched off again before the checks, so closing the port and
        // tearing down the line can allocate normally.
        FailMemAfter(-1);
        EXPECT_EQ(CommStatus, row.status);
        // Only a zero status may come with a port, and every refusal must come with none.
        EXPECT_EQ(port != nullptr, row.status == 0);
        if (row.status != 0) {
            EXPECT_EQ(HeldMemBlocks(), heldBefore);
            EXPECT_EQ(FindFreePortSlot(), 1);
        }
        // Closing a port that did open must give back every block it took. For refused rows the
        // pointer is null, and reset does nothing.
        port.reset();
        EXPECT_EQ(HeldMemBlocks(), heldBefore);
    }
}

TEST(UartPortOpen, FifthPortFindsNoEntryPoint) {
    TestLine line;
    const long heldBefore = HeldMemBlocks();
    // Every entry point is taken in turn. Each port gets handler number and table slot i + 1, so
    // both counts start at 1.
    std::unique_ptr<UartPort> ports[UartEntryPoints];
    for (int i = 0; i < UartEntryPoints; ++i) {
        ports[i] = line.Open();
        ASSERT_NE(ports[i], nullptr);
        EXPECT_EQ(ports[i]->Record()->handlerNumber, i + 1);
        EXPECT_EQ(ports[i]->Record()->tableSlot, i + 1);
    }
    const long heldWithFour = HeldMemBlocks();
    std::unique_ptr<UartPort> fifth = line.Open();
    // Once all entry points are in use, the next open fails with its own status and allocates
    // nothing. HeldMemBlocks must still match the four-port figure.
    EXPECT_EQ(fifth, nullptr);
    EXPECT_EQ(CommStatus, 2900);
    EXPECT_EQ(HeldMemBlocks(), heldWithFour);
    // Ports are closed newest first. After the last close, the first handler must be free again
    // and all memory returned.
    for (int i = UartEntryPoints - 1; i >= 0; --i) {
        ports[i].reset();
    }
    EXPECT_EQ(HeldMemBlocks(), heldBefore);
    EXPECT_FALSE(UartDriver().HandlerInUse[0]);
}

TEST(UartPortOpen, RaisesOrLowersTheLinesAsAsked) {
    struct Row {
        const char* label;
        uint16_t options;
        bool raised;
    };
    const Row rows[] = {
        {"options 50 raise DTR and RTS", 0x50, true},
        {"options 10 lower them", 0x10, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TestLine line;
        std::unique_ptr<UartPort> port = line.Open(9600, row.options);
        ASSERT_NE(port, nullptr);
        const ModemOutputs outputs = line.GetModemOutputs();
        EXPECT_EQ(outputs.dataTerminalReady, row.raised);
        EXPECT_EQ(outputs.requestToSend, row.raised);
        // OUT2 is set whatever the options say; on a PC it gates the UART's interrupt line onto
        // the PIC, so without it no receive interrupt would arrive.
        EXPECT_EQ(line.Model().PeekMcr() & Mcr::Out2, Mcr::Out2);
        // The interrupt-enable register is expected to hold the same value in both rows, so
        // raising or lowering DTR/RTS does not change which UART interrupts are on.
        EXPECT_EQ(line.Model().PeekIer(), 0x0D);
        EXPECT_EQ(port->Record()->portOptions, row.options);
    }
}

TEST(UartPortInterrupts, Irq9GoesThroughTheSlaveController) {
    TestLine line(UartChip::Uart16550A, 0x3F8, 9);
    SetUartTableEntry(0, 0x3F8, 9, 9 + 104);
    std::unique_ptr<UartPort> port = line.Open();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->Record()->vector, 0x71);
    EXPECT_EQ(GetInterruptVector(0x71), UartEntryPoint(port->Record()->handlerNumber));
    // The driver marks the port as sitting on the slave PIC. That flag is what makes the handler
    // acknowledge both controllers.
    EXPECT_NE(port->Record()->portOptions & OptSlavePic, 0);
    // Opening must unmask bit 1 on the slave (IRQ 9) and bit 2 on the master, the cascade input
    // the slave reaches the CPU through.
    EXPECT_EQ(PicMask(PicController::Slave) & 0x02, 0);
    EXPECT_EQ(PicMask(PicController::Master) & 0x04, 0);

    const uint32_t slaveEois = PicEoiCount(PicController::Slave);
    const uint32_t masterEois = PicEoiCount(PicController::Master);
    ASSERT_EQ(line.Feed("A"), 1u);
    line.Pump();
    uint8_t ch = 0;
    port->ReadChar(ch);
    EXPECT_EQ(CommStatus, 0);
    EXPECT_EQ(ch, 'A');
    // One received byte must produce an end-of-interrupt on both PICs. An IRQ from the slave stays
    // blocked on the master until both are acknowledged.
    EXPECT_GT(PicEoiCount(PicController::Slave), slaveEois);
    EXPECT_GT(PicEoiCount(PicController::Master), masterEois);

    port.reset();
    // Closing masks IRQ 9 on the slave again and takes the driver's entry point off vector 0x71.
    EXPECT_NE(PicMask(PicController::Slave) & 0x02, 0);
    EXPECT_NE(GetInterruptVector(0x71), UartEntryPoint(1));
}

int g_previousHandlerCalls = 0;
// Plays an earlier owner of IRQ 4 and acknowledges the master PIC itself, as a real handler would.
// With this, the chained row also ends with exactly one end-of-interrupt.
void CountingHandler() {
    ++g_previousHandlerCalls;
    OutPort(PicMasterCommandPort, PicNonSpecificEoi);
}

TEST(UartPortInterrupts, InterruptForAnotherDeviceIsChainedOnlyWhenAsked) {
    struct Row {
        const char* label;
        uint16_t options;
        int chained;
    };
    const Row rows[] = {
        {"chain option clear: acknowledged and ignored", 0x50, 0},
        {"chain option set: passed to the previous handler", 0x50 | OptChainInterrupt, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TestLine line;
        SetInterruptVector(0x0C, &CountingHandler);
        std::unique_ptr<UartPort> port = line.Open(9600, row.options);
        ASSERT_NE(port, nullptr);
        // Pump drains whatever the open left pending, so the IIR check below finds this UART idle.
        line.Pump();
        g_previousHandlerCalls = 0;
        const uint32_t eois = PicEoiCount(PicController::Master);
        // Nothing is pending at this UART: the interrupt came from another card on IRQ 4.
        ASSERT_NE(line.Model().PeekIir() & Iir::NoInterrupt, 0);
        // This calls whatever now sits on vector 0x0C, the driver's entry point, as if IRQ 4 fired
        // for another card sharing the line.
        GetInterruptVector(0x0C)();
        EXPECT_EQ(g_previousHandlerCalls, row.chained);
        // Exactly one end-of-interrupt is wanted in both rows. Without chaining, the driver sends
        // it; with chaining, the previous handler does, so the driver must not send a second one.
        EXPECT_EQ(PicEoiCount(PicController::Master), eois + 1);
        port.reset();
        EXPECT_EQ(GetInterruptVector(0x0C), &CountingHandler);
    }
}

TEST(UartPortClassify, EveryChipClass) {
    struct Row {
        const char* label;
        UartChip chip;
        UartClass uartClass;
        int classNumber;
        const char* name;
    };
    const Row rows[] = {
        {"no scratch register", UartChip::Uart8250B, UartClass::Uart8250B, 1, "8250B"},
        {"scratch, no FIFO", UartChip::Uart16450, UartClass::Uart16450, 2, "8250A/16450"},
        {"FIFO bits read 10", UartChip::Uart16550, UartClass::Uart16550, 3, "16550"},
        {"FIFO bits read 11", UartChip::Uart16550A, UartClass::Uart16550A, 4, "16550A"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TestLine line(row.chip);
        // Classification is expected to agree with and without the extra probe for every chip the
        // model offers.
        EXPECT_EQ(ClassifyUart(0x3F8, ProbeUart::No), row.uartClass);
        EXPECT_EQ(ClassifyUart(0x3F8, ProbeUart::Yes), row.uartClass);
        // The enum values are pinned, with None as 0 and the four chip classes as 1 to 4, so code
        // that stores the class as a number keeps working.
        EXPECT_EQ(static_cast<int>(row.uartClass), row.classNumber);
        EXPECT_STREQ(UartClassName(row.uartClass), row.name);
        // Classification leaves the FIFOs as it found them (off).
        EXPECT_FALSE(line.Model().FifoEnabled());
        // A session or the transfer tool then turns them on where the class says there are any.
        EnableUartFifoIfPresent(0x3F8, 8);
        const bool hasFifo = row.uartClass == UartClass::Uart16550 ||
                             row.uartClass == UartClass::Uart16550A;
        EXPECT_EQ(line.Model().FifoEnabled(), hasFifo);
    }
    // The default line puts its UART at 0x3F8, so nothing answers at 0x2F8 and the result is None.
    TestLine line;
    EXPECT_EQ(ClassifyUart(0x2F8, ProbeUart::Yes), UartClass::None);
    EXPECT_EQ(static_cast<int>(UartClass::None), 0);
    EXPECT_STREQ(UartClassName(UartClass::None), "No UART");
}

TEST(UartPortFifo, TriggerLevelsAndRestore) {
    struct Row {
        const char* label;
        uint8_t level;
        uint8_t fcrTrigger;
    };
    const Row rows[] = {
        {"below 4", 1, Fcr::Trigger1},
        {"4 to 7", 4, Fcr::Trigger4},
        {"8 to 13", 8, Fcr::Trigger8},
        {"14 and up", 14, Fcr::Trigger14},
    };
    TestLine line;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Each level is mapped to the nearest lower trigger the FCR offers, following the row
        // labels: 1 to Trigger1, 4 to 7 to Trigger4, 8 to 13 to Trigger8, and 14 and up to
        // Trigger14.
        SetUartFifo(0x3F8, FifoSetting::Enable, row.level);
        EXPECT_TRUE(line.Model().FifoEnabled());
        // The FIFO-enabled bits in the IIR are what classification reads, so enabling must show up
        // there as well as in the model's flag.
        EXPECT_EQ(line.Model().PeekIir() & Iir::FifoBits, Iir::FifoEnabled);
        SetUartFifo(0x3F8, FifoSetting::Disable, 0);
        EXPECT_FALSE(line.Model().FifoEnabled());
    }
    // A UART handed over with its FIFO on gets it back on at close.
    SetUartFifo(0x3F8, FifoSetting::Enable, 14);
    std::unique_ptr<UartPort> port = line.Open();
    ASSERT_NE(port, nullptr);
    SetUartFifo(0x3F8, FifoSetting::Disable, 0);
    port.reset();
    // Close restores the FIFO state found at open, not the state just before close. Turning it off
    // mid-session is therefore undone.
    EXPECT_TRUE(line.Model().FifoEnabled());
}

TEST(UartPortClose, OptionsDecideWhatIsPutBack) {
    struct Row {
        const char* label;
        uint16_t options;
        bool restored;
        uint8_t mcrAfter;
    };
    const Row rows[] = {
        {"restore on close", 0x50, true, 0xFF},
        {"no restore: OUT2 cleared, lines left", 0x40, false, Mcr::Dtr | Mcr::Rts},
        {"no restore, drop lines", 0x60, false, 0x00},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TestLine line;
        // The MCR and divisor are captured before open. Only a restoring close must bring them
        // back exactly; the vector and mask checks apply to every row.
        const uint8_t mcrBefore = line.Model().PeekMcr();
        const uint16_t divisorBefore = line.Model().Divisor();
        const InterruptHandler vectorBefore = GetInterruptVector(0x0C);
        std::unique_ptr<UartPort> port = line.Open(2400, row.options);
        ASSERT_NE(port, nullptr);
        port.reset();
        EXPECT_EQ(CommStatus, 0);
        EXPECT_EQ(GetInterruptVector(0x0C), vectorBefore);
        // IRQ 4 (master mask bit 4) is masked again whatever the options, so a closed port never
        // leaves its interrupt live.
        EXPECT_NE(PicMask(PicController::Master) & 0x10, 0);
        if (row.restored) {
            EXPECT_EQ(line.Model().PeekMcr(), mcrBefore);
            EXPECT_EQ(line.Model().Divisor(), divisorBefore);
        } else {
            EXPECT_EQ(line.Model().PeekMcr(), row.mcrAfter);
            // Without restore, the divisor keeps the session's rate: 115200 / 2400 = 48.
            EXPECT_EQ(line.Model().Divisor(), 48);
        }
    }
}

TEST(UartPortLine, FramingReachesTheLineAndReadsBack) {
    struct Row {
        const char* label;
        uint8_t parity;
        uint8_t dataBits;
        uint8_t stopBits;
        uint8_t lcr;
        LineParity lineParity;
    };
    // The LCR values follow the standard 8250 bit layout. Taking 7E1 as an example: word-length
    // code 0x02, parity enable 0x08 and even parity 0x10 add up to 0x1A. Stop bits add 0x04 and
    // stick parity adds 0x20.
    const Row rows[] = {
        {"8N1", ParityNone, 8, 1, 0x03, LineParity::None},
        {"7E1", ParityEven, 7, 1, 0x1A, LineParity::Even},
        {"7O2", ParityOdd, 7, 2, 0x0E, LineParity::Odd},
        {"8M1", ParityMark, 8, 1, 0x2B, LineParity::Mark},
        {"6S2", ParitySpace, 6, 2, 0x3D, LineParity::Space},
        {"5N1", ParityNone, 5, 1, 0x00, LineParity::None},
    };
    TestLine line;
    std::unique_ptr<UartPort> port = line.Open(19200);
    ASSERT_NE(port, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A baud of 0 keeps the current rate. That is why bitsPerSecond still reads 19200 after
        // each row.
        port->SetLineParams(0, row.parity, row.dataBits, row.stopBits);
        EXPECT_EQ(CommStatus, 0);
        EXPECT_EQ(line.Model().PeekLcr(), row.lcr);
        const LineSettings settings = line.GetSettings();
        EXPECT_EQ(settings.bitsPerSecond, 19200u);
        EXPECT_EQ(settings.dataBits, row.dataBits);
        EXPECT_EQ(settings.stopBits, row.stopBits);
        EXPECT_EQ(settings.parity, row.lineParity);
        int32_t baud = 0;
        // The starting values 9 and 0 are outside what GetLineParams writes, so a field it fails
        // to fill would show.
        uint8_t parity = 9;
        uint8_t dataBits = 0;
        uint8_t stopBits = 0;
        // The record's baud is spoiled to 1 so that getting 19200 back proves the Hardware source
        // reads the divisor from the chip rather than the record.
        port->Record()->baud = 1;
        port->GetLineParams(baud, parity, dataBits, stopBits, LineParamsSource::Hardware);
        EXPECT_EQ(baud, 19200);
        EXPECT_EQ(parity, row.parity);
        EXPECT_EQ(dataBits, row.dataBits);
        EXPECT_EQ(stopBits, row.stopBits);
    }
    // Out-of-range framing and baud change nothing.
    port->SetLineParams(0, 5, 8, 1);
    EXPECT_EQ(CommStatus, 18904);
    port->SetLineParams(300, ParityNone, 9, 1);
    EXPECT_EQ(CommStatus, 18904);
    port->SetLineParams(115201, ParityNone, 8, 1);
    EXPECT_EQ(CommStatus, 18903);
    EXPECT_EQ(line.Model().Divisor(), 6);
    EXPECT_EQ(line.Model().PeekLcr(), 0x00);
    // Parity bits another program left without the enable bit mean no parity.
    OutPort(0x3F8 + UartReg::Lcr, Lcr::Data8 | (Lcr::ParitySpace & ~Lcr::ParityEnable));
    int32_t baud = 0;
    uint8_t parity = 9;
    uint8_t dataBits = 0;
    uint8_t stopBits = 0;
    port->GetLineParams(baud, parity, dataBits, stopBits, LineParamsSource::Hardware);
    EXPECT_EQ(parity, ParityNone);
    EXPECT_EQ(dataBits, 8);
}

TEST(UartPortFlow, XoffOnceAt3600WaitingAndXonOnceAt399) {
    TestLine line;
    std::unique_ptr<UartPort> port = line.Open();
    ASSERT_NE(port, nullptr);
    // The thresholds are 3600 and 400. Reaching 3600 waiting bytes is not enough; XOFF goes out
    // only once the count passes 3600.
    port->EnableXonXoff(3600, 400);
    ASSERT_EQ(line.Feed(Pattern(3600)), 3600u);
    line.Pump();
    EXPECT_EQ(port->InputCount(), 3600);
    EXPECT_EQ(line.TakeSent(), "");
    ASSERT_EQ(line.Feed(Pattern(20, 3600)), 20u);
    line.Pump();
    EXPECT_EQ(port->InputCount(), 3620);
    // The twenty extra bytes produce one XOFF, not one per byte. State 3 is what follows an XOFF
    // sent by the port.
    EXPECT_EQ(line.TakeSent(), std::string(1, Xoff));
    EXPECT_EQ(port->XonXoffState(), 3);

    // At 400 waiting nothing is sent. XON goes out only when the count drops below 400, at 399,
    // and reading down to empty sends nothing more.
    ReadUntilWaiting(*port, 400);
    EXPECT_EQ(line.TakeSent(), "");
    ReadUntilWaiting(*port, 399);
    EXPECT_EQ(line.TakeSent(), std::string(1, Xon));
    EXPECT_EQ(port->XonXoffState(), 1);
    ReadUntilWaiting(*port, 0);
    EXPECT_EQ(line.TakeSent(), "");
}

TEST(UartPortFlow, ReceivedXoffHoldsTransmissionUntilXon) {
    TestLine line;
    std::unique_ptr<UartPort> port = line.Open();
    ASSERT_NE(port, nullptr);
    port->EnableXonXoff(3600, 400);
    port->WriteString("HELLO WORLD");
    ASSERT_EQ(CommStatus, 0);
    // The first byte is already in flight when XOFF arrives.
    ASSERT_EQ(line.Feed(std::string(1, Xoff)), 1u);
    // The first byte is already out when XOFF arrives, so "H" leaves and ten bytes stay in the
    // transmit ring. State 2 is what follows a received XOFF.
    EXPECT_EQ(line.TakeSent(), "H");
    EXPECT_EQ(port->XonXoffState(), 2);
    EXPECT_EQ(port->Record()->transmitHeld, TransmitHold::Xoff);
    EXPECT_EQ(port->OutputCount(), 10);
    // XON restarts transmission from the handler alone.
    ASSERT_EQ(line.Feed(std::string(1, Xon)), 1u);
    // The receive handler restarts transmission on XON with no call from the main line. The XON
    // itself is consumed and not counted as input.
    EXPECT_EQ(line.TakeSent(), "ELLO WORLD");
    EXPECT_EQ(port->OutputCount(), 0);
    EXPECT_EQ(port->InputCount(), 0);
    EXPECT_EQ(port->XonXoffState(), 1);

    // ReleaseXoff is the main line's way out of a hold.
    ASSERT_EQ(line.Feed(std::string(1, Xoff)), 1u);
    line.Pump();
    // Under a received XOFF, new writes only queue. ReleaseXoff lifts the hold from the main line
    // and sends them.
    port->WriteString("AB");
    EXPECT_EQ(line.TakeSent(), "");
    port->ReleaseXoff();
    EXPECT_EQ(line.TakeSent(), "AB");
}

TEST(UartPortFlow, RtsDropsAtThe3801stByteAndRisesBelow200) {
    TestLine line;
    std::unique_ptr<UartPort> port = line.Open();
    ASSERT_NE(port, nullptr);
    port->EnableHandshake(3800, 200, HandshakeRts);
    ASSERT_EQ(line.Feed(Pattern(3800)), 3800u);
    EXPECT_TRUE(line.GetModemOutputs().requestToSend);
    // RTS drops on the 3801st byte, one past the 3800 mark. The byte is still stored, and state 3
    // records the lowered RTS.
    ASSERT_EQ(line.Feed(Pattern(1)), 1u);
    EXPECT_FALSE(line.GetModemOutputs().requestToSend);
    EXPECT_EQ(port->InputCount(), 3801);
    EXPECT_EQ(port->HandshakeState(), 3);
    EXPECT_TRUE(line.GetModemOutputs().dataTerminalReady);

    // At 200 waiting RTS stays down. It rises at 199 and the state returns to 1.
    ReadUntilWaiting(*port, 200);
    EXPECT_FALSE(line.GetModemOutputs().requestToSend);
    ReadUntilWaiting(*port, 199);
    EXPECT_TRUE(line.GetModemOutputs().requestToSend);
    EXPECT_EQ(port->HandshakeState(), 1);
}

TEST(UartPortFlow, CtsHoldsTransmissionAndItsReturnResumesIt) {
    TestLine line;
    std::unique_ptr<UartPort> port = line.Open();
    ASSERT_NE(port, nullptr);
    // CTS is low before handshaking starts, and Pump lets the driver see that modem status first.
    line.SetModemInputs({.carrier = true, .clearToSend = false, .dataSetReady = true});
    line.Pump();
    port->EnableHandshake(3800, 200, HandshakeCts | HandshakeRts);
    // With HandshakeCts, nothing leaves while CTS is low, and state 2 marks the hold. Raising CTS
    // sends the queued bytes without any further call to the port.
    port->WriteString("DATA");
    EXPECT_EQ(line.TakeSent(), "");
    EXPECT_EQ(port->HandshakeState(), 2);
    line.SetModemInputs({.carrier = true, .clearToSend = true, .dataSetReady = true});
    EXPECT_EQ(line.TakeSent(), "DATA");
    EXPECT_EQ(port->HandshakeState(), 1);
}

TEST(UartPortFlow, DiscardInputReleasesFlowControl) {
    TestLine line;
    std::unique_ptr<UartPort> port = line.Open();
    ASSERT_NE(port, nullptr);
    port->EnableXonXoff(3600, 400);
    port->EnableHandshake(3800, 200, HandshakeRts);
    // 3900 bytes passes both the XOFF mark (3600) and the RTS mark (3800), so both controls
    // engage.
    ASSERT_EQ(line.Feed(Pattern(3900)), 3900u);
    EXPECT_EQ(line.TakeSent(), std::string(1, Xoff));
    EXPECT_FALSE(line.GetModemOutputs().requestToSend);
    // Discarding empties the ring below both low marks at once. It must therefore send XON and
    // raise RTS itself, because no later read will do it.
    port->DiscardInput();
    EXPECT_EQ(port->InputCount(), 0);
    EXPECT_EQ(line.TakeSent(), std::string(1, Xon));
    EXPECT_TRUE(line.GetModemOutputs().requestToSend);
    EXPECT_EQ(port->XonXoffState(), 1);
    EXPECT_EQ(port->HandshakeState(), 1);
}

TEST(UartPortReceive, FullRingDropsTheNewestByteAndReportsItOnce) {
    TestLine line;
    std::unique_ptr<UartPort> port = line.Open();
    ASSERT_NE(port, nullptr);
    // 4097 bytes go into a 4096-byte ring, so the last one has nowhere to go and is dropped.
    const std::string sent = Pattern(4097);
    ASSERT_EQ(line.Feed(sent), sent.size());
    line.Pump();
    EXPECT_EQ(port->InputCount(), 4096);
    uint8_t ch = 0;
    port->ReadChar(ch);
    // The overflow is reported on the next read together with a valid byte, the oldest one. Every
    // read after that has status 0, so the report comes exactly once.
    EXPECT_EQ(CommStatus, 12921);
    EXPECT_EQ(ch, static_cast<uint8_t>(sent[0]));
    std::string received(1, static_cast<char>(ch));
    while (port->InputReady()) {
        port->ReadChar(ch);
        EXPECT_EQ(CommStatus, 0);
        received.push_back(static_cast<char>(ch));
    }
    EXPECT_EQ(received, sent.substr(0, 4096));
    // Reading an empty ring gives its own status and the byte 255.
    port->ReadChar(ch);
    EXPECT_EQ(CommStatus, 2922);
    EXPECT_EQ(ch, 255);
}

TEST(UartPortReceive, LineErrorsSurfaceOnTheNextReadWithTheByte) {
    struct Row {
        const char* label;
        LineByteError error;
        uint16_t status;
    };
    const Row rows[] = {
        {"parity", LineByteError::Parity, 12902},
        {"framing", LineByteError::Framing, 12903},
        {"clean", LineByteError::None, 0},
    };
    TestLine line;
    std::unique_ptr<UartPort> port = line.Open();
    ASSERT_NE(port, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Each byte is received with its own error. The status rides on the read that returns that
        // byte, and the clean row shows the status clears once the error is reported.
        line.Model().ReceiveFromLine('e', row.error);
        line.Pump();
        uint8_t ch = 0;
        port->ReadChar(ch);
        EXPECT_EQ(CommStatus, row.status);
        EXPECT_EQ(ch, 'e');
    }
}

TEST(UartPortReceive, PeekLooksWithoutTaking) {
    TestLine line;
    std::unique_ptr<UartPort> port = line.Open();
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(line.Feed("xyz"), 3u);
    line.Pump();
    struct Row {
        const char* label;
        uint16_t position;
        uint8_t ch;
        uint16_t status;
    };
    // Positions count from 1. Position 1 is the next byte and 3 the last of three. Past the
    // waiting bytes, the same status and 255 come back as for an empty read; position 0 is refused
    // as out of range.
    const Row rows[] = {
        {"next byte", 1, 'x', 0},
        {"last byte", 3, 'z', 0},
        {"beyond what waits", 4, 255, 2922},
        {"position 0", 0, 255, 18904},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        uint8_t ch = 0;
        port->PeekChar(ch, row.position);
        EXPECT_EQ(ch, row.ch);
        EXPECT_EQ(CommStatus, row.status);
        // Peeking never removes anything, so three bytes remain after every row.
        EXPECT_EQ(port->InputCount(), 3);
    }
}

TEST(UartPortTransmit, FullTransmitRingRefusesWriteChar) {
    TestLine line;
    std::unique_ptr<UartPort> port = line.Open(9600, 0x50, 10);
    ASSERT_NE(port, nullptr);
    // One byte goes straight to the chip, ten fill the ring.
    for (int i = 0; i < 11; ++i) {
        port->WriteChar(static_cast<uint8_t>('a' + i));
        ASSERT_EQ(CommStatus, 0) << i;
    }
    // With a 10-byte ring, the eleventh write fills it and OutputReady goes false. The twelfth
    // write is refused with the same status as receive overflow.
    EXPECT_FALSE(port->OutputReady());
    port->WriteChar('z');
    EXPECT_EQ(CommStatus, 12921);
    // Draining the line shows all eleven accepted bytes in order and not the refused 'z'. After
    // that the ring has room again.
    EXPECT_EQ(line.TakeSent(), "abcdefghijk");
    EXPECT_TRUE(port->OutputReady());
}

TEST(UartPortTransmit, SendBreakSendsAZeroAndRestoresLineControl) {
    TestLine line;
    std::unique_ptr<UartPort> port = line.Open();
    ASSERT_NE(port, nullptr);
    port->SendBreak();
    // After the break, the LCR is back to the 8N1 value 0x03. The model shows the break as a
    // single zero byte on the line.
    EXPECT_EQ(line.Model().PeekLcr(), 0x03);
    EXPECT_EQ(line.TakeSent(), std::string(1, '\0'));
}

TEST(UartPortMachine, Ps2Detection) {
    struct Row {
        const char* label;
        uint8_t modelByte;
        bool hasTable;
        uint8_t model;
        uint8_t submodel;
        bool ps2;
    };
    // Per these rows: model FA counts as PS/2; model FC counts only with submodel 4; bit 7 of the
    // submodel or a BIOS without a configuration table gives no PS/2.
    const Row rows[] = {
        {"PC/XT model byte", 0xFE, true, 0xFE, 0x00, false},
        {"AT, submodel 1", 0xFC, true, 0xFC, 0x01, false},
        {"AT model, submodel 4", 0xFC, true, 0xFC, 0x04, true},
        {"PS/2 model FA", 0xFA, true, 0xFA, 0x00, true},
        {"bit 7 of submodel", 0xF8, true, 0xF8, 0x80, false},
        {"no configuration table", 0xFC, false, 0xFC, 0x04, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The BIOS is reset for each row so no field from the previous row carries over.
        ResetBios();
        Bios().modelByte = row.modelByte;
        Bios().supportsConfigTable = row.hasTable;
        Bios().configTable[BiosConfig::Model] = row.model;
        Bios().configTable[BiosConfig::Submodel] = row.submodel;
        EXPECT_EQ(IsPs2Machine(), row.ps2);
    }
}

TEST(UartPortMachine, Ps2AddressModeChoosesTheThirdPortsAddress) {
    struct Row {
        const char* label;
        Ps2AddressMode mode;
        bool ps2Machine;
        uint16_t base;
        uint8_t vector;
    };
    const Row rows[] = {
        {"mode 0: always PS/2", Ps2AddressMode::Ps2, false, 0x3220, 0x0B},
        {"mode 1: never PS/2", Ps2AddressMode::Standard, true, 0x3E8, 0x0C},
        {"mode 2 on a PS/2", Ps2AddressMode::AskMachine, true, 0x3220, 0x0B},
        {"mode 2 on an AT", Ps2AddressMode::AskMachine, false, 0x3E8, 0x0C},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The IRQ is chosen to match the vector the row expects: IRQ 3 gives master vector 0x0B,
        // and IRQ 4 gives 0x0C.
        TestLine line(UartChip::Uart16550A, row.base, row.vector == 0x0B ? 3 : 4);
        // Only the submodel is switched, 4 for a PS/2 and 1 for an AT, so AskMachine depends on
        // detection alone.
        Bios().configTable[BiosConfig::Submodel] = row.ps2Machine ? 4 : 1;
        UartDriver().ps2AddressMode = row.mode;
        // The last argument, 2, opens the third port, the one whose address depends on the mode.
        std::unique_ptr<UartPort> port = line.Open(9600, 0x50, 4096, 2);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->Record()->baseAddress, row.base);
        EXPECT_EQ(port->Record()->vector, row.vector);
        // The fourth table entry follows the same choice, 0x3228 with the PS/2 layout and 0x2E8
        // otherwise.
        EXPECT_EQ(UartDriver().baseAddress[3], row.base == 0x3220 ? 0x3228 : 0x2E8);
    }
}

TEST(UartPortTable, SetUartTableEntryKeepsZeroFields) {
    TestLine line;
    // Zero IRQ and vector keep the entry's existing 4 and 0x0C while the base changes. A zero base
    // likewise keeps 0x2F8 below.
    SetUartTableEntry(0, 0x2F8, 0, 0);
    EXPECT_EQ(UartDriver().baseAddress[0], 0x2F8);
    EXPECT_EQ(UartDriver().irq[0], 4);
    EXPECT_EQ(UartDriver().vector[0], 0x0C);
    SetUartTableEntry(0, 0, 11, 11 + 104);
    EXPECT_EQ(UartDriver().baseAddress[0], 0x2F8);
    EXPECT_EQ(UartDriver().irq[0], 11);
    EXPECT_EQ(UartDriver().vector[0], 0x73);
}

} // namespace

namespace {

bool g_stop = false;
// Abort hook for the timed write. The write asks it while waiting and gives up with its own status
// when it returns true.
bool StopWhenAsked() {
    return g_stop;
}

TEST(UartPortTransmit, WriteCharTimedWaitsForRoomInTheRing) {
    struct Row {
        const char* label;
        bool abort;
        uint16_t status;
    };
    const Row rows[] = {
        {"ring stays full: time-out", false, 12923},
        {"abort hook asks to stop", true, 12926},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TestLine line;
        // The fake clock keeps the 18-tick wait in WriteCharTimed from depending on real time.
        ScopedFakeClock clock;
        std::unique_ptr<UartPort> port = line.Open(9600, 0x50, 10);
        ASSERT_NE(port, nullptr);
        // One byte goes straight to the chip, ten fill the ring.
        for (int i = 0; i < 11; ++i) {
            port->WriteChar('w');
        }
        ASSERT_FALSE(port->OutputReady());
        g_stop = row.abort;
        port->SetAbortHook(&StopWhenAsked);
        // The ring is full and nothing drains it during the call, so the write ends with time-out
        // or abort. In both cases '!' is not queued and the ring still holds 10 bytes.
        port->WriteCharTimed('!', 18);
        EXPECT_EQ(CommStatus, row.status);
        EXPECT_EQ(port->OutputCount(), 10);
        EXPECT_EQ(line.TakeSent(), std::string(11, 'w'));
        // TakeSent has just emptied the ring, so the same timed write now finds room at once and
        // succeeds.
        port->WriteCharTimed('!', 18);
        EXPECT_EQ(CommStatus, 0);
    }
}

TEST(UartPortState, SaveAndRestoreHardwareState) {
    TestLine line;
    std::unique_ptr<UartPort> port = line.Open(2400);
    ASSERT_NE(port, nullptr);
    HardwareState saved;
    port->SaveHardwareState(saved);
    // Opening at 2400 puts 115200 / 2400 = 48 in the divisor: low byte 48, high byte 0.
    EXPECT_EQ(saved.divisorLow, 48);
    EXPECT_EQ(saved.divisorHigh, 0);
    EXPECT_EQ(saved.lineControl, 0x03);
    EXPECT_EQ(saved.interruptEnable, 0x0D);
    EXPECT_EQ(saved.previousHandler, UartEntryPoint(1));

    // The rate, framing and modem lines are all changed, so the restore has to put back the
    // divisor, LCR and MCR from the saved copy.
    port->SetLineParams(57600, ParityOdd, 7, 2);
    port->SetModemLines(false, false);
    ASSERT_EQ(line.Model().Divisor(), 2);
    port->RestoreHardwareState(saved);
    EXPECT_EQ(line.Model().Divisor(), 48);
    EXPECT_EQ(line.Model().PeekLcr(), 0x03);
    EXPECT_EQ(line.Model().PeekMcr(), saved.modemControl);
    EXPECT_EQ(line.Model().PeekIer(), 0x0D);
}

TEST(UartPortOpen, BadIndexOrFramingIsRefusedUntouched) {
    struct Row {
        const char* label;
        uint8_t index;
        uint8_t parity;
        uint8_t dataBits;
        uint8_t stopBits;
    };
    const Row rows[] = {
        {"index past the tables", 8, ParityNone, 8, 1},
        {"parity 5", 0, 5, 8, 1},
        {"4 data bits", 0, ParityNone, 4, 1},
        {"3 stop bits", 0, ParityNone, 8, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TestLine line;
        const long heldBefore = HeldMemBlocks();
        const uint8_t lcrBefore = line.Model().PeekLcr();
        // Create checks the index and framing before allocating or touching the chip. The index
        // and framing rows all get the same status, with no memory held and the LCR unchanged.
        std::unique_ptr<UartPort> port = UartPort::Create(row.index, 9600, row.parity, row.dataBits,
                                                          row.stopBits, 4096, 4096, 0x50);
        EXPECT_EQ(port, nullptr);
        EXPECT_EQ(CommStatus, 18904);
        EXPECT_EQ(HeldMemBlocks(), heldBefore);
        EXPECT_EQ(line.Model().PeekLcr(), lcrBefore);
    }
}

} // namespace
