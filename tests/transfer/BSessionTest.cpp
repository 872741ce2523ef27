// Sessions of the terminal side against scripted host bytes: the "+" exchange, transfer
// requests, downloads and uploads, existing files, resume, the failure texts and the confinement
// of host-named files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/dos/Dos.h"
#include "tests/support/FileBytes.h"
#include "tests/transfer/BFolderTest.h"
#include "tests/transfer/BProbe.h"
#include "tests/transfer/ByteString.h"
#include "tests/transfer/MemoryPort.h"

namespace fs = std::filesystem;

namespace {

// Deterministic pseudo-random bytes: a linear congruential step from seed 12345, wrapping mod
// 2^32, keeps bits 16 to 23 of each state. Equal sizes give equal bytes, so a test can compare a
// received file with a fresh Pattern of the same size, and the bytes include control characters
// that need quoting.
std::string Pattern(size_t size) {
    std::string s(size, '\0');
    uint32_t x = 12345;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

// The host's "+" packet data: "+" and the 17 parameter bytes.
std::string HostPlus(int sendWindow, int blockSize, int check,
                     const QuoteSet& quotes = DefaultQuoteSet) {
    // Seven bytes, the 8 bytes of the quote set, then three more: 18 in all. Only the window,
    // block-size and check bytes vary, and callers cut the result with substr to send a shortened
    // packet.
    std::string d = S({'+', sendWindow, 1, blockSize, check, 1, 0});
    d += std::string(quotes.begin(), quotes.end());
    d += S({1, 0, 1});
    return d;
}

// This side's "+" packet data at the given offered block size: windows of two both ways.
std::string OurPlus(int blockSize) {
    // Differs from HostPlus only in its second byte and its fixed check byte of 1; the block size
    // follows the line rate, as BlockSizeOfferedByLineRate shows.
    std::string d = S({'+', 2, 2, blockSize, 1, 1, 0});
    d += std::string(DefaultQuoteSet.begin(), DefaultQuoteSet.end());
    d += S({1, 0, 1});
    return d;
}

class BSession : public BFolderTest {
  public:
    BSession() : BFolderTest("bsession") {}
};

// --- Construction and the "+" exchange ---------------------------------------------------

struct RateCase {
    const char* label;
    int32_t baud;
    int ourBlockSize;
};

// Block-size codes as the labels read them: 1 is 128 bytes, 4 is 512 and 8 is 1024. The rate
// limits are 300 and 1200 bps, the same ones the next test recomputes, and a freshly built
// BProtocol names itself Classic B.
TEST_F(BSession, BlockSizeOfferedByLineRate) {
    const RateCase cases[] = {
        {"300 bps: 128-byte blocks", 300, 1},
        {"1200 bps: 512", 1200, 4},
        {"2400 bps: 1024", 2400, 8},
        {"57600 bps: 1024", 57600, 8},
    };
    for (const auto& c : cases) {
        MemoryPort port(c.baud);
        BProtocol protocol(port, ExistsOverwrite);
        EXPECT_EQ(OurBlockSize, c.ourBlockSize) << c.label;
        EXPECT_EQ(ProtocolNames[9], "Classic B") << c.label;
    }
}

struct PlusCase {
    const char* label;
    int32_t baud;
    std::string hostPlus;
    int sendAhead;
    int blockBytes;
    uint8_t checkKind;
    bool nulQuoted; // character 00, which only the host's set names, is quoted
};

// Each case ends after the exchange: the host's "+" at sequence 1 and its acknowledgement of ours
// at 2, then silence. Send-ahead is the host's window plus one, at most 3: window 0 gives 1, 1
// gives 2, 5 gives 3. The block is the smaller offer (host 4 against our 8 gives 512; our 1 at 300
// bps gives 128), and a host code of 0 gives 512. A packet cut inside the quote set ignores the
// set, and one too short to hold the check byte means checksum.
TEST_F(BSession, TransportParametersAndAHostThatNeverGoesOn) {
    QuoteSet nulToo = DefaultQuoteSet;
    // The 0x80 bit of the set's first byte names character 00, which the default set leaves
    // unquoted.
    nulToo[0] |= 0x80; // character 00
    const PlusCase cases[] = {
        {"window 1, 1024 blocks, CRC", 9600, HostPlus(1, 8, 1), 2, 1024, BlockCheckCrc16, false},
        {"window 0 keeps one packet outstanding", 9600, HostPlus(0, 8, 1), 1, 1024, BlockCheckCrc16,
         false},
        {"host block size 4 at 2400 bps gives 512", 2400, HostPlus(1, 4, 1), 2, 512,
         BlockCheckCrc16, false},
        {"window 2 lets three packets be outstanding", 9600, HostPlus(2, 8, 1), 3, 1024,
         BlockCheckCrc16, false},
        {"a wider window is cut to 2", 9600, HostPlus(5, 8, 1), 3, 1024, BlockCheckCrc16, false},
        {"our 128-byte offer at 300 bps wins", 300, HostPlus(1, 8, 0), 2, 128, BlockCheckChecksum,
         false},
        {"host block size 0 gives 512", 9600, HostPlus(1, 0, 1), 2, 512, BlockCheckCrc16, false},
        {"host quote set adds characters", 9600, HostPlus(1, 8, 1, nulToo), 2, 1024,
         BlockCheckCrc16, true},
        {"10-byte packet: quote set ignored, missing bytes 0", 9600,
         HostPlus(1, 8, 1, nulToo).substr(0, 10), 2, 1024, BlockCheckCrc16, false},
        {"4-byte packet: no check method means checksum", 9600, HostPlus(1, 8, 1).substr(0, 4), 2,
         1024, BlockCheckChecksum, false},
    };
    for (const auto& c : cases) {
        MemoryPort port(c.baud);
        BProbe protocol(port);
        // Recomputes the block-size code this side offers, which goes into the expected "+"
        // packet.
        const int ourBlock = c.baud <= 300 ? 1 : c.baud <= 1200 ? 4 : 8;
        port.Feed(Frame(1, c.hostPlus, Variant::Classic) + Ack(2));
        // Nothing follows the exchange: after 10 seconds the session ends without a transfer.
        EXPECT_FALSE(Run(port, protocol)) << c.label;
        EXPECT_EQ(port.TakeSent(), Frame(2, OurPlus(ourBlock), Variant::Classic, AllQuoteSet))
            << c.label << ": our parameters go out fully quoted";
        EXPECT_EQ(ProtocolNames[9], "B Plus") << c.label;
        EXPECT_TRUE(protocol.BPlusActive()) << c.label;
        EXPECT_EQ(protocol.SendAheadMax(), c.sendAhead) << c.label;
        EXPECT_EQ(protocol.NegotiatedBlockBytes(), c.blockBytes) << c.label;
        EXPECT_EQ(protocol.BlockCheckKind(), c.checkKind) << c.label;
        EXPECT_EQ(protocol.Quotes()[0x00] != 0, c.nulQuoted) << c.label;
        EXPECT_NE(protocol.Quotes()[0x10], 0) << c.label << ": the default set stays";
        EXPECT_EQ(protocol.Quotes()[0x01], 0) << c.label << ": all-quoting is gone";
    }
}

// Without the host's acknowledgement of our "+", B Plus is never turned on and the protocol is
// named Quick B instead.
TEST_F(BSession, PlusExchangeThatIsNotAcknowledgedStaysQuickB) {
    MemoryPort port(9600);
    BProbe protocol(port);
    port.Feed(Frame(1, HostPlus(1, 8, 1), Variant::Classic));
    EXPECT_FALSE(Run(port, protocol));
    EXPECT_EQ(ProtocolNames[9], "Quick B");
    EXPECT_FALSE(protocol.BPlusActive());
}

// HandleEnq is called directly, before any packet is exchanged, so the answer reflects the
// starting state.
TEST_F(BSession, EnqAnswer) {
    MemoryPort port(9600);
    BProtocol protocol(port, ExistsOverwrite);
    protocol.HandleEnq();
    EXPECT_EQ(port.TakeSent(), S({0x10, '+', '+', 0x10, '0'}));
}

// --- Downloads ---------------------------------------------------------------------------

// The host's packets of a download from sequence `first`, with `blockBytes` per data packet;
// `acks` receives the acknowledgements the terminal owes for them.
std::string DownloadScript(int first, const std::string& request, const std::string& data,
                           size_t blockBytes, Variant variant, int* last = nullptr,
                           std::string* acks = nullptr) {
    // Sequence digits wrap from 9 to 0. Example: first 1, 1024 bytes at 512 per packet gives
    // request 1, data 2 and 3, TC at 4, and acknowledgements DLE 1 to DLE 4. Empty data gives only
    // the request and TC. Both outputs are optional.
    int seq = first;
    if (acks != nullptr) {
        *acks = Ack(seq);
    }
    std::string script = Frame(seq, request, variant);
    for (size_t at = 0; at < data.size(); at += blockBytes) {
        seq = (seq + 1) % 10;
        script += Frame(seq, "N" + data.substr(at, blockBytes), variant);
        if (acks != nullptr) {
            *acks += Ack(seq);
        }
    }
    seq = (seq + 1) % 10;
    script += Frame(seq, "TC", variant);
    if (acks != nullptr) {
        *acks += Ack(seq);
    }
    if (last != nullptr) {
        *last = seq;
    }
    return script;
}

// Acknowledgements of the packets from sequence `first` to `last` (no wrap).
std::string AcksFrom(int first, int last) {
    // When first is greater than last the loop never runs and the result is empty.
    std::string acks;
    for (int seq = first; seq <= last; ++seq) {
        acks += Ack(seq);
    }
    return acks;
}

struct DownloadCase {
    const char* label;
    size_t size;
    bool plus;
};

// Classic B uses 512-byte packets with no "+" exchange; B Plus negotiates 1024 with CRC. 5000
// bytes at 512 make 10 data packets and 70000 at 1024 make 69, so the sequence digit wraps several
// times within one file.
TEST_F(BSession, DownloadsAreByteIdentical) {
    const DownloadCase cases[] = {
        {"Classic B, empty file", 0, false},    {"Classic B, 1 byte", 1, false},
        {"Classic B, 1024 bytes", 1024, false}, {"Classic B, 5000 bytes", 5000, false},
        {"B Plus, empty file", 0, true},        {"B Plus, 1 byte", 1, true},
        {"B Plus, 1024 bytes", 1024, true},     {"B Plus, 70000 bytes", 70000, true},
    };
    for (const auto& c : cases) {
        MemoryPort port(9600);
        BProbe protocol(port);
        const std::string data = Pattern(c.size);
        std::string script;
        std::string acks;
        std::string expectedSent;
        if (c.plus) {
            // Our "+" went out as sequence 2 and the host acknowledges it, so the request takes
            // sequence 3.
            script = Frame(1, HostPlus(1, 8, 1), Variant::Classic) + Ack(2);
            script += DownloadScript(3, "TDBfile.bin", data, 1024, Variant::PlusCrcWindow2, nullptr,
                                     &acks);
            expectedSent = Frame(2, OurPlus(8), Variant::Classic, AllQuoteSet) + acks;
        } else {
            script = DownloadScript(1, "TDBfile.bin", data, 512, Variant::Classic, nullptr, &acks);
            expectedSent = acks;
        }
        // Removing FILE.BIN keeps a file from an earlier case from passing the byte comparison.
        fs::remove(dir / "FILE.BIN");
        port.Feed(script);
        EXPECT_TRUE(Run(port, protocol)) << c.label;
        EXPECT_EQ(CommStatus, 0) << c.label;
        EXPECT_EQ(port.TakeSent(), expectedSent) << c.label;
        EXPECT_EQ(ReadFile(dir / "FILE.BIN"), data) << c.label;
        EXPECT_FALSE(protocol.FileOpen()) << c.label;
    }
}

// The status hook records the size on every call; the last one, after the TI packet, must be
// 12345. The literal is split after \x01 because a hex escape would otherwise swallow the digits
// that follow.
TEST_F(BSession, FileInformationSetsTheSizeForProgress) {
    MemoryPort port(9600);
    BProbe protocol(port);
    std::vector<int32_t> sizes;
    protocol.SetStatusHook([&](TransferProtocol& p, bool, bool) { sizes.push_back(p.FileSize()); });
    port.Feed(Frame(1, "TDBsize.bin", Variant::Classic) +
              Frame(2,
                    "TI\x01\x01"
                    "12345 x",
                    Variant::Classic) +
              Frame(3, "Nabc", Variant::Classic) + Frame(4, "TC", Variant::Classic));
    EXPECT_TRUE(Run(port, protocol));
    EXPECT_EQ(port.TakeSent(), AcksFrom(1, 4));
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back(), 12345);
}

struct ExistsCase {
    const char* label;
    uint8_t answer;
    std::string keptFile;   // what MAIL.TXT holds afterwards
    std::string dollarFile; // what $AIL.TXT holds afterwards ("-": absent)
    uint16_t status;
    std::string failure; // failure packet expected ("" none)
};

// ExistsRename keeps the old file and writes to a name whose first character becomes $. For
// ExistsSkip the request is not acknowledged: this side sends a failure packet at sequence 2, the
// host's Ack(2) takes it, and no data follows.
TEST_F(BSession, ExistsAnswers) {
    const std::string old = "old contents";
    const std::string fresh = "new file from the host";
    const ExistsCase cases[] = {
        {"1 overwrites", ExistsOverwrite, fresh, "-", 0, ""},
        {"2 keeps the old file and writes $AIL.TXT", ExistsRename, old, fresh, 0, ""},
        {"3 skips: the transfer fails", ExistsSkip, old, "-", BStatusSkipped,
         "CCannot create file"},
        {"4 (any other) renames like 2", 4, old, fresh, 0, ""},
    };
    for (const auto& c : cases) {
        // Each case starts from the same old MAIL.TXT and no $AIL.TXT, since an earlier case may
        // have written either.
        fs::remove(dir / "$AIL.TXT");
        WriteFile(dir / "MAIL.TXT", old);
        MemoryPort port(9600);
        BProbe protocol(port, c.answer);
        std::string acks;
        std::string script =
            DownloadScript(1, "TDAC:\\DL\\MAIL.TXT", fresh, 512, Variant::Classic, nullptr, &acks);
        if (!c.failure.empty()) {
            script = Frame(1, "TDAC:\\DL\\MAIL.TXT", Variant::Classic) + Ack(2);
        }
        port.Feed(script);
        EXPECT_TRUE(Run(port, protocol)) << c.label;
        EXPECT_EQ(CommStatus, c.status) << c.label;
        EXPECT_EQ(ReadFile(dir / "MAIL.TXT"), c.keptFile) << c.label;
        if (c.dollarFile == "-") {
            EXPECT_FALSE(fs::exists(dir / "$AIL.TXT")) << c.label;
        } else {
            EXPECT_EQ(ReadFile(dir / "$AIL.TXT"), c.dollarFile) << c.label;
        }
        const std::string sent = port.TakeSent();
        if (!c.failure.empty()) {
            EXPECT_EQ(sent, Frame(2, "F" + c.failure, Variant::Classic)) << c.label;
        } else {
            EXPECT_EQ(sent, acks) << c.label;
        }
    }
}

// The hook's answer wins over the ExistsSkip given at construction, and it is asked once for the
// one existing file; the lower-case request still matches MAIL.TXT.
TEST_F(BSession, FileExistsHookDecides) {
    WriteFile(dir / "MAIL.TXT", "old");
    MemoryPort port(9600);
    BProbe protocol(port, ExistsSkip);
    int asked = 0;
    protocol.SetFileExistsHook([&](BProtocol&) {
        ++asked;
        return ExistsOverwrite;
    });
    port.Feed(DownloadScript(1, "TDAmail.txt", "new", 512, Variant::Classic));
    EXPECT_TRUE(Run(port, protocol));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ReadFile(dir / "MAIL.TXT"), "new");
}

