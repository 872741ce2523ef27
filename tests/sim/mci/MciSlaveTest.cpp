// The service as slave: every command of the gateway answered by a REPLY block, every checksum
// verified, the received message recorded byte for byte, refusals and resets.
#include "tests/sim/mci/MciScript.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <vector>

using namespace mcitest;

namespace {

// Turns a checksum's hex digits to lower case, so the tests can check that either case is
// accepted; for example "1A2F" becomes "1a2f". Each char is cast to unsigned char before tolower
// so that high bytes stay defined.
std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Counts the entries in dir whose names begin with "MSG". A message's attachment files
// (MSG0001-1-...) count as well, so one count per message holds only for messages without
// attachments. A folder that cannot be opened counts 0.
size_t RecordedMessages(const std::string& dir) {
    size_t count = 0;
    if (DIR* folder = ::opendir(dir.c_str())) {
        while (const dirent* entry = ::readdir(folder)) {
            count += std::string(entry->d_name).rfind("MSG", 0) == 0 ? 1 : 0;
        }
        ::closedir(folder);
    }
    return count;
}

// Each test gets a fake clock and its own record folder, and Options points the service's
// recordDir at that folder, so files recorded by one test never show up in another.
class MciSlave : public ::testing::Test {
  protected:
    MciOptions Options() {
        MciOptions options = TestOptions();
        options.recordDir = m_record.Path();
        return options;
    }
    // TERM answered with 100 and the line hung up.
    static void Terminate(Line& line) {
        // The REPLY must be read before HungUp, because HungUp counts only an end of stream with
        // nothing before it.
        line.Send(Simple("TERM"));
        EXPECT_EQ(line.ReadReply("TERM"), 100);
        EXPECT_TRUE(line.HungUp());
    }

