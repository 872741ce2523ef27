/*
 * Tests the protocol's block reader and writer directly, without the session's state machine. Each
 * test feeds texts built by the fixture's Block, Simple and Reply helpers, or hand-made variants,
 * into the in-memory line. It then calls MepGetCommand, MepReadCommand, MepReadBlock or the send
 * functions and checks the reader state left in Mep(): LastCommand, CommandPending, ReplyCommand,
 * ReplyCode and MessagesWaiting. The send tests compare Sent() byte for byte with blocks whose
 * checksums TestSum recomputes, and the last test feeds what was sent back into the reader.
 */
#include "tests/session/mci/MepFixture.h"

#include <cctype>
#include <thread>

namespace {

// Adds ReadWith, so that one table of cases can be checked against both ways the bytes may reach
// the port.
class MepLink : public MepFixture {
  protected:
    enum class Arrival { Whole, ByteByByte };

    // Whole: everything waits in the port before the read. Byte by byte: the machine runs and
    // a feeder hands the bytes over one at a time while the read is going on.
    template <class Read> bool ReadWith(Arrival arrival, const std::string& bytes, Read read) {
        if (arrival == Arrival::Whole) {
            Feed(bytes);
            return read();
        }
        // Feed can take fewer bytes than offered while the port is full, so the feeder retries
        // each byte until it is taken. The feeder therefore ends only after every byte has gone,
        // and the line thread is stopped only once the feeder has been joined.
        m_line.StartThread();
        // The bytes are captured by copy, so the thread owns its own string for as long as it
        // runs.
        std::thread feeder([this, bytes] {
            for (const char c : bytes) {
                while (m_line.Feed(std::string(1, c)) != 1) {
                    std::this_thread::yield();
                }
                std::this_thread::yield();
            }
        });
        const bool result = read();
        feeder.join();
        m_line.StopThread();
        return result;
    }
};

struct BlockCase {
    const char* label;
    std::string bytes;
    bool accepted;
};

// Lets a case put any four characters in the checksum field, including ones that are not
// hexadecimal.
std::string WithChecksum(const std::string& upToAsterisk, const std::string& checksum) {
    return upToAsterisk + checksum + "\r\n";
}

TEST_F(MepLink, ReadsBlocksAndChecksTheirSums) {
    const std::string body = "/COMMENT Welcome\r\nline one\r\n/END COMMENT*";
    // The sum runs from the command's '/' to the end line's '*', which is exactly the text of
    // body.
    const std::string good = Hex4(TestSum(body));
    std::string lower = good;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The uint16_t cast wraps a sum of 0xFFFF to 0x0000, so the wrong value still differs from the
    // right one.
    const std::string wrong = Hex4(static_cast<uint16_t>(TestSum(body) + 1));
    const std::vector<BlockCase> cases = {
        {"upper-case checksum", WithChecksum(body, good), true},
        {"lower-case checksum", WithChecksum(body, lower), true},
        {"wrong checksum", WithChecksum(body, wrong), false},
        {"ZZZZ accepts anything", WithChecksum(body, "ZZZZ"), true},
        {"zzzz in lower case", WithChecksum(body, "zzzz"), true},
        {"mixed-case zZzZ", WithChecksum(body, "zZzZ"), true},
        {"not a number", WithChecksum(body, "12G4"), false},
        {"greeting text before the command is not summed",
         "Welcome to the service\r\n" + WithChecksum(body, good), true},
        {"text with a slash before the command is not summed",
         "and/or more\r\n" + WithChecksum(body, good), true},
    };
    // Each case runs twice, so an answer that depends on how the bytes arrive shows up as a
    // failure in only one of the two runs.
    for (const Arrival arrival : {Arrival::Whole, Arrival::ByteByByte}) {
        for (const BlockCase& c : cases) {
            // Clears the reader state, so a pending block or a command word from the previous case
            // cannot carry over.
            ResetMep();
            const bool got = ReadWith(arrival, c.bytes, [] { return MepGetCommand(); });
            const char* how = arrival == Arrival::Whole ? "whole" : "byte by byte";
            EXPECT_EQ(got, c.accepted) << c.label << ", " << how;
            // LastCommand holds COMMENT even when the block is refused, so the command word is
            // recorded whatever the checksum result.
            EXPECT_EQ(Mep().LastCommand, "COMMENT") << c.label << ", " << how;
            // MepGetCommand reads a whole block, so nothing is left pending after any case,
            // whether accepted or not.
            EXPECT_FALSE(Mep().CommandPending) << c.label << ", " << how;
        }
    }
}

TEST_F(MepLink, ReadsReplyWordsAndCodes) {
    Feed(Reply("ENV", 100) + Block("REPLY TERM 402", {}) + Block("REPLY SEND 4x1", {}));
    ASSERT_TRUE(MepGetCommand());
    EXPECT_EQ(Mep().ReplyCommand, "ENV");
    EXPECT_EQ(Mep().ReplyCode, 100);
    ASSERT_TRUE(MepGetCommand());
    EXPECT_EQ(Mep().ReplyCommand, "TERM");
    EXPECT_EQ(Mep().ReplyCode, 402);
    ASSERT_TRUE(MepGetCommand());
    // The third reply's code is not all digits, which shows how the reader treats a malformed
    // code.
    EXPECT_EQ(Mep().ReplyCode, 2) << "position of the first character that is no digit";
}

TEST_F(MepLink, SimpleCommandHasNoBlock) {
    Feed(Simple("TURN") + Simple("SEND"));
    // A simple command is one line, such as "/TURN*" followed by its sum, with no data and no end
    // line. That is why nothing stays pending and MepReadBlock has nothing to read.
    EXPECT_TRUE(MepReadCommand());
    EXPECT_EQ(Mep().LastCommand, "TURN");
    EXPECT_FALSE(Mep().CommandPending);
    EXPECT_FALSE(MepReadBlock()) << "no block pending";
    // MepGetCommand still consumes SEND and records it, even though it returns false because the
    // command carries no block.
    EXPECT_FALSE(MepGetCommand()) << "a simple command is no block";
    EXPECT_EQ(Mep().LastCommand, "SEND");
}

TEST_F(MepLink, PendingBlockRefusesTheNextCommand) {
    Feed(Block("COMMENT", {"x"}));
    // Reading only a block's command line leaves its data and end line in the input.
    // CommandPending marks this until MepReadBlock consumes them.
    ASSERT_TRUE(MepReadCommand());
    EXPECT_TRUE(Mep().CommandPending);
    EXPECT_FALSE(MepReadCommand());
    EXPECT_TRUE(MepReadBlock());
    EXPECT_FALSE(Mep().CommandPending);
}

TEST_F(MepLink, NoMessagesWaitingLineClearsTheFlag) {
    Feed("NO MESSAGES WAITING\r\n" + Simple("TURN"));
    // The flag is already set before anything is read. Reading the line that says no messages are
    // waiting is what clears it.
    EXPECT_TRUE(Mep().MessagesWaiting);
    EXPECT_TRUE(MepReadCommand());
    EXPECT_FALSE(Mep().MessagesWaiting);
}

TEST_F(MepLink, CancelledReadFailsTheBlock) {
    // The block has no end line, so without the abort MepReadBlock would keep waiting for one.
    Feed("/COMMENT\r\npartial");
    ASSERT_TRUE(MepReadCommand());
    Session().Aborted = true;
    EXPECT_FALSE(MepReadBlock());
    // The cancelled read clears both the pending flag and the command word, so no half-read block
    // stays visible.
    EXPECT_FALSE(Mep().CommandPending);
    EXPECT_EQ(Mep().LastCommand, "");
}

TEST_F(MepLink, SendsSimpleCommandsBlocksAndRawData) {
    MepSendCommand("SEND");
    // Worked sum: '/' 0x2F + 'S' 0x53 + 'E' 0x45 + 'N' 0x4E + 'D' 0x44 + '*' 0x2A = 0x183, which
    // is written as four hex digits.
    EXPECT_EQ(Sent(), "/SEND*0183\r\n");

    MepSendCommand("ENV");
    MepSendData("TO: 12-345\r\nEMS: X");
    MepSendData("50% off/now*");
    MepSendEnd();
    // Each MepSendData call becomes one line ended by CRLF. Inside the data, CR and LF become
    // %0D%0A, '%' becomes %25, '/' becomes %2F and '*' becomes %2A.
    const std::string body = "/ENV\r\nTO: 12-345%0D%0AEMS: X\r\n50%25 off%2Fnow%2A\r\n/END ENV*";
    EXPECT_EQ(Sent(), body + Hex4(TestSum(body)) + "\r\n");

    MepSendCommand("TEXT BINARY:A.BIN");
    MepSendRaw(std::string("\x00\xFF", 2));
    MepSendRaw("ok");
    MepSendEnd();
    // MepSendRaw escapes bytes such as 0x00 and 0xFF but adds no line end, so successive raw runs
    // join and the end line follows directly.
    const std::string binary = "/TEXT BINARY:A.BIN\r\n%00%FFok/END TEXT*";
    EXPECT_EQ(Sent(), binary + Hex4(TestSum(binary)) + "\r\n");
    // Only the first word of the command line is kept, and the end line is named after it as well.
    EXPECT_EQ(Mep().LastCommand, "TEXT");

    MepSendCommand("REPLY CREATE 100");
    MepSendEnd();
    const std::string reply = "/REPLY CREATE 100\r\n/END REPLY*";
    EXPECT_EQ(Sent(), reply + Hex4(TestSum(reply)) + "\r\n");
}

TEST_F(MepLink, WhatIsSentReadsBackThroughTheReader) {
    // The send side and the read side meet: a block sent is a block accepted.
    MepSendCommand("COMMENT");
    // The length is given explicitly because the text holds control bytes, and it ends with all
    // three characters that need escaping.
    MepSendData(std::string("bytes \x01\x7F%/*", 11));
    MepSendEnd();
    const std::string sent = Sent();
    ResetMep();
    Feed(sent);
    EXPECT_TRUE(MepGetCommand());
    EXPECT_EQ(Mep().LastCommand, "COMMENT");
}

} // namespace
