// The int 14h service at its register interface, over the UART at 3F8h and an in-memory line.
// No machine thread runs: Pump() moves bytes and runs the service's interrupt handler here.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/bios/Bios.h"
#include "platform/bios/BiosInt14.h"
#include "platform/clock/Clock.h"
#include "platform/cpu/Cpu.h"
#include "platform/machine/Machine.h"
#include "platform/machine/Wiring.h"

namespace {

constexpr uint16_t Com1 = 0x3F8;
// These are the two in-band flow-control characters that the far end and the service exchange
// while XON/XOFF is on.
constexpr uint8_t Xon = 0x11;
constexpr uint8_t Xoff = 0x13;
constexpr uint8_t Length8 = 3; // data bits - 5

// CX of ExtendedInitialise: length code in CH, rate code in CL.
uint16_t LengthAndRate(uint8_t rateCode) {
    // The length code goes in the high byte and the rate in the low: for rate code 11, 3 << 8 | 11
    // gives 0x030B.
    return static_cast<uint16_t>(Length8 << 8 | rateCode);
}

// Each test gets a fresh machine and a UART at Com1 wired to an in-memory line, already set to 8N1
// at the top BIOS rate. m_far is the line's other end, where tests write what arrives and read
// what was sent.
class Int14ServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MemoryLine line = MakeMemoryLine(1 << 16);
        m_far = line.far;
        m_uart = AttachUart(Com1, 4, UartChip::Uart16550A, std::move(line.endpoint));
        // 115200 bps, 8N1: bytes cross the line quickly.
        Call(Int14Fn::ExtendedInitialise, Int14BreakAl, 0, LengthAndRate(Rate115200));
    }

    static constexpr uint8_t Rate115200 = 11;

    // Loads AH with the function and AL, BX, CX, DX as given, runs the service on those registers
    // and returns them with its results. DX carries the port, so the default 0 is the port every
    // test uses, and other numbers reach ports with nothing attached.
    static Registers Call(Int14Fn function, uint8_t al = 0, uint16_t bx = 0, uint16_t cx = 0,
                          uint16_t port = 0) {
        Registers r;
        r.SetAhAl(static_cast<uint8_t>(function), al);
        r.bx = bx;
        r.cx = cx;
        r.dx = port;
        Int14(r);
        return r;
    }

    // Runs the machine's passes for a while of real time, or until the condition holds.
    template <typename Done> bool PumpUntil(Done done, int limitMs = 5000) {
        // The limit uses the host's steady clock, not the service's clock, so it stays real time
        // even while a fake clock is installed.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        // As a do-while, at least one pass runs even with a zero limit, and the condition is
        // tested only after a pass.
        do {
            RunMachineOnce();
            if (done()) {
                return true;
            }
        } while (std::chrono::steady_clock::now() < limit);
        return false;
    }
    void Pump() {
        // The condition never holds, so this always runs passes for the whole 20 ms and returns
        // false; tests use it to let a change settle when there is no count to wait on.
        PumpUntil([] { return false; }, 20);
    }

    // Bytes from the far end, into the service's buffer.
    void Arrive(const std::string& bytes) {
        // The target is the count already buffered plus the new bytes, so Arrive works whether or
        // not earlier bytes were taken.
        const uint16_t expected =
            static_cast<uint16_t>(Call(Int14Fn::InputCount).ax + bytes.size());
        ASSERT_EQ(m_far->Write(bytes), bytes.size());
        ASSERT_TRUE(PumpUntil([expected] { return Call(Int14Fn::InputCount).ax >= expected; }));
    }

    ScopedMachine m_machine;
    std::shared_ptr<MemoryLineFarEnd> m_far;
    Uart* m_uart = nullptr;
};

TEST_F(Int14ServiceTest, ExtensionProbeAnswersOnlyWhenTheExtensionIsThere) {
    for (bool present : {true, false}) {
        SCOPED_TRACE(present);
        // Toggles the extension in the BIOS state; the probe must put the presence value in AX
        // only while it is on.
        Bios().int14Extension = present;
        const Registers r = Call(Int14Fn::ExtensionProbe, Int14ExtensionProbeAl);
        EXPECT_EQ(r.ax == Int14ExtensionPresent, present);
    }
}

TEST_F(Int14ServiceTest, RateCodesAreTheBiosOnesUntilTheDriverTakesThePortOver) {
    struct Row {
        bool driver;
        uint8_t code;
        uint16_t divisor;
    };
    // Without the driver, codes 10 and 11 follow the BIOS table; after Activate the same code 11
    // means another rate and 12 gives divisor 1. With divisor 1 at 115200, 76800 needs 1.5 and is
    // set as 2, and 1800 needs exactly 64.
    const Row rows[] = {
        {false, 10, 2}, // 57600
        {false, 11, 1}, // 115200
        {true, 11, 2},  // 76800: the nearest divisor
        {true, 12, 1},  // 115200
        {true, 17, 64}, // 1800
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.code) + (row.driver ? " driver" : " bios"));
        // Initialise and the reset undo the previous row's Activate, so each row starts with the
        // BIOS owning the port.
        Call(Int14Fn::Initialise);
        ResetInt14Service();
        if (row.driver) {
            Call(Int14Fn::Activate);
        }
        // No parity, one stop bit, 8 data bits.
        Call(Int14Fn::ExtendedInitialise, Int14BreakAl, 0, LengthAndRate(row.code));
        EXPECT_EQ(m_uart->Divisor(), row.divisor);
        EXPECT_EQ(m_uart->PeekLcr(), Lcr::Data8);
        if (row.driver) {
            // Only in the driver form does GetLineParams hand the rate code back in CL.
            EXPECT_EQ(Call(Int14Fn::GetLineParams).Cl(), row.code);
        }
    }
}

