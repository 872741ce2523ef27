// The network drivers (kinds 3 and 6) against the machine's int 6Bh service, over an in-memory
// line and the fake clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comm/Int14Record.h"
#include "comm/NetworkPort.h"
#include "comm/PortMemory.h"
#include "platform/bios/Bios.h"
#include "platform/bios/Int6B.h"
#include "platform/clock/Clock.h"

namespace {

// These are the codes the parameter block holds for these rates and data lengths, as the tests
// compare them.
constexpr uint8_t Rate9600 = 14;
constexpr uint8_t Rate19200 = 15;
constexpr uint8_t Length8 = 3;
constexpr uint8_t Length7 = 2;

// 19200 bps, 7 data bits, 1 stop bit, even parity, DTR and RTS on.
NetParameterBlock HostBlock() {
    // The block is zero-initialised, then receive and transmit get the same values. The stop-bit
    // fields stay zero for one stop bit, and the length field stays zero because the port fills it
    // in, as SetParityKeepsTheStoredRate checks.
    NetParameterBlock block{};
    block[NetBlock::ReceiveRate] = block[NetBlock::TransmitRate] = Rate19200;
    block[NetBlock::ReceiveDataLength] = block[NetBlock::TransmitDataLength] = Length7;
    block[NetBlock::ReceiveParity] = block[NetBlock::TransmitParity] = ParityEven;
    block[NetBlock::Dtr] = block[NetBlock::Rts] = NetCode::LineOn;
    return block;
}

// A parameter of true runs each test against NetworkPortAlt, and false runs it against
// NetworkPort.
class NetworkPortTest : public ::testing::TestWithParam<bool> {
  protected:
    // The in-memory line is split: the far end is kept for the test, and the other end is attached
    // to service port 2.
    void SetUp() override {
        MemoryLine line = MakeMemoryLine();
        m_far = line.far;
        AttachNetworkLine(m_portNumber, std::move(line.endpoint));
    }
    // ResetBios clears the attached line and any carrier bits a test set, so nothing carries into
    // the next test.
    void TearDown() override { ResetBios(); }

    std::unique_ptr<NetworkPort> Open(const NetParameterBlock& block = HostBlock()) {
        if (GetParam()) {
            return NetworkPortAlt::Create(m_portNumber, block);
        }
        return NetworkPort::Create(m_portNumber, block);
    }

    // Bytes from the far end, given the time to cross the line.
    void Arrive(const std::string& bytes) {
        ASSERT_EQ(m_far->Write(bytes), bytes.size());
        // Allows 2 ms per byte plus 10 ms. For example, 600 bytes get 1210 ms.
        Settle(static_cast<int>(bytes.size()) * 2 + 10);
    }

    // Lets the line run: the service moves bytes whenever it is called.
    void Settle(int ms) {
        // The service moves bytes only when it is called, so each simulated millisecond both
        // advances the clock and calls it.
        for (int i = 0; i < ms; ++i) {
            m_clock->Advance(1);
            ServiceHasInput();
        }
    }

    // Bytes the service holds.
    bool ServiceHasInput() {
        Registers r;
        r.SetAhAl(static_cast<uint8_t>(Int6BFn::InputStatus), m_portNumber);
        Int6B(r);
        // A set carry flag is an error return and counts as no input.
        return !r.carry && r.Al() != 0;
    }

    ScopedFakeClock m_clock;
    std::shared_ptr<MemoryLineFarEnd> m_far;
    const uint8_t m_portNumber = 2;
};

TEST_P(NetworkPortTest, OpeningTakesTheLineSettingsFromTheBlockAndSendsNothing) {
    std::unique_ptr<NetworkPort> port = Open();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->Record()->baud, 19200);
    EXPECT_EQ(port->Record()->dataBits, 7);
    EXPECT_EQ(port->Record()->parity, ParityEven);
    EXPECT_EQ(port->Record()->stopBits, 1);
    // A default LineSettings at the far end shows that opening did not send the block to the
    // service.
    EXPECT_EQ(m_far->GetSettings(), LineSettings{})
        << "the block reaches the service only when set";
    // Slot 1 is still free, so the network record was not placed in the port table.
    EXPECT_EQ(FindFreePortSlot(), 1) << "the record is not in the port table";
}

