// corvid-folder run as a program: add, list, show and delete on a scratch folder.
#include "tests/folder/tool/ToolFixture.h"

#include <filesystem>
#include <fstream>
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
        {"no such message", "show MAIL.OUT 2", 1},
        {"not a number", "delete MAIL.OUT x", 1},
        {"add without bbs", "add MAIL.OUT --to Bob", 2},
        {"unknown option", "add MAIL.OUT --bbs CIS --colour red", 2},
        {"bad date", "add MAIL.OUT --bbs CIS --date 19.7.93", 2},
        {"unknown command", "frobnicate MAIL.OUT", 2},
        {"no command", "", 2},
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
        {"show has nothing to show", "show NEW.IN 0", 1, "corvid-folder: no folder file NEW.IN\n",
         false},
        {"delete has nothing to delete", "delete NEW.IN 0", 1,
         "corvid-folder: no folder file NEW.IN\n", false},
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

} // namespace
