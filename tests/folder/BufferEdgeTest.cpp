// Line reading, the index scan, message reading and compaction do not depend on where the
// buffer happens to end: each is checked against a plain model of the line rules, byte by byte
// and with every small buffer size, on files full of near misses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folder/FolderFormat.h"
#include "folder/HeaderLine.h"
#include "folder/TabStops.h"
#include "folder/TextFile.h"
#include "tests/folder/FolderFixture.h"
#include "util/Strings.h"

namespace {

struct ModelLine {
    int32_t start;
    std::string text;
};

// The line rules as stated: a line ends at CR and an LF right after it is skipped, the first
// Ctrl-Z ends the file, a line keeps its first 255 characters.
std::vector<ModelLine> ModelLines(const std::string& bytes, std::size_t from = 0) {
    std::size_t end = bytes.find('\x1A');
    if (end == std::string::npos) {
        end = bytes.size();
    }
    std::vector<ModelLine> lines;
    std::size_t at = from;
    while (at < end) {
        const std::size_t cr = bytes.find('\r', at);
        const std::size_t stop = cr == std::string::npos || cr > end ? end : cr;
        lines.push_back({int32_t(at), bytes.substr(at, std::min<std::size_t>(stop - at, 255))});
        at = stop;
        if (at < end) {
            ++at;
            if (at < bytes.size() && bytes[at] == '\n') {
                ++at;
            }
        }
    }
    return lines;
}

std::string ModelField(const std::string& value, int n) {
    return TrimBlanks(NthWord(uint8_t(n), value, MakeCharSet(",")));
}

// The index scan as stated, over the model's lines.
std::vector<ScannedRecord> ModelScan(const std::string& bytes) {
    std::vector<ScannedRecord> records;
    bool candidate = false;
    ScannedRecord scratch;
    for (const ModelLine& line : ModelLines(bytes)) {
        if (line.text == FolderMarker) {
            candidate = true;
            scratch = ScannedRecord{};
            scratch.entry.Position = line.start;
            continue;
        }
        if (!candidate) {
            continue;
        }
        const std::size_t colon = line.text.find(':');
        if (colon != std::string::npos) {
            const std::string key = UpperText(TrimBlanks(line.text.substr(0, colon))).substr(0, 20);
            const std::string value = TrimBlanks(line.text.substr(colon + 1));
            if (key == "BBS") {
                scratch.entry.BBS = value.substr(0, 8);
            } else if (key == "CONFERENCE") {
                scratch.entry.Conference = uint16_t(TextToLongOrZero(ModelField(value, 1)));
            } else if (key == "NUMBER") {
                scratch.entry.Number = TextToLongOrZero(ModelField(value, 1));
            } else if (key == "FLAGS") {
                scratch.flags = 0;
                for (int n = 1;; ++n) {
                    const std::string word = UpperText(ModelField(value, n));
                    if (word.empty()) {
                        break;
                    }
                    const char* words[] = {"READ", "REPLIED", "KEEP", "HOLD", "SENT", "MARKED", "SAVED"};
                    for (int bit = 0; bit < 7; ++bit) {
                        if (word == words[bit] || (bit == 2 && word == "SAVE")) {
                            scratch.flags |= uint8_t(1 << bit);
                        }
                    }
                }
            }
        } else if (line.text.empty() && !scratch.entry.BBS.empty()) {
            records.push_back(scratch);
            candidate = false;
        }
    }
    return records;
}

// A folder file full of near misses: markers after a bare LF or after CR LF LF, marker-like
// lines, bars in the text, a line beyond 255 characters, records without a BBS, a CR without
// an LF, keys in odd case and blanks, and records after a Ctrl-Z that must not be seen.
std::string TrickyFolder() {
    std::string bytes = "Preamble line\r\n\r\n";
    bytes += "|ZEB$SOM|\r\nBBS: CIS\r\nConference: 70000,Mail\r\nNumber: 7\r\nFlags: save, Hold,xx\r\n"
             "\r\nbody | with | bars\r\n|not the marker\r\n>|ZEB$SOM|\r\n|ZEB$SOM|x\r\n"
             "text\n|ZEB$SOM|\r\nafter lf\r\n\n|ZEB$SOM|\r\n\tTabbed\tline\r\n\r\n";
    bytes += "|ZEB$SOM|\rBBS: MCI\rNumber: -3\r  flags : Read\r\rCR only\r";
    bytes += "|ZEB$SOM|\r\nBBS: \r\nNumber: 1\r\n\r\nbody read as header\r\nBBS: LATE\r\n"
             "Number: 9\r\n\r\n";
    bytes += std::string(300, 'x') + "|ZEB$SOM|\r\n";
    bytes += std::string(250, 'y') + "\r|ZEB$SOM|\r\nbbs: Odd\r\nFLAGS: Sent\r\n\r\n"
             "||||||\r\n|\r\n|ZEB$SOM\r\n";
    bytes += "|ZEB$SOM|\r\nBBS: LAST\r\nConference: 3,Conf\r\n\r\nthe end\r\n" +
             std::string(255, 'z') + "\r\n" + std::string(256, 'w') + "\r\nbare CR\rno LF\n\r\n";
    for (int i = 0; i < 12; ++i) {
        bytes += "plain line " + std::to_string(i) + "\r\n";
    }
    bytes += "\r\n";
    bytes += "|ZEB$SOM|\x1A\r\n|ZEB$SOM|\r\nBBS: HIDDEN\r\n\r\n";
    return bytes;
}

// Buffer sizes from a single byte up, and the sizes the folder code uses.
std::vector<std::size_t> BufferSizes() {
    std::vector<std::size_t> sizes;
    for (std::size_t size = 1; size <= 48; ++size) {
        sizes.push_back(size);
    }
    for (std::size_t size : {127, 128, 255, 256, 257, 8192}) {
        sizes.push_back(size);
    }
    return sizes;
}

class BufferEdgeTest : public ScratchDrive {
  protected:
    void Open(TextFile& file, std::size_t bufferSize) {
        ASSERT_TRUE(file.SetBuffer(bufferSize));
        ASSERT_EQ(file.Reset("F.IN"), 0);
    }
};

TEST_F(BufferEdgeTest, LinesAndPositionsMatchTheLineRules) {
    const std::vector<std::pair<const char*, std::string>> inputs = {
        {"tricky folder", TrickyFolder()},
        {"CR at every place", "a\rb\r\nc\r\r\n\rd\n\ne\r"},
        {"Ctrl-Z inside a line", "one\r\ntw\x1Ao\r\nthree\r\n"},
        {"no line end at the end", "alpha\r\nbeta"},
        {"long lines", std::string(600, 'L') + "\r\n" + std::string(256, 'M') + "\rshort"},
    };
    for (const auto& [label, bytes] : inputs) {
        WriteHost("F.IN", bytes);
        const std::vector<ModelLine> expected = ModelLines(bytes);
        for (std::size_t size : BufferSizes()) {
            TextFile file;
            Open(file, size);
            std::vector<ModelLine> lines;
            while (!file.AtEof()) {
                const int32_t start = TextPosition(file);
                std::string_view line;
                ASSERT_TRUE(file.ReadLineView(line)) << label << ", buffer " << size;
                // The view must survive the end-of-file test.
                file.AtEof();
                lines.push_back({start, std::string(line)});
            }
            ASSERT_EQ(lines.size(), expected.size()) << label << ", buffer " << size;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                EXPECT_EQ(lines[i].start, expected[i].start) << label << ", buffer " << size;
                EXPECT_EQ(lines[i].text, expected[i].text) << label << ", buffer " << size;
            }
        }
    }
}

