// The int 6Bh service at its register interface, over an in-memory line and the fake clock.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "platform/bios/Bios.h"
#include "platform/bios/Int6B.h"
#include "platform/clock/Clock.h"

namespace {

// Port 1 is the port the fixture attaches; the rate and length codes are the block values for 1200
// bps and 8 data bits.
constexpr uint8_t Port = 1;
constexpr uint8_t Rate1200 = 7;
constexpr uint8_t Length8 = 3;

using Block = std::array<uint8_t, NetBlockSize>;

// 1200 bps 8N1, DTR and RTS on, with the given flow flags.
Block LineBlock(uint8_t flow = 0) {
    // The block is value-initialised, so every field not set below stays zero.
    Block block{};
    block[NetBlock::ReceiveRate] = block[NetBlock::TransmitRate] = Rate1200;
    block[NetBlock::ReceiveDataLength] = block[NetBlock::TransmitDataLength] = Length8;
    block[NetBlock::Dtr] = block[NetBlock::Rts] = NetCode::LineOn;
    block[NetBlock::Flow] = flow;
    return block;
}

class Int6BServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MemoryLine line = MakeMemoryLine(1 << 16);
        m_far = line.far;
        AttachNetworkLine(Port, std::move(line.endpoint));
        // An in-memory line is unpaced unless asked; these tests watch the service keep time.
        SetNetworkLinePacing(Port, LinePacing::Machine);
    }
    void TearDown() override { ResetBios(); }

    // AH holds the function, AL the port, ES:BX the caller's buffer and CX a count. Results come
    // back in the same registers, and the tests read failure from carry.
    static Registers Call(Int6BFn function, uint8_t port = Port, void* esBx = nullptr,
                          uint16_t cx = 0) {
        Registers r;
        r.SetAhAl(static_cast<uint8_t>(function), port);
        r.esBx = esBx;
        r.cx = cx;
        Int6B(r);
        return r;
    }

    // Lets time pass with the service called every millisecond, as a polling caller does.
    void Settle(int ms) {
        // Each step moves the fake clock one millisecond and then polls, so the paced line hands
        // over whatever whole character times have passed.
        for (int i = 0; i < ms; ++i) {
            m_clock->Advance(1);
            Call(Int6BFn::InputStatus);
        }
    }

    void SetBlock(Block block) { Call(Int6BFn::SetParameters, Port, block.data()); }

    // CX on return is the count delivered, so the string is cut down to it.
    std::string Read(uint16_t room) {
        std::string bytes(room, '\0');
        const Registers r = Call(Int6BFn::Read, Port, bytes.data(), room);
        EXPECT_FALSE(r.carry);
        bytes.resize(r.cx);
        return bytes;
    }

    // Time passes only as the tests move this fake clock, which keeps the pacing counts exact.
    ScopedFakeClock m_clock;
    std::shared_ptr<MemoryLineFarEnd> m_far;
};

TEST_F(Int6BServiceTest, APortWithNothingAttachedFailsEveryCall) {
    for (Int6BFn function : {Int6BFn::InputStatus, Int6BFn::OutputStatus, Int6BFn::ModemStatus,
                             Int6BFn::Read, Int6BFn::Write}) {
        SCOPED_TRACE(static_cast<int>(function));
        // Port 9 has nothing attached, so every one of these calls must set carry.
        EXPECT_TRUE(Call(function, 9).carry);
    }
}

TEST_F(Int6BServiceTest, ReceivedBytesCrossOneCharacterTimeApart) {
    SetBlock(LineBlock());
    ASSERT_EQ(m_far->Write("0123456789"), 10u);
    // 1200 bps, 10 bits a character: 8.33 ms each.
    Call(Int6BFn::InputStatus);
    // The poll above ran at time zero, when no character time had passed. At 8.33 ms each, 26 ms
    // covers three whole characters (25 ms), and 86 ms in all covers ten (83.3 ms).
    EXPECT_EQ(Read(512), "");
    Settle(26);
    EXPECT_EQ(Read(512), "012");
    Settle(60);
    EXPECT_EQ(Read(512), "3456789");
}

