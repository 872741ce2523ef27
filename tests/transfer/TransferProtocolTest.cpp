// The transfer object: progress counters, status brackets and the line rate.
#include <gtest/gtest.h>

#include <vector>

#include "tests/transfer/BProbe.h"
#include "tests/transfer/MemoryPort.h"

namespace {

// Gives the test the counters the protocol keeps to itself.
class Counted : public BProbe {
  public:
    using BProbe::BProbe;
    // Writes the counters the protocol keeps to itself, so BytesDelivered and BytesRemaining can
    // be checked without running a transfer.
    void Set(int32_t transferred, int32_t size) {
        m_bytesTransferred = transferred;
        m_fileSize = size;
    }
};

// One row per case: bytes still in the transmit ring, the per-block overhead, the two counters,
// and the delivered and remaining counts expected.
struct DeliveredCase {
    const char* label;
    uint16_t inTransmitRing;
    uint16_t overhead;
    int32_t transferred;
    int32_t size;
    int32_t delivered;
    int32_t remaining;
};

TEST(TransferProtocol, BytesDeliveredDiscountsTheTransmitRing) {
    // Worked from row three: 300 bytes waiting with overhead 10 discounts 300 - 20 = 280, so 5000
    // moved gives 4720 delivered and 8000 - 4720 = 3280 remaining; delivered and remaining are
    // expected never to go below 0.
    const DeliveredCase cases[] = {
        {"127 waiting: less than a block, nothing discounted", 127, 45, 5000, 8000, 5000, 3000},
        {"128 waiting, overhead 45: 128 - 45 = 83 discounted", 128, 45, 5000, 8000, 4917, 3083},
        {"300 waiting, overhead 10: 300 - 2 * 10 = 280", 300, 10, 5000, 8000, 4720, 3280},
        {"more waiting than moved: 0 delivered", 4000, 0, 1000, 8000, 0, 8000},
        {"file size 0: nothing remains", 0, 0, 1234, 0, 1234, 0},
        {"moved beyond the size: nothing remains", 0, 0, 9000, 8000, 9000, 0},
    };
    for (const auto& c : cases) {
        MemoryPort port(9600);
        Counted protocol(port);
        protocol.SetBlockOverhead(c.overhead);
        protocol.Set(c.transferred, c.size);
        // The count goes straight into the port record, as if that many sent bytes had not yet
        // left the line.
        port.SetOutputCount(c.inTransmitRing);
        EXPECT_EQ(protocol.BytesDelivered(), c.delivered) << c.label;
        EXPECT_EQ(protocol.BytesRemaining(), c.remaining) << c.label;
    }
}

TEST(TransferProtocol, LineRateGivesCharactersPerSecond) {
    MemoryPort port(2400);
    BProtocol protocol(port, ExistsOverwrite);
    // Characters per second is the bit rate over ten: 2400 gives 240 and 57600 gives 5760.
    EXPECT_EQ(protocol.CharsPerSecond(), 240) << "from the port's baud";
    protocol.SetLineRate(57600);
    EXPECT_EQ(protocol.CharsPerSecond(), 5760);
    MemoryPort fast(57600);
    BProtocol capped(fast, ExistsOverwrite);
    // The cap is checked after ResetProtocol: a 57600 port gives 960, the figure for 9600 bps.
    capped.ResetProtocol();
    EXPECT_EQ(capped.CharsPerSecond(), 960) << "the B protocol caps the rate at 9600 bps";
}

// The flags of one status hook call, compared as a pair.
struct Call {
    bool starting;
    bool ending;
    bool operator==(const Call&) const = default;
};

TEST(TransferProtocol, StatusBracketsNest) {
    MemoryPort port(9600);
    BProtocol protocol(port, ExistsOverwrite);
    std::vector<Call> calls;
    protocol.SetStatusHook([&](TransferProtocol&, bool starting, bool ending) {
        calls.push_back({starting, ending});
        // The hook overwrites CommStatus; the final check still expects 19908, so the status calls
        // must put the word back around the hook.
        CommStatus = 4242; // a hook cannot change the status word
    });
    protocol.ShowStatus(false, false);
    protocol.ShowLastStatus();
    EXPECT_TRUE(calls.empty()) << "no bracket open: nothing shown";

    CommStatus = 19908;
    protocol.ShowFirstStatus();
    protocol.ShowFirstStatus();
    protocol.ShowStatus(false, false);
    protocol.ShowLastStatus();
    protocol.ShowLastStatus();
    protocol.ShowLastStatus();
    // Two ShowFirstStatus calls open two levels but only the outer one reports starting; the
    // second ShowLastStatus closes the outer level with ending, and the third, with nothing open,
    // shows nothing.
    EXPECT_EQ(calls,
              (std::vector<Call>{
                  {true, false}, {false, false}, {false, false}, {false, false}, {false, true}}));
    EXPECT_EQ(CommStatus, 19908);
    EXPECT_EQ(protocol.StatusNesting(), 0);
}

TEST(TransferProtocol, NamesOfTheKinds) {
    EXPECT_EQ(ProtocolNames[0], "Xmodem");
    EXPECT_EQ(ProtocolNames[6], "Zmodem");
    EXPECT_EQ(ProtocolNames[9], "UserProt1");
    MemoryPort port(9600);
    BProtocol protocol(port, ExistsOverwrite);
    EXPECT_EQ(protocol.ProtocolKind(), ProtocolKindB);
    // ProtocolKind indexes ProtocolNames directly, so the B kind's slot must hold its name.
    EXPECT_EQ(ProtocolNames[protocol.ProtocolKind()], "Classic B");
    for (const auto& name : ProtocolNames) {
        // Every name must fit in ProtocolNameLength characters.
        EXPECT_LE(name.size(), ProtocolNameLength) << name;
    }
}

} // namespace
