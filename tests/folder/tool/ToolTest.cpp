// corvid-folder run as a program: add, list, show and delete on a scratch folder.
#include "tests/folder/tool/ToolFixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class ToolTest : public ToolFixture {};

TEST_F(ToolTest, AddListShowDelete) {
    std::ofstream(m_root + "/ATT.BIN") << "attached";
    ToolRun add = Tool("add MAIL.OUT --bbs CIS --conference 3 --conference-name Mail --to 'Bob, J'"
                       " --subject Lunch --private --date 1993-07-19 --time 22:05 --attach ATT.BIN",
                       "Hello\tthere\r\n|ZEB$SOM|\n");
    ASSERT_EQ(add.status, 0) << add.output;
    add = Tool("add " + m_root + "/MAIL.OUT --bbs MCI --from Ann --flags read,save", "x\n");
    ASSERT_EQ(add.status, 0) << add.output;

    const ToolRun list = Tool("list MAIL.OUT");
    ASSERT_EQ(list.status, 0) << list.output;
    // Columns as the folder's summary pads them, without the blanks after the last one.
    EXPECT_EQ(list.output, "    0 CIS      Mail        P                   Bob, J      "
                           "      Lunch\n"
                           "    1 MCI                    Ann\n");

    const ToolRun show = Tool("show MAIL.OUT 0");
    ASSERT_EQ(show.status, 0) << show.output;
    // The attachment shown where it is on the host.
    for (const std::string& expected : std::vector<std::string>{
             "Conference: 3 Mail\n", "Private:    yes\n", "Date:       1993-07-19 22:05\n",
             "Attach:     ATT.BIN (" + m_root + "/ATT.BIN)\n", "\nHello   there\n>|ZEB$SOM|\n"}) {
        EXPECT_NE(show.output.find(expected), std::string::npos) << expected << show.output;
    }
    EXPECT_NE(Tool("show MAIL.OUT 1").output.find("Flags:      Read,Keep\n"), std::string::npos);

    struct Refused {
        const char* label;
        std::string arguments;
        int status;
    };
    const Refused refused[] = {
        {"no such message", "show MAIL.OUT 2", 66},
        {"not a number", "delete MAIL.OUT x", 64},
        {"add without bbs", "add MAIL.OUT --to Bob", 64},
        {"add with a bbs of blanks", "add MAIL.OUT --bbs '  ' --to Bob", 64},
        {"add with a bbs of a tab", "add MAIL.OUT --bbs \"$(printf '\\t')\" --to Bob", 64},
        {"unknown option", "add MAIL.OUT --bbs CIS --colour red", 64},
        {"bad date", "add MAIL.OUT --bbs CIS --date 19.7.93", 64},
        {"no text file", "add MAIL.OUT --bbs CIS --text none.txt", 66},
        {"no attachment file", "add MAIL.OUT --bbs CIS --attach none.bin", 66},
        {"unknown command", "frobnicate MAIL.OUT", 64},
        {"no command", "", 64},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(Tool(r.arguments).status, r.status) << r.label;
    }
    EXPECT_EQ(Tool("list MAIL.OUT").output, list.output) << "a refused command changed the folder";

    const ToolRun removed = Tool("delete MAIL.OUT 0 --erase-attachment");
    ASSERT_EQ(removed.status, 0) << removed.output;
    EXPECT_FALSE(std::filesystem::exists(m_root + "/ATT.BIN"));
    const ToolRun after = Tool("list MAIL.OUT");
    EXPECT_EQ(after.output, "    0 MCI                    Ann\n");
    EXPECT_EQ(Tool("--help").status, 0);
}

