// The terminal side against hosts and lines that misbehave: a panic abort, a "+" exchange whose
// acknowledgement is lost, a line that closes, existing files that a rename must not touch,
// host names with control characters, and resume asked for only when the host offered it.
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
#include "transfer/BStatusText.h"

namespace fs = std::filesystem;

namespace {

std::string HostPlus(int downloadResume) {
    std::string d = S({'+', 1, 1, 8, 1, 1, 0});
    d += std::string(DefaultQuoteSet.begin(), DefaultQuoteSet.end());
    d += S({downloadResume, 0, 1});
    return d;
}

const std::string PanicAbort = S({0x10, 0x10, 0x10, 0x10});

class BLineFault : public BFolderTest {
  public:
    BLineFault() : BFolderTest("blinefault") {}
  protected:
    uint64_t Now() const { return Clock().MonotonicMs(); }
};

// --- Panic abort ----------------------------------------------------------------------------

TEST_F(BLineFault, PanicAbortInADownloadEndsTheTransferAndLeavesTheEnqsForTerminalMode) {
    MemoryPort port(9600);
    BProbe protocol(port);
    const std::string enqs(5, '\x05');
    port.Feed(Frame(1, "TDBfile.bin", Variant::Classic) + Frame(2, "Nabc", Variant::Classic) +
              PanicAbort + enqs);
    const uint64_t before = Now();
    EXPECT_TRUE(Run(port, protocol)) << "the request was carried out, and failed";
    EXPECT_EQ(CommStatus, BStatusFailure);
    EXPECT_TRUE(protocol.HostAborted());
    EXPECT_LT(Now() - before, 1000u) << "noticed at once, not after a time-out";
    // Only the acknowledgements of the request and the data: no NAK, no answer to the ENQs,
    // which are left for the caller to answer as at the start.
    EXPECT_EQ(port.TakeSent(), Ack(1) + Ack(2));
    EXPECT_EQ(port.InputLeft(), enqs.size());
}

TEST_F(BLineFault, PanicAbortWhileSendingEndsTheUpload) {
    WriteFile(dir / "OUT.TXT", std::string(2000, 'x'));
    MemoryPort port(9600);
    BProbe protocol(port);
    protocol.OfferFile("OUT.TXT");
    port.Feed(Frame(1, "TUAout.txt", Variant::Classic) + PanicAbort + "\x05");
    const uint64_t before = Now();
    EXPECT_TRUE(Run(port, protocol));
    EXPECT_EQ(CommStatus, BStatusFailure);
    EXPECT_TRUE(protocol.HostAborted());
    EXPECT_LT(Now() - before, 1000u);
    EXPECT_EQ(port.InputLeft(), 1u);
}

TEST_F(BLineFault, TwoDlesOfNoiseAreNoPanic) {
    MemoryPort port(9600);
    BProbe protocol(port);
    port.Feed(Frame(1, "TDBfile.bin", Variant::Classic) + S({0x10, 0x10, 'x'}) +
              Frame(2, "Nabc", Variant::Classic) + Frame(3, "TC", Variant::Classic));
    EXPECT_TRUE(Run(port, protocol));
    EXPECT_EQ(CommStatus, 0);
    EXPECT_FALSE(protocol.HostAborted());
    EXPECT_EQ(ReadFile(dir / "FILE.BIN"), "abc");
}

// --- A "+" exchange that cannot complete ------------------------------------------------------

TEST_F(BLineFault, LostAcknowledgementOfOurPlusPacketEndsWithinTheRetryLimit) {
    MemoryPort port(9600);
    BProbe protocol(port);
    // The host never acknowledges our "+": it goes on under CRC, which this side cannot check
    // yet, asks with ENQ every second and finally sends a failure packet.
    std::string host = Frame(1, HostPlus(1), Variant::Classic) +
                       Frame(3, "TDBfile.bin", Variant::PlusCrcWindow2);
    for (int i = 0; i < 20; ++i) {
        host += "\x05";
    }
    host += Frame(4, "EToo many errors", Variant::PlusCrcWindow2);
    port.Feed(host);
    const uint64_t before = Now();
    EXPECT_FALSE(Run(port, protocol)) << "no transfer was carried out";
    EXPECT_EQ(protocol.FailureCode(), BStatusFailure) << "but the failure is reported";
    EXPECT_EQ(CommStatus, BStatusFailure);
    // Each ENQ counts as an error of the wait; the old wait read them past and then sat out
    // eleven rounds of 30-second time-outs.
    EXPECT_LT(Now() - before, 30000u);
}

// --- A line that closes ------------------------------------------------------------------------

TEST_F(BLineFault, LostCarrierFailsTheTransferAtOnce) {
    MemoryPort port(9600);
    BProbe protocol(port);
    // After the first data packet the host goes away.
    protocol.SetStatusHook([&](TransferProtocol& p, bool, bool) {
        if (p.BytesTransferred() > 0) {
            port.SetCarrier(false);
        }
    });
    port.Feed(Frame(1, "TDBfile.bin", Variant::Classic) + Frame(2, "Nabc", Variant::Classic));
    const uint64_t before = Now();
    EXPECT_TRUE(Run(port, protocol));
    EXPECT_EQ(CommStatus, BStatusReceiveFailed);
    EXPECT_TRUE(protocol.CarrierLost());
    EXPECT_LT(Now() - before, 1000u) << "not after ten 30-second time-outs";
}

TEST_F(BLineFault, LineWithoutCarrierFromTheStartIsNotTakenForALostOne) {
    // A cable without the carrier wire shows none all along: transfers must still run.
    MemoryPort port(9600);
    port.SetCarrier(false);
    BProbe protocol(port);
    port.Feed(Frame(1, "TDBfile.bin", Variant::Classic) + Frame(2, "Nabc", Variant::Classic) +
              Frame(3, "TC", Variant::Classic));
    EXPECT_TRUE(Run(port, protocol));
    EXPECT_EQ(CommStatus, 0);
    EXPECT_FALSE(protocol.CarrierLost());
}

// --- The user's Cancel ------------------------------------------------------------------------

// The abort hook presses Cancel at a fake-clock time and counts how often it was asked, the
// way the session's hook keeps the window live.
uint64_t g_pressAt = 0;
uint32_t g_hookCalls = 0;
bool CancelAtPressTime() {
    ++g_hookCalls;
    return Clock().MonotonicMs() >= g_pressAt;
}

struct CancelCase {
    const char* label;
    std::string host; // what the host sent before the line went quiet
    const char* offered;
};

TEST_F(BLineFault, CancelEndsEveryStalledWaitAtOnce) {
    const std::string request = Frame(1, "TDBstall.bin", Variant::Classic);
    const CancelCase cases[] = {
        {"waiting for the next packet", request + Frame(2, "Nfirst", Variant::Classic), ""},
        {"inside a packet that stops half-way",
         request + Frame(2, "Nfirst part", Variant::Classic).substr(0, 7), ""},
        {"waiting for the acknowledgement of an upload packet",
         Frame(1, "TUAout.txt", Variant::Classic), "OUT.TXT"},
        {"waiting for the request after the parameter exchange",
         Frame(1, HostPlus(1), Variant::Classic) + Ack(2), ""},
    };
    WriteFile(dir / "OUT.TXT", std::string(3000, 'x'));
    for (const auto& c : cases) {
        MemoryPort port(9600);
        BProbe protocol(port);
        if (*c.offered != 0) {
            protocol.OfferFile(c.offered);
        }
        port.Feed(c.host);
        const uint64_t before = Now();
        g_pressAt = before + 2000;
        g_hookCalls = 0;
        port.SetAbortHook(&CancelAtPressTime);
        Run(port, protocol);
        port.SetAbortHook(nullptr);
        EXPECT_LT(Now() - g_pressAt, 500u) << c.label << ": seen at once, not after a time-out";
        EXPECT_GE(g_hookCalls, 10u) << c.label << ": the hook is asked all through the wait";
        EXPECT_NE(port.TakeSent().find("FAAborted by user"), std::string::npos) << c.label;
        EXPECT_TRUE(protocol.Aborting()) << c.label;
    }
}

// --- Existing files ----------------------------------------------------------------------------

struct RenameCase {
    const char* label;
    std::vector<std::string> existing; // each holds its own name as content
    const char* stored;                // where the received file must go
};

TEST_F(BLineFault, RenameNeverOverwritesAnotherFile) {
    const RenameCase cases[] = {
        {"only the file itself: the $ name", {"R100K.BIN"}, "$100K.BIN"},
        {"$ name taken too: a number", {"R100K.BIN", "$100K.BIN"}, "$100K1.BIN"},
        {"number taken: the next one", {"R100K.BIN", "$100K.BIN", "$100K1.BIN"}, "$100K2.BIN"},
        {"eight-character name: the number replaces its end",
         {"ABCDEFGH.TXT", "$BCDEFGH.TXT"},
         "$BCDEFG1.TXT"},
        {"no extension", {"NOTES", "$OTES"}, "$OTES1"},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const std::string& name : c.existing) {
            WriteFile(dir / name, name);
        }
        MemoryPort port(9600);
        BProbe protocol(port, ExistsRename);
        const std::string request = "TDB" + c.existing.front();
        port.Feed(Frame(1, request, Variant::Classic) + Frame(2, "Nnew", Variant::Classic) +
                  Frame(3, "TC", Variant::Classic));
        EXPECT_TRUE(Run(port, protocol)) << c.label;
        EXPECT_EQ(CommStatus, 0) << c.label;
        EXPECT_EQ(ReadFile(dir / c.stored), "new") << c.label;
        for (const std::string& name : c.existing) {
            EXPECT_EQ(ReadFile(dir / name), name) << c.label << ": " << name << " untouched";
        }
    }
}

