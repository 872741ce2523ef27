// The modem once a dial is under way: the time a dial takes, the bytes passed both ways, the
// +++ escape with its guard times, and the ways a call ends. Time is given, never waited for.
#include "sim/Modem.h"
#include "tests/sim/FakeModemWires.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using FakeWires = FakeModemWires;

// Each result code is framed by CR LF on both sides, so the terminal's bytes can be compared
// whole, e.g. "ATE0\r" + Ok + Connect.
const std::string Ok = "\r\nOK\r\n";
const std::string Connect = "\r\nCONNECT 19200\r\n";
const std::string NoCarrier = "\r\nNO CARRIER\r\n";

// A modem without echo, online since time 0 after the set-up commands given.
struct OnlineModem {
    // The set-up goes into the same command line as E0, so "S12=10" becomes
    // "ATE0S12=10\rATDT555\r"; the dial follows on the next line.
    explicit OnlineModem(const std::string& setUp = "") {
        modem.FromTerminal("ATE0" + setUp + "\rATDT555\r", 0);
        modem.Tick(0);
        EXPECT_EQ(modem.State(), ModemState::Online);
        // Clearing drops the OK and CONNECT of the set-up, so a test sees only what comes after;
        // an escape row then expects exactly Ok.
        wires.terminal.clear();
    }
    ModemDialPlan plan;
    FakeWires wires;
    // Declared after plan and wires, so members are initialised in that order and the modem is
    // built only once both exist.
    Modem modem{plan, wires};
};

TEST(ModemOnline, BytesPassBothWaysFromTheByteAfterConnect) {
    FakeWires wires;
    ModemDialPlan plan;
    Modem modem(plan, wires);
    // "HELLO\r" follows the dial in the same call. It goes to the service, not to the command
    // reader, because the modem is online from CONNECT on.
    modem.FromTerminal("ATE0\rATDT555\rHELLO\r", 0);
    // Only "ATE0\r" is echoed: echo was still on while it was typed, and E0 turns it off for
    // ATDT555.
    EXPECT_EQ(wires.terminal, "ATE0\r" + Ok + Connect);
    EXPECT_EQ(wires.service, "HELLO\r");
    modem.FromService("Please enter your user name: ");
    EXPECT_EQ(wires.terminal, "ATE0\r" + Ok + Connect + "Please enter your user name: ");
    EXPECT_EQ(wires.callsStarted, 1);
}