// 70000 of 100000 bytes are already on disk. This side asks to resume with a Tr packet carrying
// the size and the CRC in decimal at sequence 4, and the host's Ack(4) accepts it. The remaining
// 30000 bytes follow as 30 packets of up to 1024 bytes from sequence 5.
TEST_F(BSession, ResumeOfAPartialDownload) {
    // B Plus with CRC: the partial file's check is the CRC over its bytes from FFFF hex.
    const std::string whole = Pattern(100000);
    const std::string partial = whole.substr(0, 70000);
    WriteFile(dir / "PART.BIN", partial);
    // Seeded with FFFF, the same start Frame uses for CRC-16.
    uint16_t crc = 0xFFFF;
    for (char ch : partial) {
        crc = UpdateCrc(crc, static_cast<uint8_t>(ch));
    }
    const std::string request = "Tr70000 " + std::to_string(crc) + " ";

    MemoryPort port(9600);
    BProbe protocol(port, ExistsResume);
    std::string acks;
    std::string script = Frame(1, HostPlus(1, 8, 1), Variant::Classic) + Ack(2) +
                         Frame(3, "TDBpart.bin", Variant::PlusCrcWindow2) + Ack(4);
    // The rest of the file follows the acknowledged resume request, from sequence 5 on.
    std::string rest =
        DownloadScript(4, "", whole.substr(70000), 1024, Variant::PlusCrcWindow2, nullptr, &acks);
    // DownloadScript always opens with a request frame. The one with empty data at sequence 4 is
    // removed here, along with Ack(4), because our resume request takes that sequence.
    rest = rest.substr(Frame(4, "", Variant::PlusCrcWindow2).size());
    acks = acks.substr(Ack(4).size());
    port.Feed(script + rest);
    EXPECT_TRUE(Run(port, protocol));
    EXPECT_EQ(CommStatus, 0);
    EXPECT_TRUE(protocol.ResumeAccepted());
    EXPECT_EQ(port.TakeSent(), Frame(2, OurPlus(8), Variant::Classic, AllQuoteSet) +
                                   Frame(4, request, Variant::PlusCrcWindow2) + acks);
    EXPECT_EQ(ReadFile(dir / "PART.BIN"), whole);
}