TEST_F(BLineFault, RenameWithNoFreeNameIsRefused) {
    WriteFile(dir / "R.BIN", "R.BIN");
    WriteFile(dir / "$.BIN", "$.BIN");
    for (int n = 1; n <= 999; ++n) {
        WriteFile(dir / ("$" + std::to_string(n) + ".BIN"), "kept");
    }
    MemoryPort port(9600);
    BProbe protocol(port, ExistsRename);
    port.Feed(Frame(1, "TDBr.bin", Variant::Classic) + Ack(2) + Frame(3, "Nnew", Variant::Classic));
    EXPECT_TRUE(Run(port, protocol));
    EXPECT_NE(CommStatus, 0);
    EXPECT_NE(port.TakeSent().find("FCCannot create file"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "$.BIN"), "$.BIN");
    EXPECT_EQ(ReadFile(dir / "$999.BIN"), "kept");
}

struct ResumeCase {
    const char* label;
    bool plusExchange;
    int hostOffersResume;
};

TEST_F(BLineFault, ResumeIsAskedForOnlyWhenTheHostOfferedIt) {
    const ResumeCase cases[] = {
        {"Classic B: no resume", false, 0},
        {"B Plus without download resume", true, 0},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "PART.BIN", "stale partial bytes");
        MemoryPort port(9600);
        BProbe protocol(port, ExistsResume);
        std::string host;
        Variant v = Variant::Classic;
        int seq = 1;
        if (c.plusExchange) {
            host = Frame(1, HostPlus(c.hostOffersResume), Variant::Classic) + Ack(2);
            v = Variant::PlusCrcWindow2;
            seq = 3;
        }
        host += Frame(seq, "TDBpart.bin", v) + Frame(seq + 1, "Nwhole file", v) +
                Frame(seq + 2, "TC", v);
        port.Feed(host);
        EXPECT_TRUE(Run(port, protocol)) << c.label;
        EXPECT_EQ(CommStatus, 0) << c.label;
        EXPECT_FALSE(protocol.ResumeAccepted()) << c.label;
        EXPECT_EQ(port.TakeSent().find("Tr"), std::string::npos) << c.label << ": no resume request";
        // The host sends the whole file, so it is received anew, as its start-over would do.
        EXPECT_EQ(ReadFile(dir / "PART.BIN"), "whole file") << c.label;
    }
}