TEST(ModemOnline, EscapeNeedsItsGuardTimes) {
    struct Step {
        uint64_t atMs;
        std::string bytes;
    };
    struct Row {
        const char* label;
        std::string setUp;
        std::vector<Step> steps;
        bool escaped;
    };
    // The default guard time is 50 fiftieths: a second.
    const Row rows[] = {
        {"+++ a second after CONNECT", "", {{1000, "+++"}}, true},
        {"pluses typed apart, within the guard time", "",
         {{1000, "+"}, {1500, "+"}, {2000, "+"}}, true},
        {"data just before", "", {{500, "x"}, {1000, "+++"}}, false},
        {"a pause too long between pluses", "", {{1000, "++"}, {2500, "+"}}, false},
        {"a byte inside the guard time after", "", {{1000, "+++"}, {1500, "x"}}, false},
        {"four pluses", "", {{1000, "++++"}}, false},
        {"a shorter guard time (S12)", "S12=10", {{200, "+++"}}, true},
        {"another escape character (S2)", "S2=35", {{1000, "###"}}, true},
        {"the escape switched off (S2 above 127)", "S2=200", {{1000, "+++"}}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        OnlineModem online(row.setUp);
        std::string sent;
        for (const Step& step : row.steps) {
            // Each step is fed and then ticked at the same time, so a guard time ending exactly at
            // that moment is settled before the next step.
            online.modem.FromTerminal(step.bytes, step.atMs);
            online.modem.Tick(step.atMs);
            sent += step.bytes;
        }
        // Five seconds past the last step lets the guard time after the pluses run out in every
        // row.
        online.modem.Tick(row.steps.back().atMs + 5000);
        EXPECT_EQ(online.modem.State(),
                  row.escaped ? ModemState::OnlineCommand : ModemState::Online);
        EXPECT_EQ(online.wires.terminal, row.escaped ? Ok : "");
        // The escape goes on to the far end as typed.
        EXPECT_EQ(online.wires.service, sent);
    }
}

TEST(ModemOnline, EscapedTheCallStaysUpUntilHungUp) {
    OnlineModem online;
    online.modem.FromTerminal("+++", 1000);
    // The escape is decided one guard time after the last plus: 1000 + 1000 = 2000.
    EXPECT_EQ(online.modem.NextDeadline(), 2000u);
    online.modem.Tick(2000);
    // While escaped, the service's bytes are held, not shown among command results.
    online.modem.FromService("held");
    online.modem.FromTerminal("ATDT555\r", 2100); // a call is up already
    EXPECT_EQ(online.wires.terminal, Ok + "\r\nERROR\r\n");
    online.wires.terminal.clear();

    // ATO: back online, what the service said meanwhile follows CONNECT.
    online.modem.FromTerminal("ATO\rmore", 2200);
    // ATO gives CONNECT, then the held "held". The "more" typed after ATO goes to the service,
    // after the "+++" passed on earlier.
    EXPECT_EQ(online.wires.terminal, Connect + "held");
    EXPECT_EQ(online.wires.service, "+++more");

    // No Tick follows. The OK after ATH's OK below shows the escape counted by the time input at
    // 5000 was read.
    online.modem.FromTerminal("+++", 4000);
    online.modem.FromTerminal("ATH\r", 5000);
    EXPECT_EQ(online.modem.State(), ModemState::Command);
    // ATH ends the call through the wires. That is counted here, unlike a carrier lost from the
    // far end.
    EXPECT_EQ(online.wires.callsEnded, 1);
    EXPECT_EQ(online.wires.terminal, Connect + "held" + Ok + Ok);
}

TEST(ModemOnline, ACallEndsByTheServiceOrByDtr) {
    {
        SCOPED_TRACE("the service hangs up");
        OnlineModem online;
        online.modem.CarrierLost();
        EXPECT_EQ(online.modem.State(), ModemState::Command);
        EXPECT_EQ(online.wires.terminal, NoCarrier);
        online.modem.FromTerminal("ATO\r", 10);
        // Once the carrier is gone, ATO cannot resume and gets NO CARRIER again.
        EXPECT_EQ(online.wires.terminal, NoCarrier + NoCarrier);
        EXPECT_EQ(online.wires.callsEnded, 0); // it ended on its own
    }
    {
        SCOPED_TRACE("the service hangs up while escaped");
        OnlineModem online;
        online.modem.FromTerminal("+++", 1000);
        online.modem.Tick(2000);
        online.modem.CarrierLost();
        EXPECT_EQ(online.modem.State(), ModemState::Command);
        // The escape's OK came first; losing the carrier while escaped still reports NO CARRIER.
        EXPECT_EQ(online.wires.terminal, Ok + NoCarrier);
    }
    {
        SCOPED_TRACE("DTR drops");
        OnlineModem online;
        online.modem.FromTerminal("AT", 10); // half a command, lost with the terminal
        online.modem.DtrDropped();
        EXPECT_EQ(online.modem.State(), ModemState::Command);
        EXPECT_EQ(online.wires.callsEnded, 1);
        EXPECT_EQ(online.wires.terminal, "");
        // Had the "AT" typed before DTR dropped been kept, the first "\r" would finish it and two
        // OKs would follow; one OK shows it was dropped.
        online.modem.FromTerminal("\rAT\r", 20);
        EXPECT_EQ(online.wires.terminal, Ok); // only the whole line is a command
    }
}

TEST(ModemOnline, ADialTakesItsTimeAndS7Limits) {
    struct Row {
        const char* label;
        std::string commands;
        std::string typedAt100; // a character while the dial goes on
        uint64_t resultAtMs;
        std::string result;
        int callsStarted;
    };
    const Row rows[] = {
        {"connects after the dial time", "ATE0DT555\r", "", 3000, Connect, 1},
        {"a carrier later than S7 is not waited for", "ATE0S7=1DT555\r", "", 1000, NoCarrier, 0},
        {"busy is heard whatever S7", "ATE0S7=1DT666\r", "", 3000, "\r\nBUSY\r\n", 0},
        {"a character abandons the dial", "ATE0DT555\r", "x", 100, NoCarrier, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ModemDialPlan plan;
        plan.dialTimeMs = 3000;
        plan.busy = {"666"};
        FakeWires wires;
        Modem modem(plan, wires);
        modem.FromTerminal(row.commands, 0);
        wires.terminal.clear();
        // One millisecond before the result, nothing may have been shown yet.
        modem.Tick(row.resultAtMs - 1);
        modem.FromTerminal(row.typedAt100, 100);
        if (row.typedAt100.empty()) {
            EXPECT_EQ(wires.terminal, "");
            // For S7=1 the deadline is S7 seconds, 1000 ms, before the 3000 ms dial time. Busy is
            // still heard at 3000.
            EXPECT_EQ(modem.NextDeadline(), row.resultAtMs);
        }
        modem.Tick(row.resultAtMs);
        // A late tick shows nothing further follows the result.
        modem.Tick(10000);
        EXPECT_EQ(wires.terminal, row.result);
        EXPECT_EQ(wires.callsStarted, row.callsStarted);
    }
}

TEST(ModemOnline, AServiceThatCannotStartIsNoCarrier) {
    FakeWires wires;
    wires.serviceStarts = false;
    ModemDialPlan plan;
    Modem modem(plan, wires);
    modem.FromTerminal("ATE0DT555\r", 0);
    modem.Tick(0);
    // The echo shows "ATE0DT555\r" because echo was on while that line was typed.
    EXPECT_EQ(wires.terminal, "ATE0DT555\r" + NoCarrier);
    EXPECT_EQ(modem.State(), ModemState::Command);
}

} // namespace
