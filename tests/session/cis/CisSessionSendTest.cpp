// The CompuServe script's sending: each outgoing message uploaded and sent with the SEND
// dialogue, its attachment uploaded and addressed, and what stays in the outgoing folder.
#include "tests/session/cis/CisSessionFixture.h"

namespace {

class CisSend : public CisSessionTest {
  protected:
    void SetUp() override {
        CisSessionTest::SetUp();
        Parameters().ReceiveMail = false;
    }

    // The SEND dialogue of a message the service takes.
    void ExpectDelivery(const std::string& to, const std::string& send = "Send") {
        Expect("UPLOAD /PRO:B /TYP:ASC CISTEMP.MSG", "");
        Plan({true, true, "", "\r\nSEND!"});
        Expect(send, "\r\nHold for delivery in the future? ");
        Expect("Y", "\r\nYOUR NAME: ");
        Expect("Ann Lee", "\r\nAttention: ");
        Expect(to, "\r\nSend (Y or N)!");
        Expect("Y", "\r\nMessage sent\r\nMAIL!");
    }
    // The attachment's dialogue once the service has asked for the address.
    void ExpectAttachmentDialogue() {
        Expect("70001,3", "\r\nSubject: ");
        Expect("REPORT.ZIP", "\r\nSend it (Y or N)!");
        Expect("Y", "\r\nMessage Sent\r\nMAIL!");
    }
    std::string Subject(uint16_t i) {
        MessageHeader header;
        m_out->ReadHeader(i, header);
        return header.Subject;
    }
};

TEST_F(CisSend, MessageIsUploadedAndSentWithTheSendDialogue) {
    AddOutgoing("Bob [70001,3]", "Hello", {"Hi Bob", "Lunch?"}, {}, OptionReceipt);
    ExpectLogIn();
    ExpectScan("");
    ExpectDelivery("Bob [70001,3]", "Send/Receipt");
    ExpectOff();
    RunSession();
    ExpectScriptFollowed();
    ASSERT_EQ(m_transfers.size(), 1u);
    EXPECT_EQ(m_transfers[0].direction, TransferDirection::Send);
    EXPECT_EQ(m_transfers[0].offered, "CISTEMP.MSG");
    EXPECT_EQ(m_transfers[0].uploaded, "TO: 70001,3\r\nSUBJ: Hello\r\n\r\nHi Bob\r\nLunch?\r\n");
    EXPECT_EQ(m_out->Count, 0);
    EXPECT_EQ(Session().SentCount, 1);
    EXPECT_TRUE(Reported("Preparing to send E-Mail"));
    EXPECT_TRUE(Reported("To: 70001,3. Subj: Hello"));
    EXPECT_TRUE(Reported("E-Mail delivered!"));
}

TEST_F(CisSend, PercentAnswerLeavesTheMessageAndTheNextOneIsSent) {
    AddOutgoing("Nobody", "First", {"one"});
    AddOutgoing("Bob [70001,3]", "Second", {"two"});
    ExpectLogIn();
    ExpectScan("");
    Expect("UPLOAD /PRO:B /TYP:ASC CISTEMP.MSG", "");
    Plan({true, true, "", "\r\nSEND!"});
    Expect("Send", "\r\n%Unknown address\r\n");
    Expect("", "\r\nSEND!");
    Expect("", "\r\nSEND!");
    Expect("COMPOSE", "\r\nEnter text, /EXIT when Done\r\n");
    Expect("/EXIT", "\r\nMAIL!");
    ExpectDelivery("Bob [70001,3]");
    ExpectOff();
    RunSession();
    ExpectScriptFollowed();
    EXPECT_TRUE(Reported("Unable to send message!"));
    ASSERT_EQ(m_out->Count, 1);
    MessageHeader header;
    m_out->ReadHeader(0, header);
    EXPECT_EQ(header.Subject, "First");
    EXPECT_EQ(Session().SentCount, 1);
}

TEST_F(CisSend, UploadTheServiceDidNotTakeLeavesTheMessageWithoutALongWait) {
    struct Row {
        const char* label;
        TransferPlan plan;
        uint64_t limitSecs;
    };
    const Row rows[] = {
        {"never started", {false, false, "", ""}, 15},
        // The service is back at its mail prompt: no SEND! can come, and nothing is sent.
        {"ended in failure", {true, false, "", "\r\n?Transfer aborted\r\nMAIL!"}, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Restart();
        AddOutgoing("Bob [70001,3]", "Hello", {"Hi"});
        ExpectLogIn();
        ExpectScan("");
        Session().SessionState = static_cast<uint8_t>(CisState::Start);
        for (int i = 0; i < 6; i++) {
            SessionStep();
        }
        ASSERT_EQ(Session().SessionState, static_cast<uint8_t>(CisState::SendOutgoing));
        Expect("UPLOAD /PRO:B /TYP:ASC CISTEMP.MSG", "");
        Plan(row.plan);
        const uint64_t before = ElapsedSecs();
        SessionStep();
        EXPECT_EQ(Session().SessionState, static_cast<uint8_t>(CisState::DecideReceiving));
        EXPECT_LT(ElapsedSecs() - before, row.limitSecs);
        ExpectScriptFollowed();
        EXPECT_EQ(m_out->Count, 1);
        EXPECT_EQ(Session().SentCount, 0);
        EXPECT_FALSE(Sent("Send"));
    }
}

TEST_F(CisSend, AttachmentIsUploadedAndAddressedWhenTheServiceAsks) {
    struct Row {
        const char* label;
        uint64_t askAfterMs; // 0: while the frame still reads after the transfer
    };
    const Row rows[] = {
        {"address question during the frame's wait", 0},
        {"address question after the frame's wait", 15000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Restart();
        WriteHost("REPORT.ZIP", std::string("PK\x03\x04 zip bytes", 14));
        AddOutgoing("Bob [70001,3]", "Figures", {"See the file"}, "REPORT.ZIP");
        ExpectLogIn();
        ExpectScan("");
        ExpectDelivery("Bob [70001,3]");
        Expect("UPLOAD /PRO:B /TYP:BIN REPORT.ZIP", "");
        TransferPlan plan{true, true, "", "\r\nSend to (User ID): "};
        plan.afterDelayMs = row.askAfterMs;
        Plan(plan);
        ExpectAttachmentDialogue();
        ExpectOff();
        RunSession();
        ExpectScriptFollowed();
        ASSERT_EQ(m_transfers.size(), 2u);
        EXPECT_EQ(m_transfers[1].offered, "REPORT.ZIP");
        EXPECT_EQ(m_transfers[1].uploaded, std::string("PK\x03\x04 zip bytes", 14));
        EXPECT_TRUE(Reported("Sending file attachment"));
        EXPECT_TRUE(Reported("Attachment sent to: 70001,3"));
        EXPECT_EQ(m_out->Count, 0);
        EXPECT_EQ(Session().SentCount, 1);
        // Log-in, pauses, the later question and the hang-up; never a 120-second stall.
        EXPECT_LT(ElapsedSecs(), 60u);
    }
}

TEST_F(CisSend, AttachmentFileThatIsGoneIsNotSent) {
    AddOutgoing("Bob [70001,3]", "Figures", {"See the file"}, "GONE.ZIP");
    ExpectLogIn();
    ExpectScan("");
    ExpectDelivery("Bob [70001,3]");
    ExpectOff();
    RunSession();
    ExpectScriptFollowed();
    EXPECT_EQ(m_transfers.size(), 1u);
    EXPECT_EQ(m_out->Count, 0) << "sent as text only";
    EXPECT_EQ(Session().SentCount, 1);
}

TEST_F(CisSend, AttachmentTheServiceDidNotTakeKeepsTheMessageAndTheNextIsTried) {
    struct Row {
        const char* label;
        TransferPlan plan;
    };
    const Row rows[] = {
        {"upload never started", {false, false, "", ""}},
        {"service back at its mail prompt", {true, false, "", "\r\n?Transfer aborted\r\nMAIL!"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Restart();
        WriteHost("REPORT.ZIP", "zip");
        AddOutgoing("Bob [70001,3]", "Figures", {"See the file"}, "REPORT.ZIP");
        AddOutgoing("Cy [70001,4]", "Plain", {"No file"});
        ExpectLogIn();
        ExpectScan("");
        ExpectDelivery("Bob [70001,3]");
        Expect("UPLOAD /PRO:B /TYP:BIN REPORT.ZIP", "");
        Plan(row.plan);
        ExpectDelivery("Cy [70001,4]");
        ExpectOff();
        RunSession();
        ExpectScriptFollowed();
        ASSERT_EQ(m_out->Count, 1);
        EXPECT_EQ(Subject(0), "Figures");
        EXPECT_EQ(Session().SentCount, 2) << "both texts went";
        EXPECT_TRUE(HostExists("REPORT.ZIP"));
        EXPECT_LT(ElapsedSecs(), 60u);
    }
}

TEST_F(CisSend, AttachmentLastWithBinaryMailWaitingStoresItBeforeDeleting) {
    Parameters().ReceiveMail = true;
    WriteHost("REPORT.ZIP", "zip");
    AddOutgoing("Bob [70001,3]", "Figures", {"See the file"}, "REPORT.ZIP");
    ExpectLogIn();
    ExpectScan(BinaryEntry(1, "Print Shop", "SCAN.ZIP"));
    ExpectDelivery("Bob [70001,3]");
    Expect("UPLOAD /PRO:B /TYP:BIN REPORT.ZIP", "");
    Plan({true, true, "", "\r\nSend to (User ID): "});
    // The mail prompt comes with the confirmation, ahead of anything the script reads next.
    ExpectAttachmentDialogue();
    Expect("DOWNLOAD /PRO:B /TYP:BIN ALL",
           "\r\n" + BinaryEntry(1, "Print Shop", "SCAN.ZIP") + "File name on your COMPUTER: ");
    Plan({true, true, "binary bytes", "\r\nMAIL!"});
    Expect("DELETE ALL", "\r\nMAIL!");
    ExpectOff();
    RunSession();
    ExpectScriptFollowed();
    EXPECT_EQ(m_out->Count, 0);
    ASSERT_EQ(m_in->Count, 1);
    FolderMessagePtr stored = m_in->ReadMessage(0);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Header.From, "Print Shop [70001,2]");
    EXPECT_EQ(stored->Header.AttachName, "SCAN.ZIP");
    EXPECT_TRUE(Cis().DeleteSent);
}

TEST_F(CisSend, EmptyFolderOrNoWorkFileEndsTheSending) {
    struct Row {
        const char* label;
        bool message;
        bool workFileBlocked; // a directory stands where CISTEMP.MSG must be written
        const char* after;    // the state after sending
    };
    const Row rows[] = {
        {"nothing to send", false, false, "DecideReceiving"},
        {"CISTEMP.MSG cannot be created", true, true, "LogOff"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Restart();
        if (row.message) {
            AddOutgoing("Bob [70001,3]", "Hello", {"Hi"});
        }
        if (row.workFileBlocked) {
            std::filesystem::create_directory(m_root / "CISTEMP.MSG");
        }
        ExpectLogIn();
        ExpectScan("");
        if (!row.workFileBlocked) {
            ExpectOff();
        }
        RunSession();
        ASSERT_GE(m_path.size(), 8u);
        EXPECT_EQ(m_path[6], "SendOutgoing");
        EXPECT_EQ(m_path[7], row.after);
        EXPECT_TRUE(m_transfers.empty());
        EXPECT_EQ(Reported("Error creating CISTEMP.MSG"), row.workFileBlocked);
        EXPECT_EQ(Session().Aborted, row.workFileBlocked);
        EXPECT_EQ(m_out->Count, row.message ? 1 : 0);
    }
}

} // namespace
