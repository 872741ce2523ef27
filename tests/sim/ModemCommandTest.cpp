// The modem's command state: AT command lines and their results, each case fed whole and byte
// by byte, and dials whose outcome the dial plan gives.
#include "sim/Modem.h"
#include "tests/sim/FakeModemWires.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using FakeWires = FakeModemWires;

// Only 666, 777 and 888 are named, as busy, no answer and no carrier; any other number connects,
// reported at 2400, which is why the rows dial 555.
ModemDialPlan TestPlan() {
    ModemDialPlan plan;
    plan.busy = {"666"};
    plan.noAnswer = {"777"};
    plan.noCarrier = {"888"};
    plan.connectRate = 2400;
    return plan;
}

enum class Feed { Whole, ByteByByte };

// What the terminal reads after typing input, with no time passing.
std::string Answer(const std::string& input, Feed feed, const ModemDialPlan& plan = TestPlan()) {
    FakeWires wires;
    Modem modem(plan, wires);
    if (feed == Feed::Whole) {
        modem.FromTerminal(input, 0);
        modem.Tick(0);
    } else {
        for (const char byte : input) {
            modem.FromTerminal(std::string_view(&byte, 1), 0);
            modem.Tick(0);
        }
    }
    return wires.terminal;
}

// With V1 a result is framed by CR LF on both sides; with V0 it becomes a number followed by CR
// alone, as 0 for OK and 4 for ERROR in the rows below.
const std::string Ok = "\r\nOK\r\n";
const std::string Error = "\r\nERROR\r\n";
const std::string NoCarrier = "\r\nNO CARRIER\r\n";

TEST(ModemCommand, EachCommandLineGetsItsResult) {
    struct Row {
        const char* label;
        std::string input;
        std::string answer; // without echo: every row starts with ATE0
    };
    // Rows with several lines expect each line's result in turn. After ATZ the OK is already in
    // words and ATS2? is echoed again, so the reset takes effect before its own result. After
    // ATS12 the bare = and ? set and read register 12, printed in three digits as 025.
    const Row rows[] = {
        {"AT alone", "AT\r", Ok},
        {"lower case", "at\r", Ok},
        {"noise before the AT is skipped", "x+AAT\r", Ok},
        {"blanks between commands", "AT E0 V1 X4\r", Ok},
        {"an unknown command", "ATJ\r", Error},
        {"a value out of range", "ATX5\r", Error},
        {"commands before an ERROR take effect", "ATV0J\rAT\r", "4\r0\r"},
        {"numbers with V0", "ATV0\rAT\rATJ\r", "0\r0\r4\r"},
        {"nothing with Q1", "ATQ1\rAT\rATJ\rATQ0\r", Ok},
        {"a register read", "ATS2?\r", "\r\n043\r\n" + Ok},
        {"a register set and read in one line", "ATS7=5S7?\r", "\r\n005\r\n" + Ok},
        {"= and ? act on the register named last", "ATS12\rAT=25?\r", Ok + "\r\n025\r\n" + Ok},
        {"a register that is not there", "ATS99=1\r", Error},
        {"a register value too large", "ATS7=300\r", Error},
        {"S7 is at least a second", "ATS7=0\r", Error},
        {"backspace takes back a character", "ATQ\b\r", Ok},
        {"a line too long", "AT" + std::string(81, 'E') + "\r", Error},
        {"A/ repeats the last line at once", "ATS0?\rA/", "\r\n000\r\n" + Ok + "\r\n000\r\n" + Ok},
        {"ATZ restores the settings", "ATV0S2=1\rATZ\rATS2?\r",
         "0\r" + Ok + "ATS2?\r\r\n043\r\n" + Ok},
        {"&F restores them without the echo off", "ATV0&F\rAT\r", Ok + "AT\r" + Ok},
        {"set-up commands are taken", "ATL0M1&C1&D2&K3\r", Ok},
        {"ATI", "ATI\r", "\r\ncorvid-sim modem\r\n" + Ok},
        {"ATO without a call", "ATO\r", NoCarrier},
        {"ATH on hook", "ATH\r", Ok},
        {"a dial that connects", "ATDT555\r", "\r\nCONNECT 2400\r\n"},
        {"a dial with modifiers and punctuation", "ATDP 9W,(555) 01-99\r", "\r\nCONNECT 2400\r\n"},
        {"a busy number", "ATDT666\r", "\r\nBUSY\r\n"},
        {"a busy number written otherwise", "ATD T 6-6-6\r", "\r\nBUSY\r\n"},
        {"no answer", "ATDT777\r", "\r\nNO ANSWER\r\n"},
        {"no carrier", "ATDT888\r", NoCarrier},
        {"a dial string with a wrong character", "ATDT55Q5\r", Error},
        {"a dial that stays in command state", "ATDT555;\r", Ok},
        {"X0: busy is NO CARRIER, CONNECT without its rate", "ATX0DT666\rATDT555\r",
         NoCarrier + "\r\nCONNECT\r\n"},
        {"X1: CONNECT with its rate", "ATX1DT555\r", "\r\nCONNECT 2400\r\n"},
        {"X2: busy is NO CARRIER", "ATX2DT666\r", NoCarrier},
        {"numbers: busy", "ATV0DT666\r", "7\r"},
        {"numbers: CONNECT 2400", "ATV0DT555\r", "10\r"},
        {"numbers: CONNECT at X0", "ATV0X0DT555\r", "1\r"},
    };
    for (const Row& row : rows) {
        for (const Feed feed : {Feed::Whole, Feed::ByteByByte}) {
            SCOPED_TRACE(std::string(row.label) +
                         (feed == Feed::Whole ? " (whole)" : " (byte by byte)"));
            // ATE0 is echoed because echo is still on while it is typed; every row then expects
            // its answer after that echo and its OK.
            EXPECT_EQ(Answer("ATE0\r" + row.input, feed), "ATE0\r" + Ok + row.answer);
        }
    }
}

