/*
 * Drives the session's script state machine through whole exchanges with the service. SetUp opens
 * the folders and sets a user id and password. Each test queues messages with AddOutgoing, feeds
 * the service's answers in advance, sets a starting state with Enter, and advances with Step or
 * RunUntil. It then checks the state reached, the bytes Sent(), the status line and the folder
 * counts. Master-side tests cover sending messages, refusals, BUSY answers, recovery and logging
 * off. Slave-side tests cover receiving envelopes, texts and attachments, while the log-in tests
 * start from the LogIn state.
 */
#include "tests/session/mci/MepFixture.h"

#include "platform/clock/Clock.h"
#include "session/MciOutgoing.h"
#include "session/Primitives.h"
#include "util/DatePicture.h"

namespace {

class MepSession : public MepFixture {
  protected:
    // Runs after the fixture's constructor, so the folders live in its temporary root. The id and
    // password set here reappear as "\rANN/BATCH/PW\r" in the log-in test.
    void SetUp() override {
        OpenFolders();
        Parameters().HostInfo.UserId = "ANN";
        Parameters().HostInfo.Password = "PW";
    }

    // An ASSERT inside this void helper returns only from the helper. The test goes on, but gtest
    // has already recorded the failure.
    void AddOutgoing(const std::string& to, const std::vector<std::string>& lines,
                     const std::string& attachPath = {}, const std::string& attachName = {}) {
        FolderMessage message;
        message.Header.BBS = "MCIMAIL";
        message.Header.To = to;
        message.Header.Subject = "About " + to;
        message.Header.AttachPath = attachPath;
        message.Header.AttachName = attachName;
        for (const std::string& line : lines) {
            message.AddLine(line);
        }
        ASSERT_TRUE(m_out->AddMessage(message, 0, AttachmentCopy::Keep));
    }

    // Writes the state number directly, so no transition work runs, unlike GotoState.
    void Enter(MciState state) { Session().SessionState = static_cast<uint8_t>(state); }

    // Steps until one of the states is reached (or a bound, which fails the test).
    void RunUntil(std::initializer_list<MciState> states, int bound = 200) {
        // The state is checked before each step, so no step runs if the machine is already in one
        // of the target states.
        for (int i = 0; i < bound; i++) {
            for (MciState s : states) {
                if (State() == s) {
                    return;
                }
            }
            Step();
        }
        ADD_FAILURE() << "still in state " << MciStateName(State());
    }

