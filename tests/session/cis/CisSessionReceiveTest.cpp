// The CompuServe script's receiving: the text mail in one download, each binary message in its
// own, and DELETE ALL only once every kind SCAN listed is stored here.
#include "tests/session/cis/CisSessionFixture.h"

namespace {

const std::string TwoMessages =
    "Date:  30-Jul-93 14:05 EDT\r\nFrom:  Bob [70001,3]\r\nSubj:  Lunch\r\n\r\nNoon?\r\n<<>>\r\n"
    "Date:  30-Jul-93 15:10 EDT\r\nFrom:  Cy [70001,4]\r\nSubj:  Re: Lunch\r\n\r\nYes.\r\n";

class CisReceive : public CisSessionTest {
  protected:
    void SetUp() override {
        CisSessionTest::SetUp();
        Parameters().SendMail = false;
    }

    void ExpectTextDownload(TransferPlan plan) {
        Expect("DOWNLOAD /PRO:B /TYP:ASC ALL", "\r\nFile name on your COMPUTER: ");
        Plan(std::move(plan));
    }
    // The binary download's list: the first entry and its question come with the command, each
    // later one after the transfer before it.
    void ExpectBinaryDownloads(const std::vector<TransferPlan>& plans) {
        Expect("DOWNLOAD /PRO:B /TYP:BIN ALL",
               "\r\n" + BinaryEntry(1, "Print Shop", "REPORT.ZIP") + "Name on your COMPUTER: ");
        for (std::size_t i = 0; i < plans.size(); i++) {
            TransferPlan plan = plans[i];
            plan.after = i + 1 < plans.size()
                             ? "\r\n" + BinaryEntry(int(i) + 2, "Print Shop", "PHOTO.GIF") +
                                   "Name on your COMPUTER: "
                             : "\r\nMAIL!";
            Plan(plan);
        }
    }
    std::string From(uint16_t i) {
        MessageHeader header;
        m_in->ReadHeader(i, header);
        return header.From;
    }
};

TEST_F(CisReceive, TextMailIsStoredThenDeletedAtTheService) {
    ExpectLogIn();
    ExpectScan(TextEntry(1, "Bob", "Lunch") + TextEntry(2, "Cy", "Re: Lunch"));
    ExpectTextDownload({true, true, TwoMessages, "\r\nMAIL!"});
    Expect("DELETE ALL", "\r\nMAIL!");
    ExpectOff();
    RunSession();
    ExpectScriptFollowed();
    ASSERT_EQ(m_transfers.size(), 1u);
    EXPECT_EQ(m_transfers[0].text, "CISTEMP.MSG");
    EXPECT_EQ(m_transfers[0].direction, TransferDirection::Receive);
    ASSERT_EQ(m_in->Count, 2);
    EXPECT_EQ(From(0), "Bob [70001,3]");
    EXPECT_EQ(From(1), "Cy [70001,4]");
    EXPECT_EQ(Session().ReceivedCount, 2);
    EXPECT_FALSE(HostExists("CISTEMP.MSG"));
    EXPECT_TRUE(Cis().DeleteSent);
}

TEST_F(CisReceive, BinaryMessagesAreStoredWithTheirFilesThenDeleted) {
    ExpectLogIn();
    ExpectScan(BinaryEntry(1, "Print Shop", "REPORT.ZIP") +
               BinaryEntry(2, "Print Shop", "PHOTO.GIF"));
    ExpectBinaryDownloads({{true, true, "zip bytes", ""}, {true, true, "gif bytes", ""}});
    Expect("DELETE ALL", "\r\nMAIL!");
    ExpectOff();
    RunSession();
    ExpectScriptFollowed();
    ASSERT_EQ(m_in->Count, 2);
    FolderMessagePtr first = m_in->ReadMessage(0);
    FolderMessagePtr second = m_in->ReadMessage(1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Header.From, "Print Shop [70001,2]");
    EXPECT_EQ(first->Header.AttachName, "REPORT.ZIP");
    EXPECT_EQ(second->Header.AttachName, "PHOTO.GIF");
    std::string host;
    ASSERT_EQ(DosToHostPath(second->Header.AttachPath, host), 0);
    std::ifstream in(host, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "gif bytes");
    EXPECT_TRUE(Reported("Retrieving file attachments"));
    EXPECT_TRUE(Reported("Downloading CIS attachment from Print Shop [70001,2]"));
    EXPECT_EQ(Session().ReceivedCount, 2);
    EXPECT_TRUE(Cis().DeleteSent);
}

// A download that did not complete keeps all the mail at the service: DELETE ALL is not sent,
// and the part that came is not stored, since all of it comes again next session.
TEST_F(CisReceive, IncompleteDownloadHoldsDeleteAllBack) {
    struct Row {
        const char* label;
        TransferPlan text;
        std::vector<TransferPlan> binaries;
        uint16_t stored;
    };
    const Row rows[] = {
        {"text download failed mid-way", {true, false, TwoMessages.substr(0, 80), "\r\nMAIL!"},
         {{true, true, "zip", ""}}, 1},
        {"text download never started", {false, false, "", ""}, {{true, true, "zip", ""}}, 1},
        {"second binary failed mid-way", {true, true, TwoMessages, "\r\nMAIL!"},
         {{true, true, "zip", ""}, {true, false, "gi", ""}}, 3},
        {"first binary never started", {true, true, TwoMessages, "\r\nMAIL!"},
         {{false, false, "", ""}}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Restart();
        ExpectLogIn();
        ExpectScan(TextEntry(1, "Bob", "Lunch") + BinaryEntry(2, "Print Shop", "REPORT.ZIP"));
        ExpectTextDownload(row.text);
        ExpectBinaryDownloads(row.binaries);
        ExpectOff();
        RunSession();
        EXPECT_FALSE(Sent("DELETE ALL"));
        EXPECT_FALSE(Cis().DeleteSent);
        EXPECT_TRUE(Reported("Mail left at CompuServe: not all of it was received"));
        EXPECT_EQ(m_in->Count, row.stored);
        EXPECT_FALSE(HostExists("CISTEMP.MSG")) << "a part is not kept for the next run";
        EXPECT_FALSE(HostExists("CISTEMP.BIN"));
        EXPECT_TRUE(Sent("OFF"));
    }
}

TEST_F(CisReceive, SilentBinaryListIsGivenUpAfterAMinute) {
    ExpectLogIn();
    ExpectScan(BinaryEntry(1, "Print Shop", "REPORT.ZIP"));
    Expect("DOWNLOAD /PRO:B /TYP:BIN ALL", "");
    ExpectOff();
    RunSession();
    EXPECT_FALSE(Sent("DELETE ALL"));
    EXPECT_EQ(m_in->Count, 0);
    EXPECT_EQ(m_path.back(), "End");
}

TEST_F(CisReceive, NothingListedSendsNoDeleteAll) {
    ExpectLogIn();
    ExpectScan("");
    ExpectOff();
    RunSession();
    ExpectScriptFollowed();
    EXPECT_TRUE(Reported("No E-Mail waiting"));
    EXPECT_FALSE(Reported("Mail left at CompuServe: not all of it was received"));
}

TEST_F(CisReceive, CancelDuringTheDownloadSendsNoDeleteAll) {
    ExpectLogIn();
    ExpectScan(TextEntry(1, "Bob", "Lunch"));
    Expect("DOWNLOAD /PRO:B /TYP:ASC ALL", "\r\nFile name on your COMPUTER: ");
    m_app->onIdle = [this, serve = m_app->onIdle] {
        serve();
        if (Sent("DOWNLOAD /PRO:B /TYP:ASC ALL")) {
            Session().Aborted = true;
        }
    };
    ExpectOff();
    RunSession();
    EXPECT_FALSE(Sent("DELETE ALL"));
    EXPECT_TRUE(m_transfers.empty());
    EXPECT_EQ(m_path.back(), "End");
}

} // namespace