// The host answers the resume request with Tf, so the file is written from its start: the stale
// bytes are replaced, not kept ahead of the new ones.
TEST_F(BSession, StartOverAfterResumeRequest) {
    WriteFile(dir / "PART.BIN", "stale partial bytes");
    MemoryPort port(9600);
    BProbe protocol(port, ExistsResume);
    // Resume is asked for only after a "+" exchange in which the host offered it.
    const Variant v = Variant::PlusCrcWindow2;
    port.Feed(Frame(1, HostPlus(1, 8, 1), Variant::Classic) + Ack(2) +
              Frame(3, "TDBpart.bin", v) + Ack(4) + Frame(5, "Tf", v) + Frame(6, "Nfresh", v) +
              Frame(7, "TC", v));
    EXPECT_TRUE(Run(port, protocol));
    EXPECT_EQ(CommStatus, 0);
    EXPECT_EQ(ReadFile(dir / "PART.BIN"), "fresh");
}

// --- Uploads -----------------------------------------------------------------------------

struct UploadCase {
    const char* label;
    size_t size;
    bool plus;
};

// The host's request and all of its acknowledgements are fed at once, yet this side's packets must
// still come out in order: data packets of 512 (Classic B) or 1024 (B Plus), then TC. An empty
// file sends only TC, and exactly 1024 bytes fit one B Plus packet.
TEST_F(BSession, UploadsSendTheOfferedFile) {
    const UploadCase cases[] = {
        {"Classic B, empty file: only the end packet", 0, false},
        {"Classic B, 1 byte", 1, false},
        {"Classic B, 1024 bytes in two 512-byte packets", 1024, false},
        {"B Plus, empty file", 0, true},
        {"B Plus, exactly 1024 bytes: one data packet", 1024, true},
        {"B Plus, 5000 bytes", 5000, true},
    };
    for (const auto& c : cases) {
        const std::string data = Pattern(c.size);
        WriteFile(dir / "CISTEMP.MSG", data);
        MemoryPort port(9600);
        BProbe protocol(port);
        // OfferFile names the only file the host may fetch; the DOS path in the request is matched
        // against it.
        protocol.OfferFile("CISTEMP.MSG");
        const Variant v = c.plus ? Variant::PlusCrcWindow2 : Variant::Classic;
        const size_t block = c.plus ? 1024 : 512;
        std::string script;
        std::string expected;
        int seq = 1;
        if (c.plus) {
            script = Frame(1, HostPlus(1, 8, 1), Variant::Classic) + Ack(2);
            expected = Frame(2, OurPlus(8), Variant::Classic, AllQuoteSet);
            seq = 3;
        }
        script += Frame(seq, "TUAC:\\WORK\\CISTEMP.MSG", v);
        std::string acks;
        for (size_t at = 0; at < data.size(); at += block) {
            seq = (seq + 1) % 10;
            expected += Frame(seq, "N" + data.substr(at, block), v);
            acks += Ack(seq);
        }
        seq = (seq + 1) % 10;
        expected += Frame(seq, "TC", v);
        acks += Ack(seq);
        port.Feed(script + acks);
        EXPECT_TRUE(Run(port, protocol)) << c.label;
        EXPECT_EQ(CommStatus, 0) << c.label;
        EXPECT_EQ(port.TakeSent(), expected) << c.label;
    }
}

