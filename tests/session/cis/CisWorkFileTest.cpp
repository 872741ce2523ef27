// The work file of the sending, CISTEMP.MSG, holds a message's text: it is gone once the
// sending is over, whether the last message went or stayed, so that a session that only
// sends leaves nothing of it in the working directory.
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

} // namespace