    // Held for the whole fixture, so the silence test measures its wait on this clock.
    ScopedFakeClock m_clock;
};

TEST_F(MepSession, SendsAMessageAndRemovesItFromTheOutgoingFolder) {
    AddOutgoing("Ann Lee [12-345]", {"Hello", "50% done/ok"});
    // Every answer the master run needs is queued up front, each a REPLY with code 100.
    Feed(Reply("CREATE") + Reply("ENV") + Reply("TEXT") + Reply("SEND"));
    Enter(MciState::MasterHub);
    // From MasterHub with a message queued, one step sends CREATE and waits in CreateReply.
    Step();
    ASSERT_EQ(State(), MciState::CreateReply);
    RunUntil({MciState::MasterHub});
    EXPECT_EQ(m_out->Count, 0);
    EXPECT_EQ(Session().SentCount, 1);
    EXPECT_EQ(Session().ErrorSequence, 0);
    // The envelope's TO line carries only the id found inside the brackets of the recipient's
    // name.
    const std::string env = "/ENV\r\nTO: 12-345\r\nSubject: About Ann Lee [12-345]\r\n/END ENV*";
    const std::string text = "/TEXT\r\nHello\r\n50%25 done%2Fok\r\n/END TEXT*";
    EXPECT_EQ(Sent(), Simple("CREATE") + env + Hex4(TestSum(env)) + "\r\n" + text +
                          Hex4(TestSum(text)) + "\r\n" + Simple("SEND"));
    EXPECT_EQ(Session().StatusText, "Message sent OK");
}

TEST_F(MepSession, SendsTheAttachmentAsOneEscapedRun) {
    std::string bytes;
    // Values are i*7 wrapped to a byte, for example i=37 gives 259, stored as 3, so both printable
    // and control bytes appear.
    for (int i = 0; i < 130; i++) {
        bytes.push_back(static_cast<char>(i * 7));
    }
    WriteHost("REPORT.BIN", bytes);
    AddOutgoing("Ann [1]", {"see file"}, "REPORT.BIN", "REPORT.BIN");
    // There are two TEXT replies: one for the message text and one for the attachment's block.
    Feed(Reply("CREATE") + Reply("ENV") + Reply("TEXT") + Reply("TEXT") + Reply("SEND"));
    Enter(MciState::MasterHub);
    Step();
    RunUntil({MciState::MasterHub});
    EXPECT_EQ(m_out->Count, 0);
    const std::string sent = Sent();
    std::string escaped;
    for (const char c : bytes) {
        const auto u = static_cast<uint8_t>(c);
        // A byte is written as is only when printable and not one of '%', '*' or '/'. Otherwise it
        // becomes '%' and two hex digits, for example 7 gives %07.
        const bool plain = u >= 0x20 && u <= 0x7E && u != '%' && u != '*' && u != '/';
        escaped += plain ? std::string(1, c) : "%" + Hex4(u).substr(2);
    }
    const std::string block = "/TEXT BINARY:REPORT.BIN\r\n" + escaped + "/END TEXT*";
    EXPECT_NE(sent.find(block + Hex4(TestSum(block)) + "\r\n"), std::string::npos);
    // The file goes with the record, when the folder is rewritten at its close.
    EXPECT_EQ(m_out->CloseFolder(), 0);
    EXPECT_FALSE(std::filesystem::exists(m_root / "REPORT.BIN")) << "sent with its attachment";
}

struct HubCase {
    const char* label;
    bool sendMail;
    bool receiveMail;
    bool messagesWaiting;
    bool afterServiceTurn;
    bool aborted;
    std::string command;
    MciState next;
};

TEST_F(MepSession, MasterHubChoosesCreateTurnOrTerm) {
    AddOutgoing("Ann", {"x"});
    const std::vector<HubCase> cases = {
        {"a message to send", true, true, true, false, false, "CREATE", MciState::CreateReply},
        {"sending off, receiving on", false, true, true, false, false, "TURN", MciState::TurnReply},
        {"both off", false, false, true, false, false, "TERM", MciState::TermReply},
        {"nothing waiting", false, true, false, false, false, "TERM", MciState::TermReply},
        {"after the service's TURN", false, true, true, true, false, "TERM", MciState::TermReply},
        {"cancelled", true, true, true, false, true, "TERM", MciState::TermReply},
    };
    for (const HubCase& c : cases) {
        Parameters().SendMail = c.sendMail;
        Parameters().ReceiveMail = c.receiveMail;
        Mep().MessagesWaiting = c.messagesWaiting;
        Session().Aborted = c.aborted;
        // The state before MasterHub matters. Arriving from ReplyTurn, after the service's TURN,
        // makes the hub send TERM even when mail is waiting.
        Enter(c.afterServiceTurn ? MciState::ReplyTurn : MciState::SendReply);
        GotoState(MciState::MasterHub);
        Step();
        EXPECT_EQ(Sent(), Simple(c.command)) << c.label;
        EXPECT_EQ(State(), c.next) << c.label;
        // A case that sent CREATE has taken a current message; dropping it lets the next case
        // start the same way.
        Session().CurrentMessage.reset();
    }
}

// Sent messages leave the outgoing folder when it is rewritten at the end; a read-only one
// would keep them, and they would go again next session.
TEST_F(MepSession, AnOutgoingFolderThatCannotBeRewrittenIsNotSentFrom) {
    AddOutgoing("Ann", {"x"});
    // With owner write removed, the folder cannot be rewritten at log-off, so the hub does not
    // start sending from it.
    std::filesystem::permissions(m_root / "MAIL.OUT", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::group_read);
    Enter(MciState::MasterHub);
    Step();
    EXPECT_EQ(Sent(), Simple("TURN")) << "mail is still collected";
    EXPECT_EQ(Session().StatusText, OutFolderHeldStatus);
    Enter(MciState::MasterHub);
    Session().StatusText.clear();
    // The second pass through the hub still sends TURN instead of CREATE, while the held folder
    // stays unchanged.
    Step();
    EXPECT_EQ(Sent(), Simple("TURN"));
    EXPECT_EQ(Session().StatusText, "") << "decided once";
    EXPECT_EQ(m_out->Count, 1);
}

struct RewriteCase {
    const char* label;
    bool readOnlyAfterSending;
    bool journalUnwritable;
    uint16_t left; // messages the folder lists afterwards
    std::string status;
};

TEST_F(MepSession, SentMessagesThatStayInTheOutgoingFolderAreReported) {
    const std::vector<RewriteCase> cases = {
        {"rewritten", false, false, 0, "Logging off MCI Mail"},
        {"read-only by the log-off: the journal keeps it sent", true, false, 0,
         "Logging off MCI Mail"},
        {"read-only and no journal", true, true, 1, MciSentButKeptStatus(1)},
    };
    for (const RewriteCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from a new folder with no journal file, so nothing left from the
        // previous case is counted.
        m_out.reset();
        std::filesystem::remove(m_root / "MAIL.OUT");
        std::filesystem::remove_all(m_root / "MAIL.OU$");
        if (c.journalUnwritable) {
            // A directory where the journal would be written keeps the journal from being written.
            std::filesystem::create_directory(m_root / "MAIL.OU$");
        }
        OpenFolders();
        ResetMciScript();
        Session().SentCount = 0;
        Session().SentUnrecorded = 0;
        AddOutgoing("Ann", {"once only"});
        Feed(Reply("CREATE") + Reply("ENV") + Reply("TEXT") + Reply("SEND"));
        Enter(MciState::MasterHub);
        Step();
        RunUntil({MciState::MasterHub});
        ASSERT_EQ(Session().SentCount, 1);
        if (c.readOnlyAfterSending) {
            // Write access is taken away only after sending succeeded, so the failure falls on the
            // log-off rewrite alone.
            std::filesystem::permissions(m_root / "MAIL.OUT", std::filesystem::perms::owner_read);
        }
        Enter(MciState::LogOffMaster);
        Step();
        EXPECT_EQ(Session().StatusText, c.status);
        // Restores write access so that the folder can be reopened here and the temporary root
        // removed by the fixture.
        std::filesystem::permissions(m_root / "MAIL.OUT", std::filesystem::perms::owner_all);
        const MessageFolderPtr after = OpenFolder("MAIL.OUT", WhenEmpty::Keep);
        ASSERT_TRUE(after) << "the folder stays readable";
        EXPECT_EQ(after->Count, c.left);
        Sent();
    }
}

TEST_F(MepSession, SendAnsweredWithoutReplyKeepsTheMessageAndResets) {
    AddOutgoing("Ann", {"one"});
    AddOutgoing("Bob", {"two"});
    // SEND is answered with a COMMENT block instead of a reply, which sends the machine to
    // MasterError; the RESET reply then answers the recovery.
    Feed(Reply("CREATE") + Reply("ENV") + Reply("TEXT") + Block("COMMENT", {"no"}) +
         Reply("RESET"));
    Enter(MciState::MasterHub);
    Step();
    RunUntil({MciState::MasterError});
    Sent();
    Step();
    // The unsent message is passed over rather than retried at once, and both messages stay in the
    // folder.
    EXPECT_EQ(Session().NextOutIndex, 1);
    EXPECT_EQ(Session().ErrorSequence, 1);
    EXPECT_EQ(Session().StatusText, "Master error seq: 1");
    RunUntil({MciState::MasterHub});
    EXPECT_EQ(m_out->Count, 2) << "nothing was deleted";
    const std::string reset = "/RESET\r\nReset Requested\r\n/END RESET*";
    EXPECT_EQ(Sent(), reset + Hex4(TestSum(reset)) + "\r\n");
}

struct RefusalCase {
    const char* label;
    std::string answers; // the service's answers up to and including the refusal
    const char* status;
};

TEST_F(MepSession, ReplyCodeOtherThan100KeepsTheMessage) {
    const RefusalCase cases[] = {
        {"CREATE refused", Reply("CREATE", 406),
         "MCI Mail refused the message (REPLY CREATE 406): it stays in the outgoing folder"},
        {"ENV refused", Reply("CREATE") + Reply("ENV", 405),
         "MCI Mail refused the message (REPLY ENV 405): it stays in the outgoing folder"},
        {"TEXT refused", Reply("CREATE") + Reply("ENV") + Reply("TEXT", 401),
         "MCI Mail refused the message (REPLY TEXT 401): it stays in the outgoing folder"},
        {"SEND refused", Reply("CREATE") + Reply("ENV") + Reply("TEXT") + Reply("SEND", 406),
         "MCI Mail refused the message (REPLY SEND 406): it stays in the outgoing folder"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Counters and the reader are reset so that each refusal starts from the same point.
        ResetMep();
        Session().NextOutIndex = 0;
        Session().ErrorSequence = 0;
        Session().SentCount = 0;
        AddOutgoing("Ann", {"one"});
        Feed(c.answers + Reply("RESET"));
        Enter(MciState::MasterHub);
        Step();
        RunUntil({MciState::MasterError});
        EXPECT_EQ(Session().StatusText, c.status) << "the status line says why";
        RunUntil({MciState::MasterHub});
        EXPECT_EQ(m_out->Count, 1) << "the refused message stays queued";
        EXPECT_EQ(Session().SentCount, 0);
        EXPECT_EQ(Session().NextOutIndex, 1);
        EXPECT_EQ(Session().ErrorSequence, 1);
        // Removes the kept message, so the next case again has exactly one queued.
        m_out->DeleteWithAttachment(0);
        Sent();
    }
}

TEST_F(MepSession, EscWhileMailArrivesLogsOffWithoutASlaveError) {
    // The service is master and has sent the envelope of a message; the user presses Esc
    // while its text is on the way.
    Feed(Simple("CREATE") + Block("ENV", {"FROM: Joe %2F MCI ID: 1", "SUBJECT: Hi"}) +
         "/TEXT\r\nfirst line\r\n");
    Enter(MciState::SlaveHub);
    RunUntil({MciState::ReadText});
    m_memoryTerminal.PushKey(KeyEsc);
    RunUntil({MciState::LogOffSlave});
    EXPECT_TRUE(Session().Aborted);
    EXPECT_EQ(Session().ErrorSequence, 0) << "a cancel is no error of the service's";
    EXPECT_EQ(m_in->Count, 0) << "nothing half received is stored";
    EXPECT_EQ(Sent().find("REPLY TEXT"), std::string::npos) << "a cut block is not answered";
}

TEST_F(MepSession, AbortSeenByTheSlaveHubLogsOff) {
    Feed(Simple("CREATE"));
    Session().Aborted = true;
    Enter(MciState::SlaveHub);
    Step();
    EXPECT_EQ(State(), MciState::LogOffSlave);
    EXPECT_EQ(Session().ErrorSequence, 0);
}

TEST_F(MepSession, SilentServiceIsTakenForALostLine) {
    // Master, waiting for the reply to CREATE; nothing ever comes and the carrier stays up.
    AddOutgoing("Ann", {"one"});
    Enter(MciState::MasterHub);
    Step();
    // No answer is fed, so only the wait limit ends the reply wait. The two bounds show the
    // session neither gives up early nor waits a second time.
    const uint64_t before = Clock().MonotonicMs();
    RunUntil({MciState::LogOffMaster});
    const uint64_t waited = Clock().MonotonicMs() - before;
    EXPECT_GE(waited, MepServiceWaitSecs * 1000u) << "a slow but live service is not cut off";
    EXPECT_LT(waited, 2u * MepServiceWaitSecs * 1000u) << "the first silence ends the session";
    EXPECT_TRUE(Session().Aborted);
    EXPECT_EQ(m_out->Count, 1) << "the message stays queued";
}

TEST_F(MepSession, BusyEnvelopeAnswerIsWaitedOutAFewTimes) {
    AddOutgoing("Ann", {"x"});
    struct BusyCase {
        const char* label;
        int busy;
        MciState next;
    };
    for (const BusyCase& c :
         std::vector<BusyCase>{{"one BUSY", 1, MciState::SendTextCommand},
                               {"three BUSY", MciMaxBusyWaits, MciState::SendTextCommand},
                               {"four BUSY", MciMaxBusyWaits + 1, MciState::MasterError}}) {
        ResetMep();
        std::string answer;
        // The envelope may be answered with BUSY up to MciMaxBusyWaits times; one more sends the
        // machine to recovery.
        for (int i = 0; i < c.busy; i++) {
            answer += Simple("BUSY");
        }
        // What the service holds back comes after the BUSY answers.
        Feed(answer + Reply("ENV"));
        Enter(MciState::EnvelopeReply);
        Step();
        EXPECT_EQ(State(), c.next) << c.label;
        if (c.next == MciState::MasterError) {
            // In the recovery case the REPLY ENV behind the last BUSY is left unread in the input.
            EXPECT_TRUE(MepGetCommand()) << c.label << ": the reply is still waiting";
        }
    }
}

TEST_F(MepSession, UnreadableOutgoingMessageIsSkippedAndKept) {
    AddOutgoing("Ann", {"one"});
    AddOutgoing("Bob", {"two"});
    Enter(MciState::MasterHub);
    {
        // A heap limit of zero makes loading the first message fail. The hub skips it without
        // counting an error or sending anything, and the next step starts on Bob.
        ScopedHeapLimit refuse(0);
        Step();
    }
    EXPECT_EQ(State(), MciState::MasterHub);
    EXPECT_EQ(Session().NextOutIndex, 1);
    EXPECT_EQ(Session().ErrorSequence, 0);
    EXPECT_EQ(Sent(), "") << "nothing started for it";
    Step();
    EXPECT_EQ(Sent(), Simple("CREATE"));
    EXPECT_EQ(Session().CurrentMessage->Header.To, "Bob");
    EXPECT_EQ(m_out->Count, 2);
}

struct StoreCase {
    const char* label;
    bool memoryForTheMessage;
    std::string sent;
    MciState next;
};

TEST_F(MepSession, SendIsAcknowledgedOnlyForAStoredMessage) {
    const std::vector<StoreCase> cases = {
        {"whole message", true, Reply("SEND"), MciState::SlaveHub},
        {"message memory refused", false, "", MciState::SlaveError},
    };
    for (const StoreCase& c : cases) {
        // StoreSend stores the received message and answers SEND only when MciStartMessage got
        // memory. Otherwise nothing is sent, the machine goes to SlaveError, and the current
        // message is dropped either way.
        if (c.memoryForTheMessage) {
            ASSERT_TRUE(MciStartMessage());
        } else {
            ScopedHeapLimit refuse(0);
            EXPECT_FALSE(MciStartMessage());
        }
        MciEnvelopeLine("FROM: Joe / MCI ID: 1");
        const uint16_t before = m_in->Count;
        Enter(MciState::StoreSend);
        Step();
        EXPECT_EQ(Sent(), c.sent) << c.label;
        EXPECT_EQ(State(), c.next) << c.label;
        EXPECT_EQ(m_in->Count, before + (c.memoryForTheMessage ? 1 : 0)) << c.label;
        EXPECT_FALSE(Session().CurrentMessage) << c.label;
    }
}

TEST_F(MepSession, TermAnsweredWith402RecoversInsteadOfLoggingOff) {
    // A TERM answered with 402 sends the machine to recovery instead of ending the session. Only a
    // TERM reply with code 100 leads to log-off.
    Feed(Block("REPLY TERM 402", {}));
    Enter(MciState::TermReply);
    Step();
    EXPECT_EQ(State(), MciState::MasterError);
    Feed(Reply("TERM"));
    Enter(MciState::TermReply);
    Step();
    EXPECT_EQ(State(), MciState::LogOffMaster);
}

TEST_F(MepSession, FifthRecoveryLogsOff) {
    // One below the limit, the next recovery reaches it, so the machine logs off instead of asking
    // for a RESET. Logging off then drops DTR.
    Session().ErrorSequence = MciMaxErrorSequence - 1;
    Enter(MciState::MasterError);
    Step();
    EXPECT_EQ(State(), MciState::LogOffMaster);
    EXPECT_EQ(Sent(), "") << "no RESET asked for";
    Step();
    EXPECT_EQ(Session().StatusText, "Logging off MCI Mail");
    EXPECT_FALSE(m_line.GetModemOutputs().dataTerminalReady);

    Session().ErrorSequence = MciMaxErrorSequence - 1;
    Feed(Block("RESET", {}));
    Enter(MciState::SlaveError);
    Step();
    EXPECT_EQ(State(), MciState::LogOffSlave) << "the slave side counts towards the same five";
}

TEST_F(MepSession, ReceivesMessagesAsSlave) {
    Feed(Simple("CREATE") +
         Block("ENV", {"TO: %2AAnn %2F MCI ID: 1", "FROM: Joe Bloggs %2F MCI ID: 987-654",
                       "SUBJECT: Hi", "Date: Fri     Mar 05, 1993 03:45 PM"}) +
         Block("TEXT", {"Line%0D%0Atwo", "Z%1A"}) + Simple("SEND") + Simple("SCAN") +
         Simple("TURN"));
    Enter(MciState::SlaveHub);
    RunUntil({MciState::MasterHub});
    EXPECT_EQ(Session().ReceivedCount, 1);
    ASSERT_EQ(m_in->Count, 1);
    FolderMessagePtr stored = m_in->ReadMessage(0);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Header.From, "Joe Bloggs [987-654]");
    EXPECT_EQ(stored->Header.To, "Ann [1]");
    EXPECT_EQ(stored->Header.Subject, "Hi");
    EXPECT_EQ(stored->Header.Date, MakeDate(5, 3, 1993));
    ASSERT_EQ(stored->LineCount(), 3);
    EXPECT_EQ(stored->GetLine(0), "Line");
    EXPECT_EQ(stored->GetLine(1), "two");
    EXPECT_EQ(stored->GetLine(2), "Z ");
    const std::string sent = Sent();
    for (const char* command : {"CREATE", "ENV", "TEXT", "SEND", "TURN"}) {
        EXPECT_NE(sent.find(Reply(command)), std::string::npos) << command;
    }
    // SCAN is answered with code 100 and a line of text instead of being carried out.
    const std::string scan = "/REPLY SCAN 100\r\nScan command not supported\r\n/END REPLY*";
    EXPECT_NE(sent.find(scan + Hex4(TestSum(scan))), std::string::npos);
}

TEST_F(MepSession, HeaderBlockIsReadButNotAnswered) {
    // The HDR block is read and not answered. The RESET block is answered, counts as one recovery
    // and returns the machine to SlaveHub with nothing stored.
    Feed(Simple("CREATE") + Block("ENV", {"FROM: Joe %2F MCI ID: 1"}) + Block("HDR", {"x"}) +
         Block("RESET", {"why"}));
    Enter(MciState::SlaveHub);
    RunUntil({MciState::ReplyReset});
    Step();
    const std::string sent = Sent();
    EXPECT_EQ(sent.find("REPLY HDR"), std::string::npos);
    const std::string reset = "/REPLY RESET 100\r\nReset OK - TELVANE MCI Interface\r\n/END REPLY*";
    EXPECT_NE(sent.find(reset + Hex4(TestSum(reset))), std::string::npos);
    EXPECT_EQ(State(), MciState::SlaveHub);
    EXPECT_EQ(Session().ErrorSequence, 1);
    EXPECT_EQ(m_in->Count, 0);
}

TEST_F(MepSession, AttachmentWithABadChecksumIsStoredOnlyWhenResentWhole) {
    const std::string good = Block("TEXT BINARY:DATA.BIN", {"AB%", "CD"});
    std::string bad = good;
    // The character three from the end is the checksum's last hex digit, just before CRLF.
    // Switching it between '0' and '1' always breaks the sum.
    bad[bad.size() - 3] = bad[bad.size() - 3] == '0' ? '1' : '0';
    // After the bad block the service sends RESET and then the whole message again, this time with
    // a good attachment block.
    Feed(Simple("CREATE") + Block("ENV", {"FROM: Joe %2F MCI ID: 1"}) + bad + Block("RESET", {}) +
         Simple("CREATE") + Block("ENV", {"FROM: Joe %2F MCI ID: 1"}) + good + Simple("SEND"));
    Enter(MciState::SlaveHub);
    RunUntil({MciState::SlaveError});
    EXPECT_EQ(m_in->Count, 0) << "nothing stored from the failed block";
    RunUntil({MciState::StoreSend});
    Step();
    ASSERT_EQ(m_in->Count, 1);
    EXPECT_EQ(Session().ReceivedCount, 1);
    FolderMessagePtr stored = m_in->ReadMessage(0);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Header.AttachName, "DATA.BIN");
    std::string host;
    ASSERT_EQ(DosToHostPath(stored->Header.AttachPath, host), 0);
    std::ifstream in(host, std::ios::binary);
    // The trailing '%' of "AB%" joins it to the next line without a line end, so the file holds
    // "ABCD" followed by one CRLF.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ABCD\r\n");
}