// Only the owner may read the file, so the upload must open it without asking to write. The host
// requests ro.txt in lower case; data goes at 2 and TC at 3.
TEST_F(BSession, ReadOnlyFileCanBeUploaded) {
    WriteFile(dir / "RO.TXT", "read only");
    fs::permissions(dir / "RO.TXT", fs::perms::owner_read);
    MemoryPort port(9600);
    BProbe protocol(port);
    protocol.OfferFile("RO.TXT");
    port.Feed(Frame(1, "TUAro.txt", Variant::Classic) + Ack(2) + Ack(3));
    EXPECT_TRUE(Run(port, protocol));
    EXPECT_EQ(CommStatus, 0);
    EXPECT_EQ(port.TakeSent(),
              Frame(2, "Nread only", Variant::Classic) + Frame(3, "TC", Variant::Classic));
}

// Ack(2) covers the data packet, but TC at 3 is never acknowledged: Run still returns true while
// the status shows failure.
TEST_F(BSession, UploadWhoseEndIsNeverAcknowledgedFails) {
    WriteFile(dir / "CISTEMP.MSG", "abc");
    MemoryPort port(9600);
    BProbe protocol(port);
    protocol.OfferFile("CISTEMP.MSG");
    // The data is acknowledged, the end packet never is.
    port.Feed(Frame(1, "TUAcistemp.msg", Variant::Classic) + Ack(2));
    EXPECT_TRUE(Run(port, protocol));
    EXPECT_NE(CommStatus, 0);
}

