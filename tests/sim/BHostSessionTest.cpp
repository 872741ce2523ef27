// The host side against a hand-played terminal: what it sends first, its "+" packet and how
// it takes the terminal's, the transfer request, and whole transfers in both directions.
#include "tests/sim/TerminalEnd.h"
#include "tests/support/FileBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace wire;

namespace {

class BHostSession : public ::testing::Test {
  protected:
    void SetUp() override {
        // The buffer must be a writable array because mkdtemp replaces the trailing XXXXXX in
        // place; the folder's path is then kept in m_dir for every helper and row of the test.
        char pattern[] = "/tmp/bhost-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    // The path is wrapped in single quotes for the shell; the mkdtemp pattern holds no quote of
    // its own, so the command stays one argument.
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    // The bytes as a file of the test's folder; its path.
    std::string WriteSource(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = m_dir + "/" + name;
        WriteFile(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }
    // Returns the file's bytes as a vector so they compare directly against the vectors built by
    // AllBytes.
    static std::vector<uint8_t> StoredBytes(const std::string& path) {
        const std::string bytes = ReadFile(path);
        return {bytes.begin(), bytes.end()};
    }

    ScopedFakeClock m_clock;
    std::string m_dir;
};

// Every byte value, several times over, so that each quoted character crosses the line.
std::vector<uint8_t> AllBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // Because 7 is odd, i * 7 runs through all 256 byte values in any 256 consecutive i, and i
        // / 256 shifts each later block by one: i = 1 gives 7, i = 256 gives (1792 + 1) & 0xFF =
        // 1. The first 256 bytes thus already hold every value, control bytes included.
        bytes[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
    }
    return bytes;
}

// Plays the terminal's side of the "+" exchange; the host's "+" packet.
Packet ExchangePlus(TerminalEnd& end, const std::vector<uint8_t>& terminalPlus) {
    // The host's packet is read with the checksum (false), and it must be read before the terminal
    // answers with its own packet, which goes out as sequence 2.
    Packet plus = end.ReadPacket(false);
    end.Send(Frame(2, terminalPlus, false, AllSet));
    // The host must acknowledge sequence 2 before anything else is sent; the caller then expects
    // the transfer request as sequence 3.
    EXPECT_EQ(end.ReadAck(), 2) << "the terminal's + packet is acknowledged with its digit";
    return plus;
}

// Acknowledges every packet up to "T", "C"; the packets in order.
std::vector<Packet> AckUntilComplete(TerminalEnd& end, bool crc) {
    std::vector<Packet> packets;
    // The guard bounds the loop at 100 packets so a host that never sends "TC" ends the test with
    // a short list instead of hanging it.
    for (int guard = 0; guard < 100; ++guard) {
        Packet packet = end.ReadPacket(crc);
        // A negative sequence is how ReadPacket reports that no packet arrived; the loop stops
        // rather than acknowledging nothing.
        if (packet.sequence < 0) {
            ADD_FAILURE() << "no packet from the host";
            break;
        }
        if (!packet.checkGood) {
            ADD_FAILURE() << "bad check on packet " << packet.sequence;
            break;
        }
        // Each packet is acknowledged before it is recorded, so the host can go on sending; the
        // closing "TC" is acknowledged too and is the last entry returned.
        end.Send(Ack(packet.sequence));
        packets.push_back(packet);
        if (packet.data == Bytes("TC")) {
            break;
        }
    }
    return packets;
}

// Joins the payload of every packet that starts with 'N', dropping that leading byte; "T" packets
// such as "TI", "Tf" and "TC" add nothing.
std::vector<uint8_t> DataOf(const std::vector<Packet>& packets) {
    std::vector<uint8_t> data;
    for (const Packet& packet : packets) {
        if (!packet.data.empty() && packet.data[0] == 'N') {
            data.insert(data.end(), packet.data.begin() + 1, packet.data.end());
        }
    }
    return data;
}

TEST_F(BHostSession, SendsEnqFirstAndRepeatsItUntilAnswered) {
    struct Row {
        const char* label;
        uint32_t silentTries; // ENQs the terminal lets pass
        std::vector<uint8_t> beforeAnswer;
        BHostOutcome outcome;
    };
    // silentTries counts ENQs read without reply; with enqTries set to 3, a row with 3 silent
    // tries is never answered and the host must give up.
    const Row rows[] = {
        {"answered at once", 0, {}, BHostOutcome::LineClosed},
        {"answered at the third ENQ", 2, {}, BHostOutcome::LineClosed},
        {"answer after an echo and a stray DLE", 0, {'x', DLE, 'A'}, BHostOutcome::LineClosed},
        {"never answered", 3, {}, BHostOutcome::NoAnswer},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TerminalEnd end;
        BHostOptions options = TestOptions(BVariant::Classic);
        options.enqTries = 3;
        options.enqWaitMs = 1000;
        options.byteWaitMs = 1000;
        BHostTransfer transfer;
        transfer.direction = TransferDirection::FromTerminal;
        transfer.requestName = "X";
        transfer.intoDir = m_dir;
        HostThread host(end, options, transfer);
        // The ENQs the terminal lets pass must each arrive on their own, one per try, before
        // anything else.
        for (uint32_t i = 0; i < row.silentTries; ++i) {
            EXPECT_EQ(end.Read(), ENQ) << "try " << i;
        }
        // Only a row with a try left answers; the bytes in beforeAnswer precede the answer and
        // must not stop the host from reading it.
        if (row.silentTries < options.enqTries) {
            EXPECT_EQ(end.Read(), ENQ);
            end.Send(row.beforeAnswer);
            end.Send({DLE, '+', '+', DLE, '0'});
            // Answered: the transfer request follows. Then the terminal hangs up.
            const Packet request = end.ReadPacket(false);
            EXPECT_EQ(request.sequence, 1);
            EXPECT_EQ(request.data, Bytes("TUBX"));
            // Closing the line after the request is what turns the answered rows' outcome into
            // LineClosed.
            end.CloseTerminalSide();
        }
        const BHostResult result = host.Result();
        EXPECT_EQ(result.outcome, row.outcome) << OutcomeName(result.outcome);
        if (row.outcome == BHostOutcome::NoAnswer) {
            // On NoAnswer the host has written exactly enqTries ENQs (three here) and nothing
            // more.
            EXPECT_EQ(end.Log(), std::vector<uint8_t>(options.enqTries, ENQ));
        }
    }
}

TEST_F(BHostSession, PlusPacketCarriesTheHostParametersFullyQuoted) {
    struct Row {
        const char* label;
        BHostParams params;
        std::vector<uint8_t> expected;
    };
    BHostParams shortPacket;
    // With packetLength 10 the host's packet keeps only its first ten bytes, as the second row
    // expects.
    shortPacket.packetLength = 10;
    BHostParams custom;
    custom.sendWindow = 0;
    custom.blockSize = 4;
    custom.checkMethod = 0;
    // Eight quote-set bytes; in each expected packet they sit at positions 7 to 14, right after
    // the six one-byte fields.
    custom.quoteSet = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    const Row rows[] = {
        {"defaults",
         BHostParams{},
         {'+', 1, 1, 8, 1, 1, 0, 0x14, 0x00, 0xD4, 0x00, 0x00, 0x00, 0x00, 0x00, 1, 0, 1}},
        {"cut to 10 bytes", shortPacket, {'+', 1, 1, 8, 1, 1, 0, 0x14, 0x00, 0xD4}},
        {"window 0, 512 bytes, checksum, own quote set",
         custom,
         {'+', 0, 1, 4, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1, 0, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TerminalEnd end;
        BHostOptions options = TestOptions();
        options.params = row.params;
        options.byteWaitMs = 1000;
        BHostTransfer transfer;
        transfer.direction = TransferDirection::FromTerminal;
        transfer.requestName = "X";
        transfer.intoDir = m_dir;
        HostThread host(end, options, transfer);
        end.AnswerEnq();
        // The host's "+" packet is checked as sequence 1 under the checksum, whichever check
        // method its own parameters offer.
        const Packet plus = end.ReadPacket(false, false);
        EXPECT_EQ(plus.sequence, 1);
        EXPECT_TRUE(plus.checkGood) << "the + packet goes with the checksum";
        EXPECT_EQ(plus.data, row.expected);
        // Every byte below 0x20 or in 80..9F on the wire must be a DLE with a byte after it; a DLE
        // that is the last raw byte fails, as does any other raw control byte.
        for (size_t i = 0; i < plus.raw.size(); ++i) {
            const uint8_t c = plus.raw[i];
            const bool control = c < 0x20 || (c >= 0x80 && c < 0xA0);
            EXPECT_TRUE(!control || (c == DLE && i + 1 < plus.raw.size()))
                << "raw control byte " << int(c) << " at " << i;
        }
        end.CloseTerminalSide();
        // The outcome is not checked here; the call only lets this row's host finish after the
        // line is closed.
        host.Result();
    }
}

TEST_F(BHostSession, TerminalPlusPacketDecidesCheckBlockWindowAndQuoting) {
    struct Row {
        const char* label;
        std::vector<uint8_t> terminalPlus;
        bool crc;
        uint32_t packetBytes;
        uint32_t sendAhead;
        bool quotesC1; // the terminal's set asked for 80..9F
        uint8_t fileInformation;
    };
    std::vector<uint8_t> tenBytes = TerminalPlus();
    tenBytes.resize(10);
    std::vector<uint8_t> quoteHigh = TerminalPlus();
    // Bytes 11 to 14 are the last four of the quote set's eight bytes (positions 7 to 14 as laid
    // out in the host's packet), which the row marks as asking for 80..9F.
    for (size_t i = 11; i < 15; ++i) {
        quoteHigh[i] = 0xFF;
    }
    const Row rows[] = {
        {"as offered: CRC, 1024 bytes, two outstanding", TerminalPlus(), true, 1024, 2, false, 1},
        {"terminal offers 512-byte blocks", TerminalPlus(4), true, 512, 2, false, 1},
        {"terminal asks for the checksum", TerminalPlus(8, 0), false, 1024, 2, false, 1},
        {"terminal receive window 0", TerminalPlus(8, 1, 1, 0), true, 1024, 1, false, 1},
        {"terminal block size 0 means 512", TerminalPlus(0), true, 512, 2, false, 1},
        {"terminal asks to quote 80..9F", quoteHigh, true, 1024, 2, true, 1},
        // Its quote set is cut short, so it does not count; the bytes after it read as 0.
        {"10-byte packet", tenBytes, true, 1024, 2, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TerminalEnd end;
        BHostOptions options = TestOptions();
        // With no file-information packet, the host sends only data packets and "TC", so the count
        // below is exactly three.
        options.sendFileInformation = false;
        // packetBytes + 10 bytes make one full packet and a 10-byte tail: for 1024, packets of
        // 1025 and 11 data bytes (each with its 'N') and then "TC".
        std::vector<uint8_t> content = AllBytes(row.packetBytes + 10);
        BHostTransfer transfer;
        transfer.direction = TransferDirection::ToTerminal;
        transfer.requestName = "MAIL.TXT";
        transfer.sourcePath = WriteSource("mail", content);
        HostThread host(end, options, transfer);
        end.AnswerEnq();
        ExchangePlus(end, row.terminalPlus);
        const Packet request = end.ReadPacket(row.crc);
        // Sequence 3 follows the two "+" packets, and the checksum or CRC that the terminal chose
        // must already apply to it.
        EXPECT_EQ(request.sequence, 3);
        EXPECT_TRUE(request.checkGood);
        EXPECT_EQ(request.data, Bytes("TDBMAIL.TXT"));
        end.Send(Ack(3));
        const std::vector<Packet> packets = AckUntilComplete(end, row.crc);
        ASSERT_EQ(packets.size(), 3u);
        EXPECT_EQ(packets[0].data.size(), row.packetBytes + 1);
        EXPECT_EQ(DataOf(packets), content);
        bool sawRawC1 = false;
        for (const Packet& packet : packets) {
            for (uint8_t c : packet.raw) {
                sawRawC1 = sawRawC1 || (c >= 0x80 && c < 0xA0);
            }
        }
        // AllBytes puts every value 80..9F into the first 256 bytes, so such bytes go out raw
        // exactly when the terminal's quote set did not ask for them.
        EXPECT_EQ(sawRawC1, !row.quotesC1);
        const BHostResult result = host.Result();
        EXPECT_EQ(result.outcome, BHostOutcome::Completed) << result.detail;
        EXPECT_TRUE(result.plusNegotiated);
        EXPECT_EQ(result.crcInUse, row.crc);
        EXPECT_EQ(result.packetBytes, row.packetBytes);
        // A receive window of 0 from the terminal leaves the host one packet outstanding; every
        // other row keeps two.
        EXPECT_EQ(result.sendAhead, row.sendAhead);
        // In the ten-byte row the terminal's file-information byte lies past the packet's end and
        // reads as 0.
        EXPECT_EQ(result.terminalParams.fileInformation, row.fileInformation);
        EXPECT_EQ(result.bytes, content.size());
    }
}

TEST_F(BHostSession, PlusAcknowledgedWithoutAnAnswerStaysClassic) {
    TerminalEnd end;
    BHostOptions options = TestOptions();
    options.sendFileInformation = false;
    const std::vector<uint8_t> content = AllBytes(600);
    BHostTransfer transfer;
    transfer.direction = TransferDirection::ToTerminal;
    transfer.requestName = "A.TXT";
    transfer.sourcePath = WriteSource("a", content);
    HostThread host(end, options, transfer);
    end.AnswerEnq();
    // The host's "+" packet is 18 bytes, as in the defaults row of the test before.
    EXPECT_EQ(end.ReadPacket(false).data.size(), 18u) << "the host's + packet";
    // The terminal only acknowledges sequence 1 and sends no "+" packet of its own, so the host
    // keeps the checksum and Classic B sizes, and the request comes as sequence 2.
    end.Send(Ack(1));
    const Packet request = end.ReadPacket(false);
    EXPECT_EQ(request.sequence, 2);
    EXPECT_TRUE(request.checkGood) << "still the checksum";
    end.Send(Ack(2));
    const std::vector<Packet> packets = AckUntilComplete(end, false);
    ASSERT_EQ(packets.size(), 3u);
    // 600 bytes split into 512 and 88, plus "TC": three packets, the first with 513 data bytes
    // counting its 'N'.
    EXPECT_EQ(packets[0].data.size(), 513u) << "Classic B packets of 512 bytes";
    EXPECT_EQ(DataOf(packets), content);
    const BHostResult result = host.Result();
    EXPECT_EQ(result.outcome, BHostOutcome::Completed) << result.detail;
    EXPECT_FALSE(result.plusNegotiated);
}

TEST_F(BHostSession, SendsAFileWithInformationAndDefaultQuoting) {
    struct Row {
        const char* label;
        BVariant variant;
        size_t size;
        bool crc;
        size_t dataPackets;
    };
    // dataPackets counts only 'N' packets: 1300 bytes in 512-byte packets need 3 (512, 512, 276),
    // 3000 in 1024-byte packets need 3, 1024 needs 1, and 0 needs none.
    const Row rows[] = {
        {"Classic B: 512-byte packets, checksum", BVariant::Classic, 1300, false, 3},
        {"B Plus: 1024-byte packets, CRC", BVariant::Plus, 3000, true, 3},
        {"B Plus: exactly one block", BVariant::Plus, 1024, true, 1},
        {"empty file: no data packet", BVariant::Plus, 0, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TerminalEnd end;
        const std::vector<uint8_t> content = AllBytes(row.size);
        BHostTransfer transfer;
        transfer.direction = TransferDirection::ToTerminal;
        transfer.fileType = 'A';
        transfer.requestName = "CISTEMP.MSG";
        transfer.sourcePath = WriteSource("source", content);
        HostThread host(end, TestOptions(row.variant), transfer);
        end.AnswerEnq();
        // Classic B sends the request as sequence 1; after the two "+" packets of B Plus it is
        // sequence 3.
        int sequence = 1;
        if (row.variant == BVariant::Plus) {
            ExchangePlus(end, TerminalPlus());
            sequence = 3;
        }
        const Packet request = end.ReadPacket(row.crc);
        EXPECT_EQ(request.sequence, sequence);
        // The transfer's fileType 'A' replaces the default 'B' after "TD".
        EXPECT_EQ(request.data, Bytes("TDACISTEMP.MSG"));
        end.Send(Ack(sequence));
        const std::vector<Packet> packets = AckUntilComplete(end, row.crc);
        // Besides the data packets there is the "TI" information packet first and "TC" last.
        ASSERT_EQ(packets.size(), row.dataPackets + 2);
        // The information packet holds the file type, a space, the size in decimal and a trailing
        // space, e.g. "TIA 1300 " for the first row.
        EXPECT_EQ(packets.front().data, Bytes("TIA " + std::to_string(row.size) + " "));
        for (size_t i = 0; i < packets.size(); ++i) {
            // Sequences count on from the request and wrap at 10: in the 3000-byte B Plus row the
            // five packets carry 4, 5, 6, 7 and 8.
            EXPECT_EQ(packets[i].sequence, (sequence + 1 + static_cast<int>(i)) % 10);
            // Default quoting: ETX, ENQ, DLE, DC1, DC3 and NAK never go raw; every DLE pair
            // stands for one of them.
            for (size_t j = 0; j < packets[i].raw.size(); ++j) {
                const uint8_t c = packets[i].raw[j];
                EXPECT_TRUE(c != ETX && c != ENQ && c != 0x11 && c != 0x13 && c != NAK);
                if (c == DLE) {
                    ASSERT_LT(j + 1, packets[i].raw.size());
                    const uint8_t next = packets[i].raw[++j];
                    // The byte after each DLE must be one of these six letters; anything else
                    // would be a DLE pair that stands for no quoted byte.
                    EXPECT_TRUE(next == 'C' || next == 'E' || next == 'P' || next == 'Q' ||
                                next == 'S' || next == 'U')
                        << int(next);
                }
            }
        }
        EXPECT_EQ(DataOf(packets), content);
        EXPECT_EQ(packets.back().data, Bytes("TC"));
        const BHostResult result = host.Result();
        EXPECT_EQ(result.outcome, BHostOutcome::Completed) << result.detail;
        // result.bytes counts the file's bytes, 0 for the empty file, not the quoted bytes that
        // crossed the line.
        EXPECT_EQ(result.bytes, row.size);
    }
}

TEST_F(BHostSession, ReceivesAFileIntoItsFolderUnderTheLastNameComponent) {
    struct Row {
        const char* label;
        BVariant variant;
        std::string requestName;
        std::string storedName;
    };
    // Paths are cut at both '/' and '\', so "../../..\\EVIL.TXT" is stored as EVIL.TXT inside the
    // test's folder and never above it.
    const Row rows[] = {
        {"Classic B", BVariant::Classic, "CISTEMP.MSG", "CISTEMP.MSG"},
        {"B Plus", BVariant::Plus, "CISTEMP.MSG", "CISTEMP.MSG"},
        {"path in the name", BVariant::Plus, "C:\\X\\REPORT.ZIP", "REPORT.ZIP"},
        {"climbing name", BVariant::Plus, "../../..\\EVIL.TXT", "EVIL.TXT"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TerminalEnd end;
        BHostTransfer transfer;
        transfer.direction = TransferDirection::FromTerminal;
        transfer.requestName = row.requestName;
        transfer.intoDir = m_dir;
        HostThread host(end, TestOptions(row.variant), transfer);
        end.AnswerEnq();
        // CRC goes with B Plus only; Classic B rows frame and read every packet with the checksum.
        const bool crc = row.variant == BVariant::Plus;
        int sequence = 1;
        if (crc) {
            ExchangePlus(end, TerminalPlus());
            sequence = 3;
        }
        const Packet request = end.ReadPacket(crc);
        EXPECT_EQ(request.sequence, sequence);
        // The request still carries the name exactly as given, path included; only the stored file
        // is named by its last component.
        EXPECT_EQ(request.data, Bytes("TUB" + row.requestName));
        const std::vector<uint8_t> content = AllBytes(1500);
        // 1500 bytes go as one 1024-byte chunk and one of 476, each in its own 'N' packet.
        const std::vector<std::vector<uint8_t>> chunks = {
            std::vector<uint8_t>(content.begin(), content.begin() + 1024),
            std::vector<uint8_t>(content.begin() + 1024, content.end())};
        for (const std::vector<uint8_t>& chunk : chunks) {
            // Data packets follow the request's sequence modulo 10, and each must be acknowledged
            // with its own number before the next is sent.
            sequence = (sequence + 1) % 10;
            std::vector<uint8_t> data = {'N'};
            data.insert(data.end(), chunk.begin(), chunk.end());
            end.Send(Frame(static_cast<uint8_t>(sequence), data, crc));
            EXPECT_EQ(end.ReadAck(), sequence);
        }
        sequence = (sequence + 1) % 10;
        // The "TC" packet ends the upload; the host must acknowledge it before it reports
        // Completed.
        end.Send(Frame(static_cast<uint8_t>(sequence), Bytes("TC"), crc));
        EXPECT_EQ(end.ReadAck(), sequence);
        const BHostResult result = host.Result();
        EXPECT_EQ(result.outcome, BHostOutcome::Completed) << result.detail;
        EXPECT_EQ(result.storedPath, m_dir + "/" + row.storedName);
        EXPECT_EQ(StoredBytes(m_dir + "/" + row.storedName), content);
        EXPECT_EQ(result.bytes, content.size());
        // The first two rows store the same name, so the file is removed to keep one row's result
        // from satisfying the next.
        std::remove((m_dir + "/" + row.storedName).c_str());
    }
}

TEST_F(BHostSession, HostFileProblemsEndTheTransferBeforeTheLine) {
    struct Row {
        const char* label;
        TransferDirection direction;
        std::string source;
        std::string into;
    };
    // Each problem lies on the host's own side: a source that cannot be read, a source that is a
    // folder, or a folder to store into that does not exist.
    const Row rows[] = {
        {"missing source", TransferDirection::ToTerminal, "/nonexistent/file", ""},
        {"source is a folder", TransferDirection::ToTerminal, "/tmp", ""},
        {"missing folder to store in", TransferDirection::FromTerminal, "", "/nonexistent/dir"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TerminalEnd end;
        BHostTransfer transfer;
        transfer.direction = row.direction;
        transfer.requestName = "CISTEMP.MSG";
        transfer.sourcePath = row.source;
        transfer.intoDir = row.into;
        HostThread host(end, TestOptions(), transfer);
        EXPECT_EQ(host.Result().outcome, BHostOutcome::HostFailure);
        // Read returns -1 when no byte arrives, so the host must fail before writing even its
        // first ENQ.
        EXPECT_EQ(end.Read(100), -1) << "not even ENQ went out";
    }
}

TEST_F(BHostSession, RequestCarriesTheNameAsGiven) {
    struct Row {
        const char* label;
        std::string name;
    };
    const Row rows[] = {
        {"DOS path", "C:\\WORK\\CISTEMP.MSG"},
        {"climbing name", "..\\..\\AUTOEXEC.BAT"},
        {"NUL inside", std::string("A\0B", 3)},
        {"protocol characters inside", std::string("X\x10\x03\x05Y")},
        {"200 characters", std::string(200, 'N')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TerminalEnd end;
        BHostTransfer transfer;
        transfer.direction = TransferDirection::ToTerminal;
        transfer.requestName = row.name;
        transfer.sourcePath = WriteSource("any", AllBytes(10));
        HostThread host(end, TestOptions(BVariant::Classic), transfer);
        end.AnswerEnq();
        const Packet request = end.ReadPacket(false);
        EXPECT_TRUE(request.checkGood);
        // Each name, NUL, DLE, ETX, ENQ or 200 bytes alike, must come back unchanged once the
        // terminal has undone the quoting and the checksum holds.
        EXPECT_EQ(request.data, Bytes("TDB" + row.name));
        end.CloseTerminalSide();
        EXPECT_EQ(host.Result().outcome, BHostOutcome::LineClosed);
    }
}

TEST_F(BHostSession, TerminalFailurePacketIsAcknowledgedAndReported) {
    struct Row {
        const char* label;
        TransferDirection direction;
        std::string text;
    };
    // The text after 'F' is what the host must report as failureText, leading letter included.
    const Row rows[] = {
        {"upload of a file the terminal refuses", TransferDirection::FromTerminal,
         "MFile not found"},
        {"download the terminal cannot store", TransferDirection::ToTerminal,
         "CCannot create file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TerminalEnd end;
        BHostTransfer transfer;
        transfer.direction = row.direction;
        transfer.requestName = "CISTEMP.MSG";
        transfer.intoDir = m_dir;
        transfer.sourcePath = WriteSource("out", AllBytes(100));
        HostThread host(end, TestOptions(), transfer);
        end.AnswerEnq();
        ExchangePlus(end, TerminalPlus());
        EXPECT_EQ(end.ReadPacket(true).sequence, 3);
        // The terminal answers the request (sequence 3) with a failure packet as sequence 4
        // instead of data or an acknowledgement.
        end.Send(Frame(4, Bytes("F" + row.text), true));
        EXPECT_EQ(end.ReadAck(), 4);
        const BHostResult result = host.Result();
        EXPECT_EQ(result.outcome, BHostOutcome::PeerFailure);
        EXPECT_EQ(result.failureText, row.text);
        // The check passes only when the host stored no bytes under the requested name in its
        // folder.
        EXPECT_EQ(StoredBytes(m_dir + "/CISTEMP.MSG").size(), 0u) << "nothing stored";
    }
}

TEST_F(BHostSession, ResumeRequestIsAnsweredByItsCheckValue) {
    const std::vector<uint8_t> content = AllBytes(3000);
    const std::vector<uint8_t> head(content.begin(), content.begin() + 2000);
    // The CRC over the first 2000 bytes is what a terminal holding that much of the file would
    // send; the first row's request matches it.
    const uint16_t goodCheck = Crc(head);
    struct Row {
        const char* label;
        ResumePolicy policy;
        std::string request;
        bool startsOver;
        size_t dataFrom;
        const char* failure; // the host's failure packet, or none
    };
    // Request text is "Tr", the offset, a space, the check value and a space; "goodCheck ^ 1"
    // flips its lowest bit, and 5000 lies past the 3000-byte file.
    const Row rows[] = {
        {"matching check resumes", ResumePolicy::Verify,
         "Tr2000 " + std::to_string(goodCheck) + " ", false, 2000, nullptr},
        {"wrong check starts over", ResumePolicy::Verify,
         "Tr2000 " + std::to_string(goodCheck ^ 1) + " ", true, 0, nullptr},
        {"longer than the file starts over", ResumePolicy::Verify, "Tr5000 1 ", true, 0, nullptr},
        {"no numbers starts over", ResumePolicy::Verify, "Tr", true, 0, nullptr},
        {"restart policy", ResumePolicy::Restart, "Tr2000 " + std::to_string(goodCheck) + " ", true,
         0, nullptr},
        {"refuse policy", ResumePolicy::Refuse, "Tr2000 1 ", false, 0, "NResume refused"},
    };
    // While the terminal computes its check it sends wait-acknowledgements; they are read
    // past.
    const std::vector<uint8_t> waits = {DLE, ';', DLE, ';'};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TerminalEnd end;
        BHostOptions options = TestOptions();
        options.resume = row.policy;
        options.sendFileInformation = false;
        BHostTransfer transfer;
        transfer.direction = TransferDirection::ToTerminal;
        transfer.requestName = "MAIL.TXT";
        transfer.sourcePath = WriteSource("mail", content);
        HostThread host(end, options, transfer);
        end.AnswerEnq();
        ExchangePlus(end, TerminalPlus());
        EXPECT_EQ(end.ReadPacket(true).sequence, 3);
        end.Send(waits);
        end.Send(Frame(4, Bytes(row.request), true));
        // Under the Refuse policy the host answers with its own failure packet, which the terminal
        // acknowledges; nothing else is read in that row.
        if (row.failure != nullptr) {
            const Packet failure = end.ReadPacket(true);
            EXPECT_EQ(failure.data, Bytes(std::string("F") + row.failure));
            end.Send(Ack(failure.sequence));
            const BHostResult result = host.Result();
            EXPECT_EQ(result.outcome, BHostOutcome::HostFailure);
            EXPECT_EQ(result.failureText, row.failure);
            continue;
        }
        EXPECT_EQ(end.ReadAck(), 4) << "the resume request is acknowledged";
        const std::vector<Packet> packets = AckUntilComplete(end, true);
        ASSERT_FALSE(packets.empty());
        // A session that starts over opens with a "Tf" packet as sequence 5, after the request (3)
        // and the resume frame (4); a resumed one opens straight with data from the offset.
        EXPECT_EQ(packets.front().data == Bytes("Tf"), row.startsOver);
        EXPECT_EQ(packets.front().sequence, 5);
        EXPECT_EQ(
            DataOf(packets),
            std::vector<uint8_t>(content.begin() + static_cast<long>(row.dataFrom), content.end()));
        const BHostResult result = host.Result();
        EXPECT_EQ(result.outcome, BHostOutcome::Completed) << result.detail;
        EXPECT_TRUE(result.resumeRequested);
        // resumeOffset is 2000 for a matching check and 0 in every row that starts over.
        EXPECT_EQ(result.resumeOffset, row.dataFrom);
    }
}

TEST_F(BHostSession, ResumeCheckUnderClassicBUsesTheChecksumFromFFFF) {
    const std::vector<uint8_t> content = AllBytes(1000);
    // The terminal folds the partial file into an accumulator started at FFFF hex.
    unsigned sum = 0xFFFF;
    for (size_t i = 0; i < 600; ++i) {
        sum = (sum * 2) & 0xFFFF;
        if (sum > 255) {
            sum = (sum & 0xFF) + 1;
        }
        sum += content[i];
        if (sum > 255) {
            sum = (sum & 0xFF) + 1;
        }
    }
    TerminalEnd end;
    BHostOptions options = TestOptions(BVariant::Classic);
    options.sendFileInformation = false;
    BHostTransfer transfer;
    transfer.direction = TransferDirection::ToTerminal;
    transfer.requestName = "MAIL.TXT";
    transfer.sourcePath = WriteSource("mail", content);
    HostThread host(end, options, transfer);
    end.AnswerEnq();
    // Classic B exchanges no "+" packets, so the request is sequence 1 and the terminal's resume
    // frame goes as sequence 2 with the checksum.
    EXPECT_EQ(end.ReadPacket(false).sequence, 1);
    end.Send(Frame(2, Bytes("Tr600 " + std::to_string(sum) + " "), false));
    EXPECT_EQ(end.ReadAck(), 2);
    const std::vector<Packet> packets = AckUntilComplete(end, false);
    // A matching check makes the host send only bytes 600 to 999 of the 1000-byte file, and report
    // 600 as the offset.
    EXPECT_EQ(DataOf(packets), std::vector<uint8_t>(content.begin() + 600, content.end()));
    EXPECT_EQ(host.Result().resumeOffset, 600u);
}

} // namespace