TEST_F(BufferEdgeTest, SkippingStopsAtEveryLineThatStartsWithTheCharacter) {
    const std::string bytes = TrickyFolder();
    WriteHost("F.IN", bytes);
    std::vector<int32_t> expected;
    for (const ModelLine& line : ModelLines(bytes)) {
        if (!line.text.empty() && line.text[0] == '|') {
            expected.push_back(line.start);
        }
    }
    const int32_t end = int32_t(bytes.find('\x1A'));
    for (std::size_t size : BufferSizes()) {
        TextFile file;
        Open(file, size);
        std::vector<int32_t> stops;
        for (;;) {
            ASSERT_TRUE(file.SkipToLineStartingWith('|')) << "buffer " << size;
            if (file.AtEof()) {
                break;
            }
            stops.push_back(TextPosition(file));
            std::string line;
            ASSERT_TRUE(file.ReadLine(line));
        }
        EXPECT_EQ(stops, expected) << "buffer " << size;
        EXPECT_EQ(TextPosition(file), end) << "buffer " << size;
    }
}

TEST_F(BufferEdgeTest, ScanFindsWhatTheStatedScanFinds) {
    const std::string bytes = TrickyFolder();
    WriteHost("F.IN", bytes);
    const std::vector<ScannedRecord> expected = ModelScan(bytes);
    ASSERT_EQ(expected.size(), 5u); // CIS, MCI, LATE, Odd, LAST
    for (std::size_t size : BufferSizes()) {
        TextFile file;
        Open(file, size);
        std::vector<ScannedRecord> found;
        ASSERT_TRUE(ScanFolder(file, [&](const ScannedRecord& record) {
            found.push_back(record);
            return true;
        }));
        ASSERT_EQ(found.size(), expected.size()) << "buffer " << size;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].entry.BBS, expected[i].entry.BBS) << "buffer " << size;
            EXPECT_EQ(found[i].entry.Conference, expected[i].entry.Conference) << "buffer " << size;
            EXPECT_EQ(found[i].entry.Number, expected[i].entry.Number) << "buffer " << size;
            EXPECT_EQ(found[i].entry.Position, expected[i].entry.Position) << "buffer " << size;
            EXPECT_EQ(found[i].flags, expected[i].flags) << "buffer " << size;
        }
    }
}