TEST_F(MepSession, LogInSendsTheSecretWithoutShowingOrLoggingIt) {
    struct LogInCase {
        const char* label;
        std::string greeting;
        bool messagesWaiting;
    };
    const std::vector<LogInCase> cases = {
        {"mail waiting", "\r\nCOM ready\r\n", true},
        {"nothing waiting, said before the greeting word", "\r\nNO MESSAGES WAITING\r\nCOM\r\n",
         false},
        {"nothing waiting, said after it", "\r\nCOM\r\nNO MESSAGES WAITING\r\n", false},
    };
    for (const LogInCase& c : cases) {
        ResetMep();
        // Clears the capture from the previous case, so the check that PW never appears in it sees
        // only this log-in.
        ClearCapture();
        // The banner before the prompt holds the greeting's word too.
        Feed("WELCOME\r\nNAME: ");
        // The greeting word COM is also inside the banner's WELCOME. The greeting is found only
        // after the reply to the name prompt, and NO MESSAGES WAITING counts whether it comes
        // before or after the word.
        Feed(c.greeting + Block("COMMENT", {"hello"}));
        Enter(MciState::LogIn);
        Step();
        EXPECT_EQ(State(), MciState::MasterHub) << c.label;
        EXPECT_EQ(Sent(), "\rANN/BATCH/PW\r") << c.label;
        EXPECT_EQ(Mep().MessagesWaiting, c.messagesWaiting) << c.label;
        EXPECT_EQ(Session().CaptureBuffer.find("PW"), std::string::npos) << c.label;
    }
}

TEST_F(MepSession, LogInWithAWrongPasswordLogsOff) {
    // "WELCOME" holds the greeting's word: taken for the greeting, the session would wait for
    // a block that never comes.
    Feed("WELCOME\r\nNAME: ");
    Feed("\r\nID OR PASSWORD INCORRECT\r\n");
    Enter(MciState::LogIn);
    Step();
    EXPECT_EQ(State(), MciState::LogOffMaster);
    EXPECT_EQ(Session().StatusText, "User-ID or Password is incorrect in Telvn directory entry!");
}

TEST_F(MepSession, LogInGivesUpAfterElevenCarriageReturns) {
    // No input is fed, so the log-in only repeats its carriage return until MciLoginMaxTries is
    // used up.
    Enter(MciState::LogIn);
    Step();
    EXPECT_EQ(State(), MciState::LogOffMaster);
    EXPECT_EQ(Sent(), std::string(MciLoginMaxTries + 1, '\r'));
}

} // namespace