TEST_F(Int6BServiceTest, AnUnpacedLineDeliversAtOnce) {
    // Turning pacing off overrides the fixture's machine pacing, so all ten bytes are readable
    // with no time passing.
    SetNetworkLinePacing(Port, LinePacing::None);
    SetBlock(LineBlock());
    ASSERT_EQ(m_far->Write("0123456789"), 10u);
    EXPECT_EQ(Read(512), "0123456789");
}

TEST_F(Int6BServiceTest, WritesLeaveAtTheLineRate) {
    SetBlock(LineBlock());
    std::string bytes = "abcdef";
    // All six bytes are accepted at once (CX 6), but none has left at time zero; 18 ms covers two
    // 8.33 ms characters, so only "ab" has reached the far end.
    const Registers r = Call(Int6BFn::Write, Port, bytes.data(), 6);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.cx, 6);
    EXPECT_EQ(m_far->ReadAll(), "");
    m_clock->Advance(18);
    Call(Int6BFn::OutputStatus);
    EXPECT_EQ(m_far->ReadAll(), "ab");
}

TEST_F(Int6BServiceTest, TheBlockSetsTheLine) {
    Block block = LineBlock();
    // Parity code 2 reaches the line as even parity and the rate code as 1200 bps, while RTS stays
    // on from LineBlock.
    block[NetBlock::TransmitParity] = 2;
    block[NetBlock::TransmitStopBits] = NetCode::TwoStopBits;
    block[NetBlock::Dtr] = NetCode::LineOff;
    SetBlock(block);
    const LineSettings settings = m_far->GetSettings();
    EXPECT_EQ(settings.bitsPerSecond, 1200u);
    EXPECT_EQ(settings.parity, LineParity::Even);
    EXPECT_EQ(settings.stopBits, 2);
    EXPECT_FALSE(m_far->GetModemOutputs().dataTerminalReady) << "a dropped DTR reaches the line";
    EXPECT_TRUE(m_far->GetModemOutputs().requestToSend);
}

TEST_F(Int6BServiceTest, DroppingDtrSendsWhatIsQueuedFirst) {
    SetBlock(LineBlock());
    std::string bytes = "TERM 100";
    Call(Int6BFn::Write, Port, bytes.data(), static_cast<uint16_t>(bytes.size()));
    Block block = LineBlock();
    block[NetBlock::Dtr] = NetCode::LineOff;
    // No time passes, yet turning DTR off lets the whole queued string out first and only then
    // drops DTR.
    SetBlock(block);
    EXPECT_EQ(m_far->ReadAll(), bytes);
    EXPECT_FALSE(m_far->GetModemOutputs().dataTerminalReady);
}

TEST_F(Int6BServiceTest, HardwareFlowControlHoldsTheFarEndOff) {
    SetBlock(LineBlock(NetCode::FlowHardware));
    // A full buffer's worth is written at once. Polling in 10 ms steps, up to 40 s of fake time,
    // lets bytes in until the service drops RTS. Reading 512 at a time until a read comes back
    // empty then lets it raise RTS again.
    ASSERT_EQ(m_far->Write(std::string(Int6BBufferSize, 'h')), Int6BBufferSize);
    for (int step = 0; step < 4000 && m_far->GetModemOutputs().requestToSend; ++step) {
        m_clock->Advance(10);
        Call(Int6BFn::InputStatus);
    }
    EXPECT_FALSE(m_far->GetModemOutputs().requestToSend);
    while (!Read(512).empty()) {
    }
    EXPECT_TRUE(m_far->GetModemOutputs().requestToSend);
}

TEST_F(Int6BServiceTest, CarrierIsReportedInTheConfiguredBits) {
    // Before any modem inputs are set, carrier shows in both configured bits; with the inputs
    // given next, AL is 0.
    EXPECT_EQ(Call(Int6BFn::ModemStatus).Al(),
              NetModemStatus::Carrier | NetModemStatus::CarrierAlt);
    m_far->SetModemInputs({false, true, true, false});
    EXPECT_EQ(Call(Int6BFn::ModemStatus).Al(), 0);
}

} // namespace
