// corvid-folder export and import, read back and written by Python's own mail parser.
#include "tests/folder/tool/ToolFixture.h"
#include "tests/support/FileBytes.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

class MailTest : public ToolFixture {
  protected:
    // The tool and the parser agree on the time zone, so dates compare as text.
    ToolRun Zoned(const std::string& arguments, const std::string& input = "") {
        return Run("TZ=UTC '" + m_tool + "' " + arguments, input);
    }
    ToolRun Python(const std::string& arguments) {
        return Run("TZ=UTC python3 '" + std::string(CORVID_SOURCE_DIR) +
                   "/tests/folder/tool/mail_check.py' " + arguments);
    }
    std::string AllBytes() const {
        std::string bytes;
        for (int i = 0; i < 256; ++i) {
            bytes += static_cast<char>(i);
        }
        return bytes;
    }
    // The stored attachment of message n, found through the path show prints.
    std::string StoredAttachment(const std::string& folder, int n) {
        const ToolRun show = Tool("show " + folder + " " + std::to_string(n));
        const std::size_t open = show.output.find("Attach:");
        const std::size_t from = show.output.find(" (/", open);
        const std::size_t to = show.output.find(")\n", from);
        if (open == std::string::npos || from == std::string::npos || to == std::string::npos) {
            return "(no attachment)";
        }
        return ReadFile(show.output.substr(from + 2, to - from - 2));
    }
    // A folder of two messages: every header field, code page 437 text, a marker line, lines
    // an mbox would quote, flags and a binary attachment; then a bare one.
    void MakeFolder() {
        std::ofstream(m_root + "/ATT.BIN", std::ios::binary) << AllBytes();
        ToolRun add = Zoned("add MAIL.IN --bbs CIS --conference 3 --conference-name Mail"
                            " --number 42 --reply-to 7 --routed-to INTERNET --from 70000,1"
                            " --to 'Ann Lee [ann@example.com]' --subject \"$(printf 'Gr\\201\\341e')\""
                            " --private --receipt --date 1993-07-19 --time 22:05"
                            " --attach ATT.BIN --flags Read,Replied",
                            "Hello \x84\tthere\r\nFrom here on\r\n>From quoted\r\n\r\n|ZEB$SOM|\r\n");
        ASSERT_EQ(add.status, 0) << add.output;
        add = Zoned("add MAIL.IN --bbs MCI --from 'Ann Lee [111-2222]' --to bob@example.com"
                    " --subject plain --date 2001-02-03 --time 04:05",
                    "x\n");
        ASSERT_EQ(add.status, 0) << add.output;
    }
};

const char* const FirstMessage = "From: group 70000,1 (0)\n"
                                 "To: Ann Lee <ann@example.com>\n"
                                 "Subject: Grüße\n"
                                 "Date: 1993-07-19T22:05:00+00:00\n"
                                 "X-Corvid-BBS: CIS\n"
                                 "X-Corvid-Conference: 3,Mail\n"
                                 "X-Corvid-Number: 42\n"
                                 "X-Corvid-Reply-To: 7\n"
                                 "X-Corvid-Routed-To: INTERNET\n"
                                 "X-Corvid-Private: yes\n"
                                 "X-Corvid-Receipt: yes\n"
                                 "Text:\n"
                                 "Hello ä there\n"
                                 "From here on\n"
                                 ">From quoted\n"
                                 "\n"
                                 ">|ZEB$SOM|\n"
                                 "\n"
                                 "Attachment: ATT.BIN ";
const char* const SecondMessage = "From: group Ann Lee [111-2222] (0)\n"
                                  "To:  <bob@example.com>\n"
                                  "Subject: plain\n"
                                  "Date: 2001-02-03T04:05:00+00:00\n"
                                  "X-Corvid-BBS: MCI\n"
                                  "X-Corvid-Conference: 0,\n"
                                  "Text:\n"
                                  "x\n"
                                  "\n";

std::string Hex(const std::string& bytes) {
    static const char* const digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

TEST_F(MailTest, ExportedMessagesReadBackInMboxAndMaildir) {
    MakeFolder();
    const std::string attachment = Hex(AllBytes()) + "\n";
    ToolRun run = Zoned("export MAIL.IN --mbox out.mbox");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "exported 2 messages to out.mbox\n");
    run = Python("dump-mbox out.mbox");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string mbox = std::string("== flags ROA\n") + FirstMessage + attachment +
                             "== flags -\n" + SecondMessage;
    EXPECT_EQ(run.output, mbox);

    run = Zoned("export --maildir Mail MAIL.IN");
    ASSERT_EQ(run.status, 0) << run.output;
    run = Python("dump-maildir Mail");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, std::string("== cur flags RS\n") + FirstMessage + attachment +
                              "== new flags -\n" + SecondMessage);

    // An mbox grows by what is exported into it, as when a mail reader saves into it.
    ASSERT_EQ(Zoned("export MAIL.IN --mbox out.mbox").status, 0);
    EXPECT_EQ(Python("dump-mbox out.mbox").output, mbox + mbox);
}

