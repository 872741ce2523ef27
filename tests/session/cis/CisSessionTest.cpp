// The CompuServe script's log-in, SCAN and log-off against a scripted service.
#include "tests/session/cis/CisSessionFixture.h"

namespace {

const std::vector<std::string> QuietPath = {
    "Start", "AwaitUserIdPrompt", "SendUserId", "SendPassword", "Scan", "DecideSending",
    "DecideReceiving", "LogOff", "End"};

TEST_F(CisSessionTest, HostNameOrUserIdGreetingLeadsToTheMailPrompt) {
    struct Row {
        const char* label;
        std::string greeting;
        bool hostName;
    };
    const Row rows[] = {
        {"user id prompt", "\r\nUser ID: ", false},
        {"host name prompt", "\r\nHost Name: ", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Restart();
        Parameters().SendMail = false;
        Parameters().ReceiveMail = false;
        Expect("\x03", row.greeting);
        if (row.hostName) {
            Expect("CIS", "\r\nUser ID: ");
        }
        Expect("70000,1;TTY/GO:MAIL", "\r\nPassword: ");
        Expect("SECRET", "\r\nCompuServe Mail\r\nMAIL!");
        ExpectScan("");
        ExpectOff();
        RunSession();
        ExpectScriptFollowed();
        EXPECT_EQ(m_path, QuietPath);
        EXPECT_FALSE(Sent("DELETE ALL"));
        EXPECT_TRUE(Reported("Logging into CompuServe"));
        EXPECT_TRUE(Reported("Waiting for User ID prompt"));
        EXPECT_TRUE(Reported("Waiting for Password prompt"));
        EXPECT_TRUE(Reported("Waiting for MAIL prompt"));
        EXPECT_TRUE(Reported("Sending SCAN command"));
        EXPECT_TRUE(Reported("Logging off CompuServe"));
        EXPECT_FALSE(Reported("No E-Mail waiting")) << "not shown when not receiving";
        EXPECT_EQ(m_dialog->commands.back(), cmEndSession);
    }
}

TEST_F(CisSessionTest, StateChangesAreTracedByName) {
    Parameters().SendMail = false;
    Parameters().ReceiveMail = false;
    ExpectLogIn();
    ExpectScan("");
    ExpectOff();
    RunSession();
    ASSERT_GE(m_trace.size(), 2u);
    EXPECT_NE(m_trace[0].find("session: Start -> AwaitUserIdPrompt"), std::string::npos)
        << m_trace[0];
    for (const std::string& line : m_trace) {
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    }
}

TEST_F(CisSessionTest, YesOrNoQuestionAfterThePasswordIsAnsweredNo) {
    Parameters().SendMail = false;
    Parameters().ReceiveMail = false;
    Expect("\x03", "\r\nUser ID: ");
    Expect("70000,1;TTY/GO:MAIL", "\r\nPassword: ");
    Expect("SECRET", "\r\nThere is a new notice. Read it now (Y or N)!");
    Expect("N", "\r\nMAIL!");
    ExpectScan("");
    ExpectOff();
    RunSession();
    ExpectScriptFollowed();
    EXPECT_EQ(m_path, QuietPath);
}

TEST_F(CisSessionTest, MenuPromptGetsTheCommandModeOptionsBeforeScan) {
    Parameters().SendMail = false;
    Parameters().ReceiveMail = false;
    Expect("\x03", "\r\nUser ID: ");
    Expect("70000,1;TTY/GO:MAIL", "\r\nPassword: ");
    Expect("SECRET", "\r\nCompuServe Mail\r\n1 Read mail\r\nEnter choice !");
    Expect("6", "\r\nEnter choice !");
    Expect("2", "\r\nEnter choice !");
    Expect("3", "\r\nEnter choice !");
    Expect("SET PAGED NO", "\r\nOK !");
    Expect("SET BRIEF YES", "\r\nOK !");
    Expect("SET TTY OTHER", "\r\nOK !");
    Expect("", "\r\nMake these settings permanent (Y or N)!");
    Expect("Y", "\r\nMAIL!");
    ExpectScan("");
    ExpectOff();
    RunSession();
    ExpectScriptFollowed();
    ASSERT_GE(m_path.size(), 5u);
    EXPECT_EQ(m_path[4], "SetOptions");
    EXPECT_EQ(m_path[5], "Scan");
    EXPECT_TRUE(Reported("Setting COMMAND mode options, please wait..."));
}

TEST_F(CisSessionTest, WrongPasswordReportsAndHangsUpWithoutWaitingForAMailPrompt) {
    Expect("\x03", "\r\nUser ID: ");
    Expect("70000,1;TTY/GO:MAIL", "\r\nPassword: ");
    Expect("SECRET", "\r\n%INVALID ENTRY\r\nPassword: ");
    RunSession();
    ExpectScriptFollowed();
    const std::vector<std::string> path = {"Start",        "AwaitUserIdPrompt", "SendUserId",
                                           "SendPassword", "LogOff",            "End"};
    EXPECT_EQ(m_path, path);
    EXPECT_TRUE(Reported("User-ID or Password is incorrect in Telvn directory entry!"));
    EXPECT_TRUE(Reported("Logging off CompuServe"));
    EXPECT_FALSE(Sent("OFF")) << "OFF would be taken for a password";
    // Log-in pauses and the hang-up's DTR drops; no 120-second or 60-second wait.
    EXPECT_LT(ElapsedSecs(), 30u);
}

TEST_F(CisSessionTest, SilentServiceIsGivenUpAfterAMinute) {
    RunSession();
    ASSERT_GE(m_path.size(), 2u);
    EXPECT_EQ(m_path[1], "AwaitUserIdPrompt");
    EXPECT_EQ(m_path[2], "LogOff");
    EXPECT_EQ(m_lines.front(), "\x03");
    // The minute for the prompt, then the log-off's own limits: 120 s for "!", 60 s after OFF.
    EXPECT_GE(ElapsedSecs(), 60u + 120u + 60u);
    EXPECT_LT(ElapsedSecs(), 60u + 120u + 60u + 30u);
}

TEST_F(CisSessionTest, CancelEndsTheWaitForTheFirstPrompt) {
    m_app->onIdle = [this] {
        if (ElapsedSecs() >= 5) {
            Session().Aborted = true;
        }
    };
    RunSession();
    ASSERT_GE(m_path.size(), 3u);
    EXPECT_EQ(m_path[2], "LogOff");
    EXPECT_LT(ElapsedSecs(), 30u);
}

TEST_F(CisSessionTest, ScanListingTellsWhichKindsOfMailWait) {
    struct Row {
        const char* label;
        std::string listing;
        bool text;
        bool binary;
        const char* status;
    };
    const Row rows[] = {
        {"nothing", "", false, false, "No E-Mail waiting"},
        {"text mail", TextEntry(1, "Bob", "Lunch") + TextEntry(2, "Cy", "Re: Lunch"), true, false,
         "Receive: Text messages waiting!"},
        {"binary only", BinaryEntry(1, "Print Shop", "REPORT.ZIP"), false, true,
         "Receive: Binary attachments waiting!"},
        {"text, then binary", TextEntry(1, "Bob", "Lunch") + BinaryEntry(2, "Shop", "A.ZIP"),
         true, true, "Receive: Text messages waiting!"},
        // Listed in the order it came: text after a binary message is still text waiting.
        {"binary, then text", BinaryEntry(1, "Shop", "A.ZIP") + TextEntry(2, "Bob", "Lunch"),
         true, true, "Receive: Text messages waiting!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Restart();
        Parameters().SendMail = false;
        ExpectLogIn();
        ExpectScan(row.listing);
        Session().SessionState = static_cast<uint8_t>(CisState::Start);
        for (int i = 0; i < 5; i++) {
            SessionStep();
        }
        ASSERT_EQ(Session().SessionState, static_cast<uint8_t>(CisState::DecideSending));
        EXPECT_EQ(Cis().TextWaiting, row.text);
        EXPECT_EQ(Cis().BinaryWaiting, row.binary);
        EXPECT_TRUE(Reported(row.status));
    }
}

TEST_F(CisSessionTest, ScanEndsAfterFiveMinutesWithoutTheMailPrompt) {
    ExpectLogIn();
    Expect("SCAN", "\r\n\r\n" + TextEntry(1, "Bob", "Lunch"));
    Session().SessionState = static_cast<uint8_t>(CisState::Start);
    for (int i = 0; i < 5; i++) {
        SessionStep();
    }
    EXPECT_EQ(Session().SessionState, static_cast<uint8_t>(CisState::DecideSending));
    EXPECT_GE(ElapsedSecs(), 300u);
    EXPECT_LT(ElapsedSecs(), 320u);
    EXPECT_TRUE(Cis().TextWaiting);
}

TEST_F(CisSessionTest, SendingAndReceivingFollowTheSessionParameters) {
    struct Row {
        const char* label;
        bool send;
        bool receive;
    };
    const Row rows[] = {
        {"send only", true, false},
        {"receive only", false, true},
        {"both off", false, false},
        {"both on", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Restart();
        Parameters().SendMail = row.send;
        Parameters().ReceiveMail = row.receive;
        AddOutgoing("Bob [70001,3]", "Hello", {"Hi Bob"});
        ExpectLogIn();
        ExpectScan(TextEntry(1, "Cy", "Lunch"));
        if (row.send) {
            Expect("UPLOAD /PRO:B /TYP:ASC CISTEMP.MSG", "");
            Plan({true, true, "", "\r\nSEND!"});
            Expect("Send", "\r\nHold for delivery in the future? ");
            Expect("Y", "\r\nYOUR NAME: ");
            Expect("Ann Lee", "\r\nAttention: ");
            Expect("Bob [70001,3]", "\r\nSend (Y or N)!");
            Expect("Y", "\r\nMessage sent\r\nMAIL!");
        }
        if (row.receive) {
            Expect("DOWNLOAD /PRO:B /TYP:ASC ALL", "\r\nFile name on your COMPUTER: ");
            Plan({true, true,
                  "Date:  30-Jul-93 14:05 EDT\r\nFrom:  Cy [70001,4]\r\nSubj:  Lunch\r\n\r\n"
                  "Noon?\r\n<<>>\r\n",
                  "\r\nMAIL!"});
            Expect("DELETE ALL", "\r\nMAIL!");
        }
        ExpectOff();
        RunSession();
        ExpectScriptFollowed();
        EXPECT_EQ(m_out->Count, row.send ? 0 : 1);
        EXPECT_EQ(Session().SentCount, row.send ? 1 : 0);
        EXPECT_EQ(m_in->Count, row.receive ? 1 : 0);
        EXPECT_EQ(Session().ReceivedCount, row.receive ? 1 : 0);
        EXPECT_EQ(Reported("Receive: Text messages waiting!"), row.receive);
    }
}

} // namespace