// --- Host-named files --------------------------------------------------------------------

struct HostileCase {
    const char* label;
    std::string requested;
    std::string written; // "" when the request must be refused
};

// Every name is cut to its last path component and upper-cased. A name with nothing left, or only
// dot-dot, is refused with a C failure at sequence 2, which the host acknowledges. Accepted files
// are read back from dir/sub after SetDownloadDirectory("SUB").
TEST_F(BSession, DownloadsStayInTheDownloadDirectory) {
    fs::create_directories(dir / "sub");
    const HostileCase cases[] = {
        {"lower-case name is upper-cased", "cistemp.msg", "CISTEMP.MSG"},
        {"drive and directory dropped", "C:\\X\\CISTEMP.MSG", "CISTEMP.MSG"},
        {"absolute host path", "/etc/passwd", "PASSWD"},
        {"dot-dot climbing, backslashes", "..\\..\\..\\EVIL.TXT", "EVIL.TXT"},
        {"dot-dot climbing, slashes", "../../../evil2.txt", "EVIL2.TXT"},
        {"drive-relative name", "D:EVIL3.TXT", "EVIL3.TXT"},
        {"mixed separators", "sub/x\\..\\evil4.txt", "EVIL4.TXT"},
        {"nothing but dot-dot is refused", "..", ""},
        {"a trailing separator is refused", "C:\\TEMP\\", ""},
        {"an empty name is refused", "", ""},
    };
    const auto before = fs::directory_iterator(dir);
    for (const auto& c : cases) {
        MemoryPort port(9600);
        BProbe protocol(port);
        protocol.SetDownloadDirectory("SUB");
        if (c.written.empty()) {
            port.Feed(Frame(1, "TDB" + c.requested, Variant::Classic) + Ack(2));
        } else {
            port.Feed(DownloadScript(1, "TDB" + c.requested, "payload", 512, Variant::Classic));
        }
        EXPECT_TRUE(Run(port, protocol)) << c.label;
        if (c.written.empty()) {
            EXPECT_NE(CommStatus, 0) << c.label;
            EXPECT_EQ(port.TakeSent(), Frame(2, "FCCannot create file", Variant::Classic))
                << c.label;
        } else {
            EXPECT_EQ(CommStatus, 0) << c.label;
            EXPECT_EQ(ReadFile(dir / "sub" / c.written), "payload") << c.label;
        }
    }
    // Nothing was written anywhere but in the download directory.
    std::vector<std::string> top;
    for (const auto& entry : fs::directory_iterator(dir)) {
        top.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(top, std::vector<std::string>{"sub"});
    // An absolute host path must not reach the real file system either.
    EXPECT_FALSE(fs::exists("/etc/EVIL.TXT"));
}

// The requested name is matched by its last component, case aside, against the offered one. Any
// other name gets an M failure at sequence 2, even when the file exists, as SECRET.TXT does;
// Ack(2) and Ack(3) cover data and TC when the upload goes ahead.
TEST_F(BSession, UploadsSendOnlyTheOfferedFile) {
    WriteFile(dir / "CISTEMP.MSG", "the offered file");
    WriteFile(dir / "SECRET.TXT", "not offered");
    const HostileCase cases[] = {
        {"the offered name", "CISTEMP.MSG", "the offered file"},
        {"the offered name under another directory", "C:\\WORK\\CISTEMP.MSG", "the offered file"},
        {"the offered name in lower case", "cistemp.msg", "the offered file"},
        {"dot-dot in front still means the offered file", "..\\..\\CISTEMP.MSG",
         "the offered file"},
        {"another file in the same directory", "SECRET.TXT", ""},
        {"an absolute host path", "/etc/passwd", ""},
        {"a drive path", "C:\\AUTOEXEC.BAT", ""},
        {"dot-dot only", "..", ""},
        {"an empty name", "", ""},
    };
    for (const auto& c : cases) {
        MemoryPort port(9600);
        BProbe protocol(port);
        protocol.OfferFile("CISTEMP.MSG");
        port.Feed(Frame(1, "TUA" + c.requested, Variant::Classic) + Ack(2) + Ack(3));
        EXPECT_TRUE(Run(port, protocol)) << c.label;
        const std::string sent = port.TakeSent();
        if (c.written.empty()) {
            EXPECT_NE(CommStatus, 0) << c.label;
            EXPECT_EQ(sent, Frame(2, "FMFile not found", Variant::Classic)) << c.label;
        } else {
            EXPECT_EQ(CommStatus, 0) << c.label;
            EXPECT_EQ(sent, Frame(2, "N" + c.written, Variant::Classic) +
                                Frame(3, "TC", Variant::Classic))
                << c.label;
        }
    }
}

// --- Failure texts -----------------------------------------------------------------------

struct FailureCase {
    const char* label;
    std::string script;  // after the DLE the caller takes
    std::string failure; // the failure packet's data
    int failureSeq;
    bool result; // ProcessLeadIn's answer
};

// The first three cases fail at the first packet and Run returns false; the last two fail inside a
// transfer and it returns true. The failure packet takes the sequence after the host's last
// packet, and only the tail of what was sent is compared, since acknowledgements may come before
// it.
TEST_F(BSession, FailureTexts) {
    const FailureCase cases[] = {
        {"direction X", Frame(1, "TXBname", Variant::Classic) + Ack(2),
         "FNUnimplemented Transfer Function", 2, false},
        {"file type Z", Frame(1, "TDZname", Variant::Classic) + Ack(2), "FNUnimplemented File Type",
         2, false},
        {"a first packet Q", Frame(1, "Qwhat", Variant::Classic) + Ack(2), "FNUnknown packet type",
         2, false},
        {"an unknown T packet during a download",
         Frame(1, "TDBname", Variant::Classic) + Frame(2, "Tz", Variant::Classic) + Ack(3),
         "FNInvalid T Packet", 3, true},
        {"an upload of a file nobody offered", Frame(1, "TUBname", Variant::Classic) + Ack(2),
         "FMFile not found", 2, true},
    };
    for (const auto& c : cases) {
        MemoryPort port(9600);
        BProbe protocol(port);
        port.Feed(c.script);
        EXPECT_EQ(Run(port, protocol), c.result) << c.label;
        EXPECT_NE(CommStatus, 0) << c.label;
        const std::string sent = port.TakeSent();
        // In the unknown-T case the request is 1 and Tz is 2, so the failure goes at 3.
        const std::string packet = Frame(c.failureSeq, c.failure, Variant::Classic);
        ASSERT_GE(sent.size(), packet.size()) << c.label;
        EXPECT_EQ(sent.substr(sent.size() - packet.size()), packet) << c.label;
    }
}

// Writes to /dev/full fail with no space left, so the first data packet cannot be written. Only
// the request is acknowledged: the data packet at 2 is not, and the failure goes at 3.
TEST_F(BSession, WriteFailureSendsEWriteFailure) {
    // The download directory is the host's /dev and the host names "full": every write fails.
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    ASSERT_TRUE(DosConfigure("C=/", "/dev"));
    MemoryPort port(9600);
    BProbe protocol(port);
    port.Feed(Frame(1, "TDBfull", Variant::Classic) + Frame(2, "Nxyz", Variant::Classic) + Ack(3));
    EXPECT_TRUE(Run(port, protocol));
    EXPECT_EQ(CommStatus, BStatusWriteFailed);
    EXPECT_EQ(port.TakeSent(), Ack(1) + Frame(3, "FEWrite failure", Variant::Classic));
}

TEST_F(BSession, ReadFailureSendsEFileReadFailure) {
    // This process's memory file opens, but reading it from offset 0 fails.
    if (!fs::exists("/proc/self/mem")) {
        GTEST_SKIP() << "no /proc/self/mem";
    }
    MemoryPort port(9600);
    BProbe protocol(port);
    // The host's request for mem matches the offered file by its last component.
    protocol.OfferFile("C:\\PROC\\SELF\\MEM");
    port.Feed(Frame(1, "TUBmem", Variant::Classic) + Ack(2));
    EXPECT_TRUE(Run(port, protocol));
    EXPECT_GT(CommStatus, ErrorOffset) << "10000 + the read error";
    EXPECT_EQ(port.TakeSent(), Frame(2, "FEFile read failure", Variant::Classic));
}

// A directory offered as a file is refused like a missing one, with an M failure at 2.
TEST_F(BSession, DirectoryIsNotSent) {
    fs::create_directories(dir / "ADIR");
    MemoryPort port(9600);
    BProbe protocol(port);
    protocol.OfferFile("ADIR");
    port.Feed(Frame(1, "TUBadir", Variant::Classic) + Ack(2));
    EXPECT_TRUE(Run(port, protocol));
    EXPECT_NE(CommStatus, 0);
    EXPECT_EQ(port.TakeSent(), Frame(2, "FMFile not found", Variant::Classic));
}

// After the first data packet the input runs out: the session ends as a failed receive while Run
// still returns true.
TEST_F(BSession, DownloadThatStopsArrivingFails) {
    MemoryPort port(9600);
    BProbe protocol(port);
    port.Feed(Frame(1, "TDBcut.bin", Variant::Classic) + Frame(2, "Nfirst part", Variant::Classic));
    EXPECT_TRUE(Run(port, protocol));
    EXPECT_EQ(CommStatus, BStatusReceiveFailed);
}

// The host's F packet is acknowledged like any other, with Ack(3), and the status becomes
// BStatusFailure.
TEST_F(BSession, HostFailurePacketEndsTheDownload) {
    MemoryPort port(9600);
    BProbe protocol(port);
    port.Feed(Frame(1, "TDBgone.bin", Variant::Classic) + Frame(2, "Ndata", Variant::Classic) +
              Frame(3, "FEhost disk error", Variant::Classic));
    EXPECT_TRUE(Run(port, protocol));
    EXPECT_EQ(CommStatus, BStatusFailure);
    EXPECT_EQ(port.TakeSent(), AcksFrom(1, 3));
}

// The port polls this flag through AbortAlways, which returns the flag's value rather than true.
bool g_abort = false;
bool AbortAlways() {
    return g_abort;
}

// The status hook sets the abort flag once bytes are written, so the port reports an abort after
// the first data packet. This side sends an A failure at 3 that the host never acknowledges, which
// GiveUp reports. The log hook records event values in order.
TEST_F(BSession, UserAbortDuringADownload) {
    MemoryPort port(9600);
    BProbe protocol(port);
    port.Feed(Frame(1, "TDBabort.bin", Variant::Classic) + Frame(2, "Ndata", Variant::Classic));
    g_abort = false;
    std::vector<std::string> events;
    protocol.SetLogHook([&](TransferProtocol&, TransferEvent e) {
        events.push_back(std::to_string(static_cast<int>(e)));
    });
    protocol.SetStatusHook([&](TransferProtocol&, bool, bool) {
        // The user presses Cancel once the first data packet is written.
        if (protocol.BytesTransferred() > 0) {
            g_abort = true;
        }
    });
    port.SetAbortHook(&AbortAlways);
    EXPECT_TRUE(Run(port, protocol));
    // The hook and the flag are reset before the checks, so later tests do not run with the abort
    // still set.
    port.SetAbortHook(nullptr);
    g_abort = false;
    EXPECT_NE(CommStatus, 0);
    EXPECT_TRUE(protocol.GiveUp()) << "the failure packet was never acknowledged: three presses";
    EXPECT_EQ(port.TakeSent(), AcksFrom(1, 2) + Frame(3, "FAAborted by user", Variant::Classic));
    EXPECT_EQ(events, (std::vector<std::string>{"0", "2"}));
}

} // namespace
