// What the window showed when it went, said again as console lines once the screen is given
// back: the counters under the window's labels and the last status lines, the progress line as
// it last stood.
#include "tests/app/shell/ShellFixture.h"

#include "session/DialogLink.h"

#include <string>
#include <vector>

namespace {

TEST_F(ShellTest, TheClosingLinesAreTheCountersAndTheLastStatusLines) {
    StatusRecord record;
    s_step = [] {
        Session().SentCount = 2;
        Session().ReceivedCount = 13;
        RefreshCounters();
        for (const char* text :
             {"Logging into CompuServe", "Waiting for User ID prompt", "Receiving E-Mail"}) {
            ReportStatus(text);
        }
        ShowTransferStatus("Transfer Status :  40%");
        ShowTransferStatus("Transfer Status : 100%");
        ReportStatus("Logging off CompuServe");
        CloseStatusDialog();
    };
    EXPECT_EQ(RunStatusDialog("CIS", &record), cmOK);
    EXPECT_FALSE(s_runaway);

    std::string said;
    for (const std::string& line : ClosingLines(record)) {
        said += line + "\n";
    }
    EXPECT_EQ(said, "Messages Sent    2     of  0\n"
                    "Messages Rcvd.   13\n"
                    "Status\n"
                    " Waiting for User ID prompt\n"
                    " Receiving E-Mail\n"
                    " Transfer Status : 100%\n"
                    " Logging off CompuServe\n");
}

TEST_F(ShellTest, ClosingLinesKeepTheWindowsColumnsAndNeedItsCounters) {
    // Counters of four digits still line up under the window's columns.
    StatusRecord wide{"1234", "1250", "7", {}};
    EXPECT_EQ(ClosingLines(wide),
              (std::vector<std::string>{"Messages Sent    1234  of  1250", "Messages Rcvd.   7"}));
    EXPECT_TRUE(ClosingLines(StatusRecord{}).empty());

    StatusRecord record;
    s_step = [] { CloseStatusDialog(); };
    {
        // Ended before the engine's first broadcast: the fields were never filled.
        StatusDialog dialog("MCI");
        dialog.KeepRecordIn(&record);
    }
    EXPECT_TRUE(ClosingLines(record).empty());
}

} // namespace