TEST_F(BufferEdgeTest, MessagesReadTheSameWithEveryBuffer) {
    const std::string bytes = TrickyFolder();
    WriteHost("F.IN", bytes);
    const std::vector<ScannedRecord> records = ModelScan(bytes);
    for (const ScannedRecord& record : records) {
        // The body as stated: the lines after the header's ending line, up to a marker line or
        // the file's last line, tabs expanded, empty lines at the end dropped.
        const std::vector<ModelLine> lines = ModelLines(bytes, std::size_t(record.entry.Position));
        // The header: the lines with a colon after the marker; the later of two lines wins.
        std::string bbs;
        int32_t number = 0;
        std::size_t i = 1;
        for (; i < lines.size() && lines[i].text.find(':') != std::string::npos; ++i) {
            const std::string& text = lines[i].text;
            const std::string key = UpperText(TrimBlanks(text.substr(0, text.find(':'))));
            const std::string value = TrimBlanks(text.substr(text.find(':') + 1));
            if (key == "BBS") {
                bbs = value.substr(0, 8);
            } else if (key == "NUMBER") {
                number = TextToLongOrZero(ModelField(value, 1));
            }
        }
        std::vector<std::string> body;
        for (++i; i + 1 < lines.size() && lines[i].text != FolderMarker; ++i) {
            body.push_back(ExpandTabs(lines[i].text, 8));
        }
        while (!body.empty() && body.back().empty()) {
            body.pop_back();
        }
        for (std::size_t size : BufferSizes()) {
            TextFile file;
            Open(file, size);
            ASSERT_TRUE(SeekText(file, record.entry.Position));
            MessageHeader header;
            FolderMessage text;
            ASSERT_TRUE(ReadHeader(file, header));
            ASSERT_TRUE(ReadBody(file, text));
            EXPECT_EQ(header.BBS, bbs) << "buffer " << size;
            EXPECT_EQ(header.Number, number) << "buffer " << size;
            std::vector<std::string> read;
            for (int n = 0; n < text.LineCount(); ++n) {
                read.push_back(text.GetLine(n));
            }
            EXPECT_EQ(read, body) << record.entry.BBS << ", buffer " << size;
        }
    }
}

TEST_F(BufferEdgeTest, CompactionWritesTheSameBytesWithEveryBuffer) {
    const std::string bytes = TrickyFolder();
    const std::vector<ScannedRecord> records = ModelScan(bytes);
    PointerList<FolderIndexEntry> index(10, 10);
    std::vector<FolderIndexEntry> entries;
    std::vector<uint8_t> flags;
    // Every record but the first, in reverse order, with new flags.
    for (std::size_t i = records.size() - 1; i >= 1; --i) {
        entries.push_back(records[i].entry);
        flags.push_back(uint8_t(FlagRead | (i << 3)));
    }
    for (FolderIndexEntry& entry : entries) {
        ASSERT_TRUE(index.Insert(&entry));
    }
    // Compaction as stated: the preamble's lines, then each record's lines up to the next
    // marker line, its flags line regenerated, every line ended by CR LF.
    std::string expected;
    const std::vector<ModelLine> all = ModelLines(bytes);
    for (std::size_t i = 0; i < all.size() && (i == 0 || all[i].text != FolderMarker); ++i) {
        expected += all[i].text + "\r\n";
    }
    for (std::size_t r = 0; r < entries.size(); ++r) {
        const std::vector<ModelLine> lines = ModelLines(bytes, std::size_t(entries[r].Position));
        expected += lines[0].text + "\r\n";
        bool flagsWritten = false;
        for (std::size_t i = 1; i < lines.size() && lines[i].text != FolderMarker; ++i) {
            std::string text = lines[i].text;
            if (!flagsWritten && text.empty()) {
                expected += FlagsLine(flags[r]) + "\r\n";
                flagsWritten = true;
            } else if (!flagsWritten && text.find(':') != std::string::npos &&
                       UpperText(TrimBlanks(text.substr(0, text.find(':')))) == "FLAGS") {
                text = FlagsLine(flags[r]);
                flagsWritten = true;
            }
            expected += text + "\r\n";
        }
    }
    // The marker cut off by the Ctrl-Z starts a record no reader lists: it stays as it was,
    // after the records that stood before it.
    expected += FolderMarker;
    for (std::size_t size : BufferSizes()) {
        WriteHost("F.IN", bytes);
        ASSERT_EQ(RewriteFolder("F.IN", index, flags.data(), size), 0) << "buffer " << size;
        EXPECT_EQ(ReadHost("F.IN"), expected) << "buffer " << size;
    }
}