TEST_P(NetworkPortTest, SetParityKeepsTheStoredRate) {
    std::unique_ptr<NetworkPort> port = Open();
    ASSERT_NE(port, nullptr);
    port->SetDataBits(8);
    port->SetParity(ParityNone);
    EXPECT_EQ(CommStatus, 0);
    const NetParameterBlock& block = port->Block();
    // After a set, the port has written the length field and zeroed the byte after it. Both rates
    // keep the 19200 code from opening.
    EXPECT_EQ(block[NetBlock::Length], NetBlockLength);
    EXPECT_EQ(block[NetBlock::Length + 1], 0);
    EXPECT_EQ(block[NetBlock::ReceiveRate], Rate19200);
    EXPECT_EQ(block[NetBlock::TransmitRate], Rate19200);
    EXPECT_EQ(block[NetBlock::ReceiveDataLength], Length8);
    EXPECT_EQ(block[NetBlock::TransmitParity], ParityNone);
    EXPECT_EQ(block[NetBlock::ReceiveParity], ParityNone);
    EXPECT_EQ(port->Record()->baud, 19200);
    // The far end's settings show the block reached the service on this set.
    const LineSettings settings = m_far->GetSettings();
    EXPECT_EQ(settings.bitsPerSecond, 19200u);
    EXPECT_EQ(settings.dataBits, 8);
    EXPECT_EQ(settings.parity, LineParity::None);
}

TEST_P(NetworkPortTest, RatesAndFramingWithoutACodeAreRefused) {
    std::unique_ptr<NetworkPort> port = Open();
    ASSERT_NE(port, nullptr);
    struct Row {
        const char* label;
        int32_t baud;
        uint8_t parity;
        uint8_t dataBits;
        uint8_t stopBits;
        uint16_t status;
    };
    const Row rows[] = {
        {"no rate code", 14400, ParityNone, 8, 1, ErrBadBaud},
        {"nine data bits", 9600, ParityNone, 9, 1, ErrBadRange},
        {"three stop bits", 9600, ParityNone, 8, 3, ErrBadRange},
        {"parity 5", 9600, 5, 8, 1, ErrBadParity},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Each refused change must leave the stored block byte for byte as it was.
        const NetParameterBlock before = port->Block();
        port->SetLineParams(row.baud, row.parity, row.dataBits, row.stopBits);
        EXPECT_EQ(CommStatus, row.status);
        EXPECT_EQ(port->Block(), before);
    }
    // A valid change afterwards still goes through, writing the 9600 rate code and the
    // two-stop-bit code.
    port->SetLineParams(9600, ParityOdd, 8, 2);
    EXPECT_EQ(CommStatus, 0);
    EXPECT_EQ(port->Block()[NetBlock::TransmitRate], Rate9600);
    EXPECT_EQ(port->Block()[NetBlock::TransmitStopBits], NetCode::TwoStopBits);
}

TEST_P(NetworkPortTest, ReadsTakeTheServiceInputInChunksOf512) {
    std::unique_ptr<NetworkPort> port = Open();
    ASSERT_NE(port, nullptr);
    std::string sent;
    for (int i = 0; i < 600; ++i) {
        sent.push_back(static_cast<char>('a' + i % 26));
    }
    // 600 bytes are sent so that one 512-byte chunk cannot hold them all.
    Arrive(sent);
    uint8_t ch = 0;
    // The first read pulls a 512-byte chunk from the service, leaving 600 - 512 = 88 bytes there.
    port->ReadChar(ch);
    EXPECT_EQ(CommStatus, 0);
    EXPECT_EQ(ch, 'a');
    EXPECT_TRUE(ServiceHasInput()) << "88 bytes stay with the service";
    port->PeekChar(ch, 1);
    EXPECT_EQ(ch, 'b');
    // A depth of 513 is beyond any one chunk, so the peek is refused with ErrBadArgument rather
    // than read ahead.
    port->PeekChar(ch, 513);
    EXPECT_EQ(ch, 255);
    EXPECT_EQ(CommStatus, ErrBadArgument);
    std::string read = "a";
    // Reading the rest of the first chunk does not call the service again, so it still holds its
    // 88 bytes.
    for (int i = 1; i < 512; ++i) {
        port->ReadChar(ch);
        read.push_back(static_cast<char>(ch));
    }
    EXPECT_TRUE(ServiceHasInput()) << "the first 512 came in one call";
    // The 513th read finds the chunk used up and takes the remaining 88 bytes.
    port->ReadChar(ch);
    read.push_back(static_cast<char>(ch));
    EXPECT_FALSE(ServiceHasInput());
    while (port->InputReady()) {
        port->ReadChar(ch);
        read.push_back(static_cast<char>(ch));
    }
    EXPECT_EQ(read, sent);
    port->ReadChar(ch);
    EXPECT_EQ(ch, 255);
    EXPECT_EQ(CommStatus, ErrBufferEmpty);
}