TEST_F(ToolTest, AMissingFolderIsMadeOnlyWhereThatIsWanted) {
    struct Case {
        const char* label;
        std::string arguments;
        int status;
        std::string said; // the whole output, standard error included
        bool made;
    } cases[] = {
        {"list makes it and says so", "list NEW.IN", 0,
         "corvid-folder: there was no folder NEW.IN; an empty one is made\n", true},
        {"show has nothing to show", "show NEW.IN 0", 66, "corvid-folder: no folder file NEW.IN\n",
         false},
        {"delete has nothing to delete", "delete NEW.IN 0", 66,
         "corvid-folder: no folder file NEW.IN\n", false},
        {"no directory to make it in", "add nodir/NEW.IN --bbs CIS --to Bob", 73,
         "corvid-folder: unable to open folder nodir/NEW.IN\n", false},
        {"add makes it quietly", "add NEW.IN --bbs CIS --to Bob", 0, "added message 0\n", true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(m_root + "/NEW.IN");
        const ToolRun run = Tool(c.arguments, "text\n");
        EXPECT_EQ(run.status, c.status) << c.label;
        EXPECT_EQ(run.output, c.said) << c.label;
        EXPECT_EQ(std::filesystem::exists(m_root + "/NEW.IN"), c.made) << c.label;
    }
    EXPECT_EQ(Tool("list NEW.IN").output, "    0 CIS                                      Bob\n")
        << "an existing folder is listed without a word about it";
}

// A folder another program wrote: code page 437 letters, an escape sequence in the subject and
// the text, a sender long enough to run into the recipient.
TEST_F(ToolTest, ListAndShowPrintTheUsersCharactersAndNoControlCharacter) {
    std::ofstream(m_root + "/OTHER.IN", std::ios::binary)
        << "Zebulon Message Folder File - Created on 1993-07-19\r\n\r\n"
           "|ZEB$SOM|\r\nBBS: CIS\r\nConference: 0,Gr\x81\xe1" "e\r\n"
           "From: Ann Lee [ann@example.com]\r\nTo: Bob Jones [bob@example.com]\r\n"
           "Subject: Gr\x81\xe1" "e aus K\x94ln\x1b]0;owned\x07\r\nFlags: \r\n\r\n"
           "Z\x81rich\x1b[2J\x7f\r\n\r\n";
    const std::string list = "    0 CIS      Grüße         Ann Lee [ann@exa~ Bob Jones [bob@e~"
                             " Grüße aus Köln^[]0;owned^G\n";
    const std::string text = "\nZürich^[[2J^?\n";
    struct Case {
        const char* label;
        std::string command;
        std::string expected;
    } cases[] = {
        {"list, no locale set", "LC_ALL=C '" + m_tool + "' list OTHER.IN", list},
        {"list, a UTF-8 locale", "LC_ALL=C.UTF-8 '" + m_tool + "' list OTHER.IN", list},
        {"show, no locale set", "LC_ALL=C '" + m_tool + "' show OTHER.IN 0",
         "Subject:    Grüße aus Köln^[]0;owned^G\n"},
        {"show, its text", "LC_ALL=C '" + m_tool + "' show OTHER.IN 0", text},
        {"show --raw keeps the bytes", "LC_ALL=C.UTF-8 '" + m_tool + "' show OTHER.IN 0 --raw",
         "Subject:    Gr\x81\xe1" "e aus K\x94ln\x1b]0;owned\x07\n"},
        {"list --raw keeps the bytes", "'" + m_tool + "' list --raw OTHER.IN",
         "Gr\x81\xe1" "e aus K\x94ln\x1b]0;owned\x07\n"},
    };
    for (const Case& c : cases) {
        const ToolRun run = Run(c.command);
        EXPECT_EQ(run.status, 0) << c.label << ": " << run.output;
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.label << ":\n" << run.output;
        if (c.label[0] == 'l' && c.command.find("--raw") == std::string::npos) {
            EXPECT_EQ(run.output, c.expected) << c.label;
        }
    }
}

// A record no reader lists (its BBS name is blank) is neither listed nor lost when another
// message is deleted.
TEST_F(ToolTest, DeletingAnotherMessageKeepsARecordNoReaderLists) {
    const std::string preamble = "Zebulon Message Folder File - Created on 1993-07-19\r\n\r\n";
    const std::string unlisted = "|ZEB$SOM|\r\nBBS: \r\nTo: Bob\r\nFlags: \r\n\r\nstill here\r\n\r\n";
    const std::string listed = "|ZEB$SOM|\r\nBBS: CIS\r\nTo: Ann\r\nFlags: \r\n\r\ngoes\r\n\r\n";
    std::ofstream(m_root + "/MAIL.OUT", std::ios::binary) << preamble << unlisted << listed;
    EXPECT_EQ(Tool("list MAIL.OUT").output, "    0 CIS                                      Ann\n");
    const ToolRun run = Tool("delete MAIL.OUT 0");
    ASSERT_EQ(run.status, 0) << run.output;
    std::ifstream in(m_root + "/MAIL.OUT", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              preamble + unlisted);
}

} // namespace