TEST_F(BufferEdgeTest, ReadFailureAtAnyPointFailsTheScanAndTheCompaction) {
    const std::string bytes = TrickyFolder();
    WriteHost("F.IN", bytes);
    const std::vector<ScannedRecord> records = ModelScan(bytes);
    PointerList<FolderIndexEntry> index(10, 10);
    std::vector<FolderIndexEntry> entries;
    for (const ScannedRecord& record : records) {
        entries.push_back(record.entry);
    }
    for (FolderIndexEntry& entry : entries) {
        ASSERT_TRUE(index.Insert(&entry));
    }
    const std::vector<uint8_t> flags(entries.size(), FlagHold);
    // With 16-byte buffers every record takes several reads; whichever read fails, the scan
    // and the compaction say so, and the folder stays as it was.
    const long reads = long(bytes.size() / 16) + 2;
    for (long left = 0; left < reads - 30; left += 7) {
        TextFile file;
        Open(file, 16);
        TextFaults().readsLeft = left;
        EXPECT_FALSE(ScanFolder(file, [](const ScannedRecord&) { return true; }))
            << left << " reads";
        file.Close();
        TextFaults().readsLeft = left;
        EXPECT_NE(RewriteFolder("F.IN", index, flags.data(), 16), 0) << left << " reads";
        ResetTextFaults();
        EXPECT_TRUE(ReadHost("F.IN") == bytes) << left << " reads";
    }
}

TEST(TabStopsTest, ExpansionInPlaceMatchesExpandTabs) {
    std::vector<std::string> texts = {"",         "\t",          "a\tb",         "abcdefgh\t1",
                                      "\t\t\t",   "x\ty\tz\t",   "no tabs here", std::string(254, 'a') + "\tb",
                                      std::string(247, 'a') + "\tb", std::string(249, 'a') + "\tb",
                                      std::string(300, 'c'),     std::string(40, '\t'),
                                      std::string(240, 'd') + "\t" + std::string(20, 'e')};
    for (int seed = 0; seed < 200; ++seed) {
        std::string text;
        unsigned value = unsigned(seed) * 2654435761u;
        for (int i = 0; i < 40 + seed; ++i) {
            value = value * 1103515245u + 12345u;
            text += (value >> 16) % 5 == 0 ? '\t' : char('a' + (value >> 16) % 26);
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        for (uint8_t size : {uint8_t(0), uint8_t(1), uint8_t(5), uint8_t(8), uint8_t(51)}) {
            char room[255];
            EXPECT_EQ(std::string(ExpandTabsInto(text, size, room)), ExpandTabs(text, size))
                << "size " << int(size) << ": " << text;
        }
    }
}

} // namespace

namespace {

TEST(HeaderKeyTest, KeyComparisonAgreesWithUpperCasingTheKey) {
    const std::vector<std::string> keys = {
        "BBS",   "bbs",   "bBs",    "BBS ",  "flags", "FLAGS", "Flag", "flagss",
        "reply-to", "REPLY_TO", "\x81" "bs", "b\x82s", "conference", "ConFerence",
        "abcdefghijklmnopqrstuvwxyz", "routed-toxxxxxxxxxxxxxxxxx", "", "{BS", "`BS", "@BS",
    };
    const std::vector<std::string> names = {"BBS", "FLAGS", "REPLY-TO", "CONFERENCE",
                                            "ABCDEFGHIJKLMNOPQRST", "ROUTED-TOXXXXXXXXXXX", ""};
    for (const std::string& key : keys) {
        for (const std::string& name : names) {
            const std::string upper = UpperText(key).substr(0, 20);
            EXPECT_EQ(HeaderKeyIs(key, name), upper == name) << key << " / " << name;
        }
    }
}

} // namespace