TEST_F(Int14ServiceTest, AFailedReceiveIsAnsweredInTheFormOfItsOwner) {
    ScopedFakeClock clock;
    // The same empty receive reports failure in AH in the BIOS form before Activate and in the
    // driver form after it; Peek with nothing waiting gives NothingWaiting instead.
    EXPECT_EQ(Call(Int14Fn::Receive).Ah(), Int14Status::BiosFailure);
    Call(Int14Fn::Activate);
    EXPECT_EQ(Call(Int14Fn::Receive).Ah(), Int14Status::DriverFailure);
    EXPECT_EQ(Call(Int14Fn::Peek).Ah(), Int14Status::NothingWaiting);
}

TEST_F(Int14ServiceTest, ReceiveFlagByteShowsAWaitingByte) {
    // The service hands out the address of its receive flag in ES:BX, and the test reads the flag
    // straight from memory, as a polling caller would.
    const auto* flag = static_cast<const Int14ReceiveFlag*>(Call(Int14Fn::ReceiveFlagAddress).esBx);
    ASSERT_NE(flag, nullptr);
    EXPECT_NE(flag->load(), Int14ReceiveFlagWaiting);
    Arrive("k");
    EXPECT_EQ(flag->load(), Int14ReceiveFlagWaiting);
    EXPECT_NE(Call(Int14Fn::Status).Ah() & Int14Status::DataReady, 0);
    const Registers r = Call(Int14Fn::Receive);
    EXPECT_EQ(r.Al(), 'k');
    // Receive took the only byte, so the flag no longer shows one waiting.
    EXPECT_NE(flag->load(), Int14ReceiveFlagWaiting);
}

TEST_F(Int14ServiceTest, XonXoffHoldsSendingAndHoldsTheFarEndOff) {
    // BH carries the flow mode.
    Call(Int14Fn::FlowControl, 0, static_cast<uint16_t>(Int14Flow::XonXoff << 8));
    m_far->Write(std::string(1, static_cast<char>(Xoff)));
    Pump();
    Call(Int14Fn::Send, 'a');
    Pump();
    EXPECT_EQ(m_far->ReadAll(), "") << "held by the far end's XOFF";
    m_far->Write(std::string(1, static_cast<char>(Xon)));
    Pump();
    EXPECT_EQ(m_far->ReadAll(), "a");
    EXPECT_EQ(Call(Int14Fn::InputCount).ax, 0) << "flow-control characters are not data";

    // Filling three quarters of the buffer makes the service send XOFF to the far end. Taking
    // bytes until fewer than a quarter remain makes it send XON, and each ReadAll shows that
    // character as the only byte sent.
    Arrive(std::string(Int14BufferSize * 3 / 4, 'r'));
    Pump();
    EXPECT_EQ(m_far->ReadAll(), std::string(1, static_cast<char>(Xoff)));
    while (Call(Int14Fn::InputCount).ax >= Int14BufferSize / 4) {
        Call(Int14Fn::Receive);
    }
    Pump();
    EXPECT_EQ(m_far->ReadAll(), std::string(1, static_cast<char>(Xon)));
}

TEST_F(Int14ServiceTest, AFullBufferLeavesTheRestOnTheLine) {
    // The burst is 100 bytes more than the buffer holds, and the assert needs the line to take all
    // of it.
    const std::string burst(Int14BufferSize + 100, 'b');
    ASSERT_EQ(m_far->Write(burst), burst.size());
    PumpUntil([] { return Call(Int14Fn::InputCount).ax >= Int14BufferSize; });
    // An extra pump shows the count stays at the buffer size instead of growing past it.
    Pump();
    EXPECT_EQ(Call(Int14Fn::InputCount).ax, Int14BufferSize);
    // After the purge the 100 bytes still on the line come in, so the service stopped reading the
    // UART while full rather than dropping them.
    Call(Int14Fn::PurgeInput);
    PumpUntil([] { return Call(Int14Fn::InputCount).ax >= 100; });
    EXPECT_EQ(Call(Int14Fn::InputCount).ax, 100) << "nothing was lost while the buffer was full";
}

TEST_F(Int14ServiceTest, APortWithoutAUartFails) {
    // DX = 5 names a port with no UART attached.
    const Registers r = Call(Int14Fn::Send, 'x', 0, 0, 5);
    EXPECT_EQ(r.Ah(), Int14Status::BiosFailure);
    const Registers flag = Call(Int14Fn::ReceiveFlagAddress, 0, 0, 0, 5);
    // Even for that port the flag address is valid, and its flag never shows a byte waiting.
    ASSERT_NE(flag.esBx, nullptr);
    EXPECT_NE(static_cast<const Int14ReceiveFlag*>(flag.esBx)->load(), Int14ReceiveFlagWaiting);
}

} // namespace
