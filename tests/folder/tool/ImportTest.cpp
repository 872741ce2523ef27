// corvid-folder import with messages a folder could not keep whole, and with texts meant to act
// on the user's terminal.
#include "tests/folder/tool/ToolFixture.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

class ImportTest : public ToolFixture {
  protected:
    // An mbox of one message: its header fields (one per line, LF ended) and its body.
    void WriteMbox(const std::string& name, const std::string& fields, const std::string& body) {
        std::ofstream(m_root + "/" + name, std::ios::binary)
            << "From x Mon Jul 19 22:05:00 1993\n"
            << "To: bob@example.com\nX-Corvid-BBS: CIS\nMIME-Version: 1.0\n"
            << fields << "\n" << body;
    }
};

std::string Lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "line\n";
    }
    return text;
}

TEST_F(ImportTest, AMessageTheFolderCouldNotKeepWholeIsRefused) {
    using namespace std::string_literals;
    const std::string utf8 = "Content-Type: text/plain; charset=utf-8\n";
    const std::string base64 = utf8 + "Content-Transfer-Encoding: base64\n";
    struct Case {
        const char* label;
        std::string fields;
        std::string body;
        const char* says;
    } cases[] = {
        {"a NUL in a header field", "Subject: before\0after\n"s, "text\n", "a header field holds a NUL"},
        {"a NUL in the text", utf8, "before\0after\n"s, "its text holds a NUL byte"},
        {"a NUL in base64 text", base64, "YWIAY2Q=\n", "its text holds a NUL byte"},
        {"bytes that are not UTF-8", utf8, "ab\xe4" "cd end\n", "does not read as utf-8"},
        {"a broken ISO-2022-JP text", "Content-Type: text/plain; charset=iso-2022-jp\n",
         "ab\x1b$B\xff\xff" "cd end\n", "does not read as iso-2022-jp"},
        {"an unknown character set", "Content-Type: text/plain; charset=x-nosuch\n", "abc\n",
         "does not read as x-nosuch"},
        {"an encoding that gives nothing", utf8 + "Content-Transfer-Encoding: x-uuencode\n",
         "abc\n", "cannot be decoded"},
        {"a subject longer than a folder line", "Subject: " + std::string(247, 's') + "\n", "t\n",
         "subject is longer than the 246 characters"},
        {"more lines than a folder message", "Subject: long\n", Lines(16381),
         "16381 lines, more than the 16380"},
    };
    for (const Case& c : cases) {
        WriteMbox("in.mbox", c.fields, c.body);
        const ToolRun run = Tool("import --mbox in.mbox MAIL.OUT");
        EXPECT_EQ(run.status, 65) << c.label << ": " << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.label << ": " << run.output;
        EXPECT_NE(run.output.find("nothing was queued"), std::string::npos) << c.label;
        EXPECT_FALSE(std::filesystem::exists(m_root + "/MAIL.OUT")) << c.label;
    }

    // At the limits the whole message is queued: every line, and a line that tabs widen past a
    // folder line's length wrapped rather than cut.
    std::string tabbed;
    for (int i = 0; i < 40; ++i) {
        tabbed += "w" + std::to_string(i) + "\t";
    }
    WriteMbox("in.mbox", "Subject: " + std::string(246, 's') + "\n",
              Lines(16378) + tabbed + "end\n\n\n");
    const ToolRun run = Tool("import --mbox in.mbox MAIL.OUT");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string shown = Tool("show MAIL.OUT 0").output;
    EXPECT_NE(shown.find("Subject:    " + std::string(246, 's') + "\n"), std::string::npos);
    const std::size_t last = shown.find("w0 ");
    ASSERT_NE(last, std::string::npos) << shown.substr(shown.size() - 400);
    const std::string tail = shown.substr(last);
    for (int i = 0; i < 40; ++i) {
        EXPECT_NE(tail.find("w" + std::to_string(i) + " "), std::string::npos) << i << tail;
    }
    EXPECT_EQ(tail.substr(tail.size() - 4), "end\n");
}

TEST_F(ImportTest, SubjectsAndAddressesCannotActOnTheTerminal) {
    WriteMbox("in.mbox", "Subject: \x1b]0;owned\x07\x1b[2J hello\n", "text\n");
    const ToolRun run = Tool("import --mbox in.mbox MAIL.OUT");
    ASSERT_EQ(run.status, 0) << run.output;
    // Counted from 0, as list counts.
    EXPECT_EQ(run.output, "queued message 0 to bob@example.com: ^[]0;owned^G^[[2J hello\n");

    std::ofstream(m_root + "/bad.mbox", std::ios::binary)
        << "From x Mon Jul 19 22:05:00 1993\nTo: bob@example.com\nSubject: \x1b[2Jhi\n\nt\n";
    const ToolRun refused = Tool("import --mbox bad.mbox MAIL.OUT");
    EXPECT_EQ(refused.status, 65);
    EXPECT_EQ(refused.output, "corvid-folder: message 0 of bad.mbox (^[[2Jhi) names no service"
                              " (give --bbs)\ncorvid-folder: nothing was queued\n");
}

// A service name of control characters or blanks names no service: such a record would be
// queued, never listed, never sent, and lost at the folder's next rewrite.
TEST_F(ImportTest, AServiceNameOfControlCharactersNamesNoService) {
    std::ofstream(m_root + "/in.mbox", std::ios::binary)
        << "From x Mon Jul 19 22:05:00 1993\nTo: bob@example.com\nX-Corvid-BBS: \x01\x1b\n"
           "Subject: s\n\nt\n";
    struct Case {
        const char* label;
        std::string options;
        int status;
        const char* says;
    } cases[] = {
        {"no --bbs to stand in", "", 65, "names no service"},
        {"--bbs of blanks", "--bbs '   '", 64, "--bbs needs a service name"},
        {"--bbs stands in", "--bbs MCIMAIL", 0, "queued message 0"},
    };
    for (const Case& c : cases) {
        const ToolRun run = Tool("import --mbox in.mbox MAIL.OUT " + c.options);
        EXPECT_EQ(run.status, c.status) << c.label << ": " << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.label << ": " << run.output;
    }
    EXPECT_EQ(Tool("list MAIL.OUT").output,
              "    0 MCIMAIL                                  bob@example.com   s\n");
}

} // namespace