TEST_P(NetworkPortTest, PeekLooksAheadWithoutConsuming) {
    std::unique_ptr<NetworkPort> port = Open();
    ASSERT_NE(port, nullptr);
    Arrive("xyz");
    uint8_t ch = 0;
    port->ReadChar(ch);
    EXPECT_EQ(ch, 'x');
    EXPECT_TRUE(port->InputReady());
    // Peek depth counts from the next unread byte: after 'x' is read, depth 2 is 'z'.
    port->PeekChar(ch, 2);
    EXPECT_EQ(ch, 'z');
    port->PeekChar(ch, 3);
    // Depth 3 lies past the buffered bytes. The peek reports ErrBufferEmpty until more arrive,
    // then fetches the new byte from the service without consuming 'y'.
    EXPECT_EQ(CommStatus, ErrBufferEmpty);
    Arrive("!");
    port->PeekChar(ch, 3);
    EXPECT_EQ(CommStatus, 0);
    EXPECT_EQ(ch, '!');
    port->ReadChar(ch);
    EXPECT_EQ(ch, 'y');
}

TEST_P(NetworkPortTest, WritesReachTheLineAtItsRate) {
    std::unique_ptr<NetworkPort> port = Open();
    ASSERT_NE(port, nullptr);
    port->WriteChar('W');
    EXPECT_EQ(CommStatus, 0);
    uint16_t count = 0;
    const std::string block(1200, 'b');
    port->WriteBlockFast(reinterpret_cast<const uint8_t*>(block.data()), 1200, count);
    EXPECT_EQ(CommStatus, 0);
    EXPECT_EQ(count, 1200);
    // 2000 ms of simulated time lets all 1201 bytes cross the line. They must arrive in write
    // order: 'W' first, then the block.
    Settle(2000);
    EXPECT_TRUE(port->OutputReady());
    EXPECT_EQ(m_far->ReadAll(), "W" + block);
}

// NetworkPort reads carrier from the service's Carrier bit, and NetworkPortAlt reads it from
// CarrierAlt. With the line's carrier off, neither class sees carrier even when both bits are set.
TEST_P(NetworkPortTest, CarrierIsReadFromTheClassesOwnBit) {
    struct Row {
        const char* label;
        uint8_t serviceBits;
        bool lineCarrier;
        bool primary; // NetworkPort sees carrier
        bool alternative;
    };
    const Row rows[] = {
        {"both bits", NetModemStatus::Carrier | NetModemStatus::CarrierAlt, true, true, true},
        {"bit 4", NetModemStatus::Carrier, true, true, false},
        {"bit 3", NetModemStatus::CarrierAlt, true, false, true},
        {"no carrier", NetModemStatus::Carrier | NetModemStatus::CarrierAlt, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Bios().netCarrierBits = row.serviceBits;
        m_far->SetModemInputs({row.lineCarrier, true, true, false});
        std::unique_ptr<NetworkPort> port = Open();
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->CarrierPresent(), GetParam() ? row.alternative : row.primary);
    }
}

TEST_P(NetworkPortTest, DroppingDtrReachesTheLine) {
    std::unique_ptr<NetworkPort> port = Open();
    ASSERT_NE(port, nullptr);
    port->SetDtr(false);
    EXPECT_FALSE(m_far->GetModemOutputs().dataTerminalReady);
    EXPECT_TRUE(m_far->GetModemOutputs().requestToSend);
    // ModemControl reports only RTS once DTR is dropped.
    EXPECT_EQ(port->ModemControl(), Mcr::Rts);
}

TEST_P(NetworkPortTest, APortWithNothingBehindItHasNoCarrier) {
    // Port 7 has no line attached. Creation still succeeds, but there is no carrier, no input, and
    // writes time out.
    std::unique_ptr<NetworkPort> port =
        GetParam() ? std::unique_ptr<NetworkPort>(NetworkPortAlt::Create(7, HostBlock()))
                   : NetworkPort::Create(7, HostBlock());
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(port->CarrierPresent());
    EXPECT_FALSE(port->InputReady());
    port->WriteChar('x');
    EXPECT_EQ(CommStatus, ErrTimeout);
}

TEST_P(NetworkPortTest, NoMemoryNoObject) {
    // With allocation set to fail, Open must return null. FailMemAfter(-1) is called before the
    // status check, and the status must then read ErrNoMemory.
    FailMemAfter(1);
    EXPECT_EQ(Open(), nullptr);
    FailMemAfter(-1);
    EXPECT_EQ(CommStatus, ErrNoMemory);
}

// The name generator makes the test names end in Alt or Primary.
INSTANTIATE_TEST_SUITE_P(Classes, NetworkPortTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Alt" : "Primary"; });

} // namespace
