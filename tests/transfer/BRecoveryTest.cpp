// The terminal side finding its way back into a running session: a "+" exchange whose
// acknowledgement or following request was lost, and a download that this side gave up on
// while the host was still sending.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/clock/Clock.h"
#include "platform/dos/Dos.h"
#include "tests/support/FileBytes.h"
#include "tests/transfer/BFolderTest.h"
#include "tests/transfer/BProbe.h"
#include "tests/transfer/ByteString.h"
#include "tests/transfer/MemoryPort.h"

namespace fs = std::filesystem;

namespace {

std::string PlusData(int sendWindow, int check) {
    std::string d = S({'+', sendWindow, 2, 8, check, 1, 0});
    d += std::string(DefaultQuoteSet.begin(), DefaultQuoteSet.end());
    d += S({1, 0, 1});
    return d;
}

const std::string Enq = S({0x05});
const std::string Nak = S({0x15});

// Our "+" packet as it goes out at 9600 bps: every control character quoted, checksum.
std::string OurPlusFrame() {
    return Frame(2, PlusData(2, 1), Variant::Classic, AllQuoteSet);
}

class BRecovery : public BFolderTest {
  public:
    BRecovery() : BFolderTest("brecovery") {}
};

TEST_F(BRecovery, LostPacketsAroundThePlusExchangeLeaveTheSessionRunning) {
    // Each row: what the host sends at first, and what it sends once this side's first ENQ has
    // gone out (empty: nothing). The host's ENQ after the exchange asks for the acknowledgement
    // of a request that did not arrive: it is answered with the last digit, 2, never with the
    // answer that starts a session.
    const auto crc = [](int seq, const std::string& data) {
        return Frame(seq, data, Variant::PlusCrcWindow2);
    };
    const std::string crcTail = crc(3, "TDBfile.bin") + crc(4, "Nabc") + crc(5, "TC");
    struct Row {
        const char* label;
        std::string first;
        std::string afterOurEnq;
        std::string sentBeforeAcks;
    };
    const Row rows[] = {
        {"acknowledgement of our + lost: the request comes in its place",
         Frame(1, PlusData(1, 0), Variant::Classic) +
             Frame(3, "TDBfile.bin", Variant::Classic) + Frame(4, "Nabc", Variant::Classic) +
             Frame(5, "TC", Variant::Classic),
         "", ""},
        {"request lost: the host asks with ENQ and sends it again",
         Frame(1, PlusData(1, 1), Variant::Classic) + Ack(2) + Enq + Enq + crcTail, "",
         Ack(2) + Ack(2)},
        {"acknowledgement of our + lost, the request unreadable before the CRC: asked, the host"
         " names its request, then asks for its acknowledgement",
         Frame(1, PlusData(1, 1), Variant::Classic) + crc(3, "TDBfile.bin"),
         Ack(3) + Ack(3) + Enq + Enq + crcTail, Enq + Enq + Ack(2) + Ack(2)},
    };
    for (const Row& row : rows) {
        MemoryPort port(9600);
        BProbe protocol(port);
        fs::remove(dir / "FILE.BIN");
        port.Feed(row.first);
        if (!row.afterOurEnq.empty()) {
            port.ReplyTo(0x05, row.afterOurEnq);
        }
        EXPECT_TRUE(Run(port, protocol)) << row.label;
        EXPECT_EQ(CommStatus, 0) << row.label;
        EXPECT_EQ(ReadFile(dir / "FILE.BIN"), "abc") << row.label;
        EXPECT_EQ(port.TakeSent(),
                  OurPlusFrame() + row.sentBeforeAcks + Ack(3) + Ack(4) + Ack(5))
            << row.label;
        EXPECT_EQ(port.InputLeft(), 0u) << row.label;
    }
}

TEST_F(BRecovery, DownloadGivenUpAnswersTheHostsFailurePacketOnce) {
    // Packet 5 arrives damaged eleven times, each copy after the host's ENQ ENQ: this side
    // gives up. The host, left waiting, asks again and then gives up with a failure packet,
    // which is acknowledged once, with its own digit; the part received stays.
    MemoryPort port(9600);
    BProbe protocol(port);
    std::string damaged = Frame(5, "Nxyz", Variant::PlusCrcWindow2);
    damaged[damaged.find('x')] = 'q';
    std::string script = Frame(1, PlusData(1, 1), Variant::Classic) + Ack(2) +
                         Frame(3, "TDBfile.bin", Variant::PlusCrcWindow2) +
                         Frame(4, "Nabc", Variant::PlusCrcWindow2) + damaged;
    std::string expected = OurPlusFrame() + Ack(3) + Ack(4) + Nak;
    for (int i = 1; i < 11; ++i) {
        script += Enq + Enq + damaged;
        expected += Ack(4) + Ack(4) + (i < 10 ? Nak : "");
    }
    script += Enq + Enq + Frame(6, "FEgave up", Variant::PlusCrcWindow2);
    expected += Ack(6);
    port.Feed(script);
    EXPECT_TRUE(Run(port, protocol));
    EXPECT_EQ(CommStatus, BStatusReceiveFailed);
    EXPECT_EQ(port.TakeSent(), expected);
    EXPECT_EQ(port.InputLeft(), 0u) << "the failure packet is taken within the session";
    EXPECT_EQ(protocol.HostFailureText(), "Egave up");
    EXPECT_EQ(ReadFile(dir / "FILE.BIN"), "abc");
    EXPECT_EQ(protocol.BytesTransferred(), 3);
}

} // namespace
