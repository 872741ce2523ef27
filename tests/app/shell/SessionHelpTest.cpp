// Help in the session window: F1 at the window's help context, the status line shown from then
// on, one help window at a time, and the notice when the help file cannot be read.
#include "tests/app/shell/ShellFixture.h"

#include "session/DialogLink.h"
#include "ui/HelpWindow.h"

#include <fstream>

namespace {

// Adds a temporary drive to hold CORVID.HLP and a way to count open help windows.
class HelpShellTest : public ShellTest {
  public:
    // Help text uses ".topic N" lines to start each topic, with CRLF line ends.
    void WriteHelpFile(const std::string& text) {
        std::ofstream out(drive.Root() / "CORVID.HLP", std::ios::binary);
        out << text;
    }
    // Counts the app's children that are HelpWindow objects, using dynamic_cast to tell them
    // apart.
    int HelpWindows() const {
        int count = 0;
        for (const auto& child : app->Children()) {
            count += dynamic_cast<HelpWindow*>(child.get()) != nullptr ? 1 : 0;
        }
        return count;
    }
    TempDrive drive;
};

TEST_F(HelpShellTest, F1OpensTheTopicOfContextZeroAndShowsTheStatusLine) {
    WriteHelpFile(".topic 0\r\nZERO TOPIC TEXT\r\n.topic 1\r\nONE TOPIC TEXT\r\n");
    enum class Phase { PressF1, InHelp, Closed } phase = Phase::PressF1;
    std::string helpScreen;
    std::string statusRowBefore;
    int windowsAfterSecondF1 = -1;
    int stepsInHelp = 0;
    // Run calls this lambda once per session step, and the phase moves forward as each stage is
    // seen.
    Run([&] {
        switch (phase) {
        case Phase::PressF1:
            statusRowBefore = Row(24);
            terminal.PushKey(KeyF1);
            phase = Phase::InHelp;
            break;
        case Phase::InHelp:
            // Help closing clears HelpInUse, and the next step closes the session dialog to end
            // Run.
            if (!Help().HelpInUse) {
                phase = Phase::Closed;
                break;
            }
            // The session goes on behind the help window.
            if (++stepsInHelp == 1) {
                helpScreen = Screen();
                terminal.PushKey(KeyF1);
            } else if (stepsInHelp == 3) {
                windowsAfterSecondF1 = HelpWindows();
                terminal.PushKey(KeyEsc);
            }
            break;
        case Phase::Closed:
            CloseStatusDialog();
            break;
        }
    });
    EXPECT_FALSE(s_runaway);
    EXPECT_NE(helpScreen.find("ZERO TOPIC TEXT"), std::string::npos) << helpScreen;
    // Only topic 0 is shown: the session window's help context is zero.
    EXPECT_EQ(helpScreen.find("ONE TOPIC TEXT"), std::string::npos) << helpScreen;
    EXPECT_EQ(statusRowBefore.find("F1 - Help"), std::string::npos) << "hidden at first";
    EXPECT_NE(helpScreen.find("F1 - Help"), std::string::npos) << "shown with help";
    EXPECT_NE(Row(24).find("F1 - Help"), std::string::npos) << "and it stays";
    EXPECT_EQ(windowsAfterSecondF1, 1) << "a second F1 opens no second window";
    EXPECT_EQ(HelpWindows(), 0);
    EXPECT_FALSE(Help().HelpInUse);
}

TEST_F(HelpShellTest, AFileThatCannotBeReadGivesTheNoticeAndTheSessionGoesOn) {
    struct Case {
        const char* label;
        std::function<void(HelpShellTest&)> prepare;
    } cases[] = {
        {"no help file", [](HelpShellTest&) {}},
        {"a file without a topic", [](HelpShellTest& t) { t.WriteHelpFile("just text\r\n"); }},
        {"a folder in its place",
         [](HelpShellTest& t) {
             std::filesystem::create_directory(t.drive.Root() / "CORVID.HLP");
         }},
    };
    for (const Case& c : cases) {
        std::error_code error;
        // Removes a file or a folder left by the previous case; the error code makes an absent
        // path harmless.
        std::filesystem::remove_all(drive.Root() / "CORVID.HLP", error);
        c.prepare(*this);
        // Session state and the script are set up again for each case, since the previous Run
        // ended the session.
        ResetSession();
        InstallScript(ScriptRange::CompuServe, &ScriptStep);
        Session().Host = ScriptHost::CompuServe;
        s_steps = 0;
        bool pressed = false;
        bool noticed = false;
        std::string notice;
        Run([&] {
            if (!pressed) {
                pressed = true;
                terminal.PushKey(KeyF1);
                return;
            }
            if (Running() == nullptr && !noticed) {
                // A message box runs on the desktop in front of the session window.
                noticed = true;
                notice = Screen();
                // Enter dismisses the notice, after which the session window runs again and is
                // closed.
                terminal.PushKey(KeyEnter);
                return;
            }
            if (noticed && Running() != nullptr) {
                CloseStatusDialog();
            }
        });
        EXPECT_NE(notice.find(HelpNotOpenText), std::string::npos) << c.label << "\n" << notice;
        EXPECT_EQ(HelpWindows(), 0) << c.label;
        EXPECT_FALSE(Help().HelpInUse) << c.label;
        EXPECT_FALSE(s_runaway) << c.label;
    }
}

} // namespace

namespace {

// The help file shipped with the program answers the session window's help context.
TEST(ShippedHelpFile, HasATopicForTheSessionWindow) {
    // CORVID_SOURCE_DIR is expected from the build, pointing at the source tree holding the
    // shipped file.
    std::ifstream in(std::string(CORVID_SOURCE_DIR) + "/app/CORVID.HLP", std::ios::binary);
    HelpFile file(in);
    ASSERT_TRUE(file.Ok());
    ASSERT_TRUE(file.HasTopic(0));
    std::string text;
    for (const std::string& line : file.Topic(0)) {
        // 58 characters is the widest line the test allows for the help window.
        EXPECT_LE(line.size(), 58u) << "fits the help window: " << line;
        text += line + "\n";
    }
    for (const char* subject : {"Cancel", "Esc", "incoming folder", "outgoing folder", "log"}) {
        EXPECT_NE(text.find(subject), std::string::npos) << subject;
    }
}

} // namespace