    ScopedFakeClock m_clock;
    TempDir m_record;
};

TEST_F(MciSlave, RecordsAWholeMessageByteForByte) {
    Line line;
    ServiceThread service(line, Options());
    LogInAndGreet(line);

    // The first entry carries CR LF inside one string. Escape sends it as a single data line, and
    // the record gets it back with its line ends. The Subject holds "%", "/" and "*", which Escape
    // never sends plain.
    const std::vector<std::string> envelope = {"TO: 12-345\r\nEMS: MCI MAIL\r\nMBX: FAXNo: 555-123",
                                               "Subject: 50% off / * done", "Handling: RECEIPT"};
    // The Ctrl-Z, tab and high byte are all escaped. The last line would read as an end line, but
    // its "/" and "*" go out escaped, so it must come back as ordinary text.
    const std::vector<std::string> text = {"First line",       "",
                                           "Ctrl-Z \x1A here", "tab\there",
                                           "high \xE9 byte",   "/END TEXT*0000 inside the text"};
    // This block goes through GatewayBinary as one escaped run with no line ends, so the recorded
    // attachment must equal these bytes exactly.
    const std::string report = AllBytes(700);

    line.Send(Simple("CREATE"));
    EXPECT_EQ(line.ReadReply("CREATE"), 100);
    line.Send(Block("ENV", envelope));
    EXPECT_EQ(line.ReadReply("ENV"), 100);
    line.Send(Block("TEXT", text));
    EXPECT_EQ(line.ReadReply("TEXT"), 100);
    // The REPLY names TEXT because the service answers with the command's first word, not the file
    // name.
    line.Send(GatewayBinary("REPORT.ZIP", report));
    EXPECT_EQ(line.ReadReply("TEXT"), 100);
    // Lines ending in "%" go on without a line end; the others stand for CR LF.
    line.Send(RawBlock("TEXT BINARY:NOTES.TXT", {"one%", "two", "three%"}));
    EXPECT_EQ(line.ReadReply("TEXT"), 100);
    line.Send(Simple("SEND"));
    EXPECT_EQ(line.ReadReply("SEND"), 100);
    Terminate(line);
    const MciResult result = service.Result();
    EXPECT_EQ(result.outcome, MciOutcome::Terminated);
    EXPECT_EQ(result.received, 1u);
    EXPECT_EQ(result.errors, 0u);

    std::string expected;
    for (const std::string& envelopeLine : envelope) {
        expected += envelopeLine + "\r\n";
    }
    // The expected record is the envelope lines, then one ATTACH line per binary block, numbered
    // in arrival order as file|name, then an empty line, then the text lines.
    expected += "ATTACH: MSG0001-1-REPORT.ZIP|REPORT.ZIP\r\n";
    expected += "ATTACH: MSG0001-2-NOTES.TXT|NOTES.TXT\r\n\r\n";
    for (const std::string& textLine : text) {
        expected += textLine + "\r\n";
    }
    EXPECT_EQ(ReadFile(m_record / "MSG0001.TXT"), expected);
    EXPECT_EQ(ReadFile(m_record / "MSG0001-1-REPORT.ZIP"), report);
    // Traced: "one%" continues, "two" ends with CR LF, and "three%" continues, which gives
    // "onetwo\r\nthree" with nothing after it.
    EXPECT_EQ(ReadFile(m_record / "MSG0001-2-NOTES.TXT"), "onetwo\r\nthree");
}

TEST_F(MciSlave, ChecksumOfAReceivedBlockDecidesItsReply) {
    const std::vector<std::string> envelope = {"TO: 12-345", "Subject: Figures"};
    const std::string trueSum = WrittenChecksum(Block("ENV", envelope));
    // Hex4 keeps 16 bits: a true sum of "1A2F" gives "1A30", and "FFFF" would wrap to "0000".
    const std::string oneOff = Hex4(std::stoul(trueSum, nullptr, 16) + 1);
    struct Row {
        const char* label;
        std::string written;
        int code;
    };
    // The rows expect "ZZZZ" in either case to be taken like a true sum. Any other wrong, empty,
    // non-hex or five-digit value expects 401.
    const Row rows[] = {
        {"upper-case digits", trueSum, 100},
        {"lower-case digits", Lower(trueSum), 100},
        {"ZZZZ", "ZZZZ", 100},
        {"zzzz", "zzzz", 100},
        {"one off", oneOff, 401},
        {"nothing after the asterisk", "", 401},
        {"not hexadecimal", "12G4", 401},
        {"five digits", "0" + trueSum, 401},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Each row runs a fresh service with a fresh record folder, so RecordedMessages sees only
        // that row's message.
        TempDir record;
        MciOptions options = Options();
        options.recordDir = record.Path();
        Line line;
        ServiceThread service(line, options);
        LogInAndGreet(line);
        line.Send(Simple("CREATE"));
        EXPECT_EQ(line.ReadReply("CREATE"), 100);
        line.Send(Block("ENV", envelope, &row.written));
        EXPECT_EQ(line.ReadReply("ENV"), row.code);
        // A refused envelope leaves nothing to send.
        const int later = row.code == 100 ? 100 : 403;
        line.Send(Block("TEXT", {"Hello"}));
        EXPECT_EQ(line.ReadReply("TEXT"), later);
        line.Send(Simple("SEND"));
        EXPECT_EQ(line.ReadReply("SEND"), later);
        Terminate(line);
        EXPECT_EQ(service.Result().received, row.code == 100 ? 1u : 0u);
        EXPECT_EQ(RecordedMessages(record.Path()), row.code == 100 ? 1u : 0u);
    }
}

// Simple's delta adds to the true sum, so "one off" is the right digits for a sum one too high.
TEST_F(MciSlave, ChecksumOfASimpleCommandIsVerified) {
    const std::string trueSum = WrittenChecksum(Simple("CREATE"));
    struct Row {
        const char* label;
        std::string bytes;
        int code;
    };
    const Row rows[] = {
        {"true sum", Simple("CREATE"), 100},
        {"lower-case digits", "/CREATE*" + Lower(trueSum) + "\r\n", 100},
        {"one off", Simple("CREATE", 1), 401},
        {"no digits", "/CREATE*\r\n", 401},
        {"no asterisk", "/CREATE\r\n", 401},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Line line;
        ServiceThread service(line, Options());
        LogInAndGreet(line);
        line.Send(row.bytes);
        // Even a line with no checksum at all is expected to draw a REPLY naming CREATE.
        EXPECT_EQ(line.ReadReply("CREATE"), row.code);
    }
}

TEST_F(MciSlave, CommandsOutOfOrderOrMalformedAreRefused) {
    const std::string env = "/ENV\r\nTO: 12-345\r\n";
    // The checksum here is the true sum of these very bytes, so the only fault left is the end
    // line naming TEXT instead of ENV.
    const std::string mismatch = env + "/END TEXT*" + Hex4(Sum(env + "/END TEXT*")) + "\r\n";
    const std::string strayHead = "/ENV\r\nTO: a";
    // "TO: a" has no line end, so "/b*" plus a checksum over everything before it joins the same
    // line. The END line that follows carries "0000".
    const std::string stray =
        strayHead + "/b*" + Hex4(Sum(strayHead + "/b*")) + "\r\n" + "/END ENV*0000\r\n";
    struct Reply {
        std::string word;
        int code;
    };
    struct Row {
        const char* label;
        bool createFirst;
        std::string bytes;
        std::vector<Reply> replies;
    };
    // Each "too long" and "too many" row goes exactly one past its limit.
    const Row rows[] = {
        {"envelope before CREATE", false, Block("ENV", {"TO: 12-345"}), {{"ENV", 403}}},
        {"text before the envelope", true, Block("TEXT", {"Hello"}), {{"TEXT", 403}}},
        {"SEND before the envelope", true, Simple("SEND"), {{"SEND", 403}}},
        {"unknown command", true, Block("FOO", {"bar"}), {{"FOO", 404}}},
        {"end line names another command", true, mismatch, {{"ENV", 405}}},
        {"text line too long",
         true,
         Block("ENV", {std::string(MepMaxLineLength + 1, 'x')}),
         {{"ENV", 405}}},
        {"too many lines",
         true,
         Block("ENV", std::vector<std::string>(MepMaxLines + 1, "")),
         {{"ENV", 405}}},
        // The bare slash ends the block early; its real end line then stands alone.
        {"bare slash in a data line", true, stray, {{"ENV", 405}, {"END", 405}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Line line;
        ServiceThread service(line, Options());
        LogInAndGreet(line);
        if (row.createFirst) {
            line.Send(Simple("CREATE"));
            EXPECT_EQ(line.ReadReply("CREATE"), 100);
        }
        line.Send(row.bytes);
        for (const Reply& reply : row.replies) {
            EXPECT_EQ(line.ReadReply(reply.word), reply.code);
        }
        Terminate(line);
        // Each refusal counts as one error, so the count must equal the number of replies the row
        // expects.
        EXPECT_EQ(service.Result().errors, row.replies.size());
    }
}

// RESET comes after the envelope and text were both taken. SEND then has nothing to send and gets
// 403, and nothing is recorded.
TEST_F(MciSlave, ResetDropsTheMessageInProgress) {
    Line line;
    ServiceThread service(line, Options());
    LogInAndGreet(line);
    line.Send(Simple("CREATE"));
    EXPECT_EQ(line.ReadReply("CREATE"), 100);
    line.Send(Block("ENV", {"TO: 12-345"}));
    EXPECT_EQ(line.ReadReply("ENV"), 100);
    line.Send(Block("TEXT", {"Hello"}));
    EXPECT_EQ(line.ReadReply("TEXT"), 100);
    line.Send(Block("RESET", {"Reset Requested"}));
    EXPECT_EQ(line.ReadReply("RESET"), 100);
    line.Send(Simple("SEND"));
    EXPECT_EQ(line.ReadReply("SEND"), 403);
    Terminate(line);
    EXPECT_EQ(service.Result().received, 0u);
    EXPECT_EQ(RecordedMessages(m_record.Path()), 0u);
}

// The fault entry makes the service answer the first TERM with 402. After a RESET, a second TERM
// must get 100 and a hang-up, and the outcome is still Terminated.
TEST_F(MciSlave, TermIsRefusedOnceWith402OnRequest) {
    Line line;
    MciOptions options = Options();
    options.faults.push_back({MciFaultKind::Term402, 1});
    ServiceThread service(line, options);
    LogInAndGreet(line);
    line.Send(Simple("TERM"));
    EXPECT_EQ(line.ReadReply("TERM"), 402);
    line.Send(Block("RESET", {"Reset Requested"}));
    EXPECT_EQ(line.ReadReply("RESET"), 100);
    Terminate(line);
    EXPECT_EQ(service.Result().outcome, MciOutcome::Terminated);
}

} // namespace
