// Text from the service built at random from the pieces its layouts are made of, and bytes of
// every value: the splitter and the listing reader take all of it and keep their results within
// their fields.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "session/CisConvert.h"

namespace {

class Pieces {
  public:
    explicit Pieces(uint32_t seed) : m_state(seed) {}

    std::string Text(std::size_t pieces) {
        static const std::vector<std::string> parts = {
            "Date:  ", "From:  ", "Subj:  ", "<<>>", "\r\n", "\n", "\r", " ", "  1 ", "/", "//",
            "LENGTH", "19-Jul-93", "31-Feb-00", "99-Xyz-99", "14:05", "25:61", "EDT", "70001,2",
            "[", "]", ".", "..\\", "C:", "*?", "0", "9", std::string(300, 'x'),
            std::string(1, '\0'), "\x1a", "\x1b[2J", "\xff\xfe",
        };
        std::string text;
        for (std::size_t i = 0; i < pieces; ++i) {
            const uint32_t pick = Next() % (parts.size() + 1);
            if (pick == parts.size()) {
                text.push_back(static_cast<char>(Next() & 0xFF));
            } else {
                text += parts[pick];
            }
        }
        return text;
    }

  private:
    uint32_t Next() {
        m_state = m_state * 1103515245u + 12345u;
        return m_state >> 8;
    }
    uint32_t m_state;
};

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line.push_back(c);
        }
    }
    lines.push_back(line);
    return lines;
}

TEST(CisHostileInput, SplitterAndListingStayWithinTheirFields) {
    Pieces pieces(20260613);
    for (int round = 0; round < 2000; ++round) {
        const std::string text = pieces.Text(1 + round % 60);

        IncomingSplitter splitter;
        for (const std::string& line : SplitLines(text)) {
            splitter.Line(line);
        }
        splitter.Finish();
        for (const FolderMessagePtr& message : splitter.Finished) {
            ASSERT_TRUE(message);
            EXPECT_LE(message->Header.From.size(), 80u);
            EXPECT_LE(message->Header.Subject.size(), 80u);
            for (int i = 0; i < message->LineCount(); ++i) {
                EXPECT_LE(message->GetLine(i).size(), 255u);
            }
        }

        BinaryHeader header;
        ParseBinaryListing(text, header);
        EXPECT_LE(header.Sender.size(), 255u);
        EXPECT_LE(header.Subject.size(), 40u);
        EXPECT_LE(header.AttachName.size(), 12u);
        EXPECT_EQ(header.AttachName.find_first_of("\\/:*?"), std::string::npos)
            << header.AttachName;
    }
}

} // namespace