TEST_F(MailTest, MessagesFromAMailClientAreQueued) {
    ASSERT_EQ(Python("write-mbox in.mbox").status, 0);
    const ToolRun run = Zoned("import --mbox in.mbox MAIL.OUT --bbs MCI");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("queued message 0 to Bob Jones [bob@example.com]"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("message 0: only its first attachment is kept (1 left out)"),
              std::string::npos)
        << run.output;

    std::string words;
    for (int i = 0; i < 50; ++i) {
        words += "word ";
    }
    struct Expected {
        const char* label;
        int index;
        std::string shown;
    };
    const Expected expected[] = {
        {"an address, a time zone, a long paragraph", 0,
         "BBS:        MCI\n"
         "Conference: 0 \n"
         "Number:     0\n"
         "Reply-to:   0\n"
         "Private:    no\n"
         "Receipt:    no\n"
         "Date:       1993-07-20 07:30\n"
         "Attach:     report$1.dat (" + m_root + "/"},
        {"", 0,
         "From:       Ann Lee [ann@example.com]\n"
         "To:         Bob Jones [bob@example.com]\n"
         "Subject:    Gr\x81\xe1" "e aus K\x94ln\n"
         "Flags:      \n"
         "\n"
         "Z\x81rich, 5 \xf8" "C.\n"
         "From the office:\n" +
             words + "word\n" + "word word word word word word word word word end\n"},
        {"a group name and the service in its own field", 1,
         "BBS:        CIS\n"
         "Conference: 0 \n"
         "Number:     0\n"
         "Reply-to:   0\n"
         "Private:    yes\n"
         "Receipt:    no\n"
         "Date:       1993-07-21 23:59\n"
         "From:       \n"
         "To:         70000,1\n"
         "Subject:    To a CompuServe id\n"
         "Flags:      \n"
         "\n"
         "From one line\n"},
        {"an id as typed, text and HTML forms", 2,
         "Private:    no\n"},
        {"", 2,
         "To:         111-2222\n"
         "Subject:    plain\n"
         "Flags:      \n"
         "\n"
         "text form\n"},
    };
    for (const Expected& e : expected) {
        // The folder's own code page 437 bytes.
        const ToolRun show = Tool("show MAIL.OUT --raw " + std::to_string(e.index));
        EXPECT_NE(show.output.find(e.shown), std::string::npos)
            << e.label << "\n" << show.output;
        EXPECT_EQ(show.output.find("html"), std::string::npos) << show.output;
    }
    EXPECT_EQ(Tool("show MAIL.OUT 2").output.find("Attach:"), std::string::npos);
    EXPECT_EQ(StoredAttachment("MAIL.OUT", 0), AllBytes());
}

TEST_F(MailTest, ExportedAndImportedAgainKeepsEveryField) {
    MakeFolder();
    ASSERT_EQ(Zoned("export MAIL.IN --mbox out.mbox").status, 0);
    const ToolRun run = Zoned("import --mbox out.mbox AGAIN.OUT");
    ASSERT_EQ(run.status, 0) << run.output;
    for (int n = 0; n < 2; ++n) {
        std::string before = Tool("show MAIL.IN " + std::to_string(n)).output;
        std::string after = Tool("show AGAIN.OUT " + std::to_string(n)).output;
        // The attachment is a new copy, and a queued message carries no flags.
        for (std::string* shown : {&before, &after}) {
            const std::size_t path = shown->find(" (" + m_root + "/");
            if (path != std::string::npos) {
                shown->erase(path, shown->find(")\n", path) + 1 - path);
            }
            const std::size_t flags = shown->find("Flags:");
            shown->erase(flags, shown->find('\n', flags) - flags);
        }
        EXPECT_EQ(after, before) << "message " << n;
    }
    EXPECT_EQ(StoredAttachment("AGAIN.OUT", 0), AllBytes());
}

TEST_F(MailTest, RefusedRequestsChangeNothing) {
    MakeFolder();
    std::ofstream(m_root + "/noservice.mbox") << "From x Mon Jul 19 22:05:00 1993\n"
                                                 "To: 70000,1\nSubject: s\n\ntext\n";
    std::ofstream(m_root + "/norecipient.mbox") << "From x Mon Jul 19 22:05:00 1993\n"
                                                   "Subject: s\n\ntext\n";
    std::ofstream(m_root + "/empty.mbox") << "no separator line\n";
    struct Refused {
        const char* label;
        std::string arguments;
        int status;
        const char* says;
    };
    const Refused refused[] = {
        {"no service", "import --mbox noservice.mbox MAIL.OUT", 65, "names no service"},
        {"no recipient", "import --mbox norecipient.mbox MAIL.OUT --bbs CIS", 65, "no recipient"},
        {"not an mbox", "import --mbox empty.mbox MAIL.OUT --bbs CIS", 65, "holds no mbox"},
        {"missing mbox", "import --mbox none.mbox MAIL.OUT --bbs CIS", 66, "cannot read"},
        {"missing folder", "export NONE.IN --mbox out.mbox", 66, "no folder file"},
        {"missing folder to a Maildir", "export NONE.IN --maildir Mail", 66, "no folder file"},
        {"no target", "export MAIL.IN", 64, "export takes"},
        {"two targets", "export MAIL.IN --mbox a --maildir b", 64, "not --maildir"},
        {"unknown option", "import --mbox noservice.mbox MAIL.OUT --colour red", 64, "not --colour"},
    };
    for (const Refused& r : refused) {
        const ToolRun run = Tool(r.arguments);
        EXPECT_EQ(run.status, r.status) << r.label << ": " << run.output;
        EXPECT_NE(run.output.find(r.says), std::string::npos) << r.label << ": " << run.output;
    }
    EXPECT_FALSE(std::filesystem::exists(m_root + "/MAIL.OUT"));
    EXPECT_FALSE(std::filesystem::exists(m_root + "/NONE.IN"));
    EXPECT_FALSE(std::filesystem::exists(m_root + "/out.mbox"));
    EXPECT_FALSE(std::filesystem::exists(m_root + "/Mail"));
}

} // namespace