// --- Names from the host -----------------------------------------------------------------------

TEST_F(BLineFault, ControlCharactersInTheHostsNameBecomeBlanks) {
    MemoryPort port(9600);
    BProbe protocol(port);
    const std::string name = "C:\\X\\\x1b[2Jbad\x07name\r\n.txt";
    port.Feed(Frame(1, "TDB" + name, Variant::Classic) + Frame(2, "Nabc", Variant::Classic) +
              Frame(3, "TC", Variant::Classic));
    EXPECT_TRUE(Run(port, protocol));
    EXPECT_EQ(CommStatus, 0);
    EXPECT_EQ(ReadFile(dir / " [2JBAD NAME  .TXT"), "abc");
    for (const auto& entry : fs::directory_iterator(dir)) {
        for (char ch : entry.path().filename().string()) {
            EXPECT_GE(static_cast<uint8_t>(ch), 0x20) << "stored name " << entry.path();
        }
    }
    for (char ch : protocol.RequestedName()) {
        EXPECT_GE(static_cast<uint8_t>(ch), 0x20) << "name shown to the user";
    }
}

// --- Failure texts -----------------------------------------------------------------------------

TEST_F(BLineFault, HostFailureTextIsKept) {
    MemoryPort port(9600);
    BProbe protocol(port);
    port.Feed(Frame(1, "TDBfile.bin", Variant::Classic) +
              Frame(2, "FEDisk full at host", Variant::Classic));
    EXPECT_TRUE(Run(port, protocol));
    EXPECT_EQ(CommStatus, BStatusFailure);
    EXPECT_EQ(protocol.HostFailureText(), "EDisk full at host");
}

TEST(BStatusText, CodesAreNamed) {
    const struct {
        uint16_t code;
        const char* text;
    } cases[] = {
        {0, "success"},
        {BStatusReceiveFailed, "receiving a packet failed"},
        {BStatusFailure, "failure packet received, or sending failed"},
        {BStatusTimeout, "timeout: no character within the wait"},
        {5, "DOS error 5 (access denied)"},
        {10002, "DOS error 2 (file not found)"},
        {80, "DOS error 80 (file exists)"},
        {123, "DOS error 123"},
        {4242, "unknown status"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DescribeTransferStatus(c.code), c.text) << c.code;
    }
}

} // namespace
