// The log-in as the CompuServe simulator plays it: what answers the Ctrl-C, the user id and
// password checks, the notice question, and the menu that leads to command mode.
#include "tests/sim/cis/CisCaller.h"

#include "util/Strings.h"

#include <gtest/gtest.h>

#include <string>

using namespace cistest;

namespace {

class CisLogIn : public ::testing::Test {
  protected:
    ScopedFakeClock m_clock;
    TempDir m_staging;
};

TEST_F(CisLogIn, CtrlCIsAnsweredWithTheConfiguredPrompt) {
    struct Row {
        const char* label;
        CisGreeting greeting;
        std::string before; // typed before the Ctrl-C
    };
    const Row rows[] = {
        {"host-name prompt", CisGreeting::HostName, ""},
        {"user-id prompt", CisGreeting::UserId, ""},
        {"line noise before the Ctrl-C", CisGreeting::HostName, "ATDT\x7f"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Caller caller;
        CisOptions options = TestOptions(m_staging.Path());
        options.greeting = row.greeting;
        ServiceThread service(caller, options);
        caller.Send(row.before);
        caller.Send("\x03");
        if (row.greeting == CisGreeting::HostName) {
            const std::string shown = caller.Expect("HOST NAME:");
            EXPECT_EQ(UpperText(shown).find("USER ID:"), std::string::npos);
            caller.Type("cis");
        }
        caller.Expect("USER ID:");
        caller.Type("71234,567;TTY/GO:MAIL");
        caller.Expect("WORD:");
        caller.Type("Opensesame");
        const std::string shown = caller.ReadThrough("!");
        EXPECT_EQ(UpperText(shown).substr(shown.size() - 5), "MAIL!") << shown;
        caller.Type("OFF");
        caller.Expect("OFF AT");
        std::string rest;
        EXPECT_TRUE(caller.ReadToEnd(rest));
        EXPECT_EQ(service.Result().outcome, CisOutcome::LoggedOff);
    }
}

TEST_F(CisLogIn, WrongEntriesAreAnsweredInvalidAndEndTheCallAfterTheTries) {
    struct Row {
        const char* label;
        std::string userId;
        std::string password;
        bool wrongPasswordFault;
    };
    const Row rows[] = {
        {"wrong password", "71234,567", "opensesame", false},
        {"wrong user id", "71234,568", "Opensesame", false},
        {"right entries, refused on request", "71234,567", "Opensesame", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Caller caller;
        CisOptions options = TestOptions(m_staging.Path());
        options.logInTries = 2;
        if (row.wrongPasswordFault) {
            options.faults.push_back(Fault(CisFaultKind::WrongPassword, CisPoint::LogIn));
        }
        ServiceThread service(caller, options);
        caller.Send("\x03");
        caller.Expect("HOST NAME:");
        caller.Type("CIS");
        caller.Expect("USER ID:");
        caller.Type(row.userId + ";TTY/GO:MAIL");
        caller.Expect("WORD:");
        caller.Type(row.password);
        // The password prompt comes again, with no "!" that a script could take for a prompt.
        std::string shown = caller.Expect("INVALID ENTRY");
        shown += caller.Expect("WORD:");
        EXPECT_EQ(shown.find('!'), std::string::npos) << shown;
        caller.Type(row.password);
        caller.Expect("INVALID ENTRY");
        std::string rest;
        EXPECT_TRUE(caller.ReadToEnd(rest)) << "hung up after the last try";
        EXPECT_EQ(rest.find('!'), std::string::npos) << rest;
        EXPECT_EQ(service.Result().outcome, CisOutcome::LogInFailed);
    }
}

TEST_F(CisLogIn, NoticeQuestionComesBeforeTheMailPrompt) {
    struct Row {
        const char* label;
        std::string answer;
    };
    const Row rows[] = {{"declined", "N"}, {"read", "Y"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Caller caller;
        CisOptions options = TestOptions(m_staging.Path());
        options.notice = true;
        ServiceThread service(caller, options);
        // The first "!" after the password ends the question.
        const std::string question = LogIn(caller);
        EXPECT_NE(UpperText(question).find("(Y OR N)!"), std::string::npos) << question;
        caller.Type(row.answer);
        const std::string shown = caller.ReadThrough("!");
        EXPECT_EQ(UpperText(shown).substr(shown.size() - 5), "MAIL!") << shown;
    }
}

TEST_F(CisLogIn, MenuChoicesLeadToCommandMode) {
    Caller caller;
    TempDir record;
    CisOptions options = TestOptions(m_staging.Path());
    options.menu = true;
    options.recordDir = record.Path();
    ServiceThread service(caller, options);
    const std::string menu = LogIn(caller);
    EXPECT_EQ(UpperText(menu).find("MAIL!"), std::string::npos) << menu;
    // Every answer brings exactly one new prompt ending in "!", none of them "MAIL!" until the
    // settings are confirmed.
    struct Step {
        const char* typed;
        const char* promptEnd;
    };
    const Step steps[] = {
        {"6", "!"},          {"2", "!"},             {"3", "!"},
        {"SET PAGED NO", "!"}, {"SET BRIEF YES", "!"}, {"SET TTY OTHER", "!"},
        {"", "Y OR N)!"},    {"Y", "MAIL!"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.typed);
        caller.Type(step.typed);
        const std::string shown = caller.ReadThrough("!");
        const std::string upper = UpperText(shown);
        EXPECT_EQ(upper.substr(upper.size() - std::string(step.promptEnd).size()), step.promptEnd)
            << shown;
        if (std::string(step.promptEnd) != "MAIL!") {
            EXPECT_EQ(upper.find("MAIL!"), std::string::npos) << shown;
        }
        EXPECT_EQ(caller.Read(50), -1) << "nothing after the prompt";
    }
    caller.Type("OFF");
    caller.Expect("OFF AT");
    EXPECT_EQ(service.Result().outcome, CisOutcome::LoggedOff);
    const std::string log = ReadFile(record / "SESSION.LOG");
    EXPECT_NE(log.find("menu 6\r\nmenu 2\r\nmenu 3\r\noption SET PAGED NO\r\noption SET BRIEF "
                       "YES\r\noption SET TTY OTHER\r\nkeep settings Y\r\n"),
              std::string::npos)
        << log;
}

TEST_F(CisLogIn, AnotherMenuChoiceIsRefusedAndAskedAgain) {
    Caller caller;
    CisOptions options = TestOptions(m_staging.Path());
    options.menu = true;
    ServiceThread service(caller, options);
    LogIn(caller);
    caller.Type("1");
    const std::string shown = caller.ReadThrough("!");
    EXPECT_NE(shown.find("not available"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Enter choice !"), std::string::npos) << shown;
    caller.Type("6");
    EXPECT_NE(caller.ReadThrough("!").find("Mail settings"), std::string::npos);
}

} // namespace