// ATE1 is not echoed, since echo is still off while its own line is typed; only the next AT is.
// After CONNECT, HELLO is not echoed.
TEST(ModemCommand, EchoRepeatsWhatIsTypedInCommandStateOnly) {
    EXPECT_EQ(Answer("AT\r", Feed::Whole), "AT\r" + Ok);
    EXPECT_EQ(Answer("ATE0\rAT\rATE1\rAT\r", Feed::Whole), "ATE0\r" + Ok + Ok + Ok + "AT\r" + Ok);
    // Online nothing comes back: the far end answers, or not.
    EXPECT_EQ(Answer("ATDT555\rHELLO", Feed::Whole), "ATDT555\r\r\nCONNECT 2400\r\n");
}

// busyFirst of 1 makes the first dial busy and the retry connect; noDialTone gives NO DIALTONE,
// except at X3, where it is NO CARRIER.
TEST(ModemCommand, DialPlanChoosesTheOutcome) {
    struct Row {
        const char* label;
        ModemDialPlan plan;
        std::string dials;
        std::string answer;
    };
    ModemDialPlan busyFirst = TestPlan();
    busyFirst.busyFirst = 1;
    ModemDialPlan dead = TestPlan();
    dead.noDialTone = true;
    const std::string Busy = "\r\nBUSY\r\n";
    const std::string Connect = "\r\nCONNECT 2400\r\n";
    const Row rows[] = {
        {"busy first, then a connect on the retry", busyFirst, "ATDT555\rATDT555\r",
         Busy + Connect},
        {"no dial tone", dead, "ATDT555\r", "\r\nNO DIALTONE\r\n"},
        {"no dial tone at X3 is NO CARRIER", dead, "ATX3DT555\r", NoCarrier},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(Answer("ATE0\r" + row.dials, Feed::Whole, row.plan), "ATE0\r" + Ok + row.answer);
    }
}

} // namespace
