// The work files hold mail: CISTEMP.MSG a message's text, gone once the sending is over whether
// the last message went or stayed; CISTEMP.BIN a downloaded file, gone once it is stored or
// found not storable (it stays at the service then). A session leaves neither behind.
#include "tests/session/cis/CisSessionFixture.h"

namespace {

class CisWorkFile : public CisSessionTest {
  protected:
    void SetUp() override {
        CisSessionTest::SetUp();
        Parameters().ReceiveMail = false;
    }
};

TEST_F(CisWorkFile, UploadFileIsErasedOnceTheSendingIsOver) {
    struct Row {
        const char* label;
        bool taken; // the service takes the message
    };
    const Row rows[] = {{"the message went", true}, {"the message stayed", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Restart();
        Parameters().ReceiveMail = false;
        AddOutgoing("Bob [70001,3]", "Hello", {"Hi Bob"});
        ExpectLogIn();
        ExpectScan("");
        Expect("UPLOAD /PRO:B /TYP:ASC CISTEMP.MSG", "");
        if (row.taken) {
            Plan({true, true, "", "\r\nSEND!"});
            Expect("Send", "\r\nHold for delivery in the future? ");
            Expect("Y", "\r\nYOUR NAME: ");
            Expect("Ann Lee", "\r\nAttention: ");
            Expect("Bob [70001,3]", "\r\nSend (Y or N)!");
            Expect("Y", "\r\nMessage sent\r\nMAIL!");
        } else {
            // Back at its mail prompt, the service says the transfer failed.
            Plan({true, false, "", "\r\n?Transfer aborted\r\nMAIL!"});
        }
        ExpectOff();
        RunSession();
        ExpectScriptFollowed();
        ASSERT_EQ(m_transfers.size(), 1u);
        EXPECT_EQ(m_transfers[0].uploaded, "TO: 70001,3\r\nSUBJ: Hello\r\n\r\nHi Bob\r\n");
        EXPECT_EQ(m_out->Count, row.taken ? 0 : 1);
        EXPECT_FALSE(HostExists("CISTEMP.MSG"));
    }
}

TEST_F(CisWorkFile, BinaryMessageThatCannotBeStoredLeavesNoWorkFile) {
    Parameters().SendMail = false;
    Parameters().ReceiveMail = true;
    m_in->AttachDirectory = "C:\\MISSING";
    ExpectLogIn();
    ExpectScan(BinaryEntry(1, "Print Shop", "REPORT.ZIP"));
    Expect("DOWNLOAD /PRO:B /TYP:BIN ALL",
           "\r\n" + BinaryEntry(1, "Print Shop", "REPORT.ZIP") + "Name on your COMPUTER: ");
    Plan({true, true, "zip bytes", "\r\nMAIL!"});
    ExpectOff();
    RunSession();
    ExpectScriptFollowed();
    EXPECT_EQ(m_in->Count, 0);
    EXPECT_FALSE(Cis().DeleteSent) << "it stays at the service";
    EXPECT_TRUE(Reported("Mail left at CompuServe: not all of it was received"));
    EXPECT_FALSE(HostExists("CISTEMP.BIN"));
}

} // namespace
