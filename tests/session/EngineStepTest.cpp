// The engine frame: dispatch by state range, state 1, GotoState and the re-entrance guard.
#include "tests/session/EngineFixture.h"

#include "platform/trace/Trace.h"
#include "session/DialogLink.h"

namespace {

using SessionStepTest = EngineTest;

enum class Ran { Nothing, CompuServe, Mci };
Ran g_ran = Ran::Nothing;

void CompuServeStep() {
    g_ran = Ran::CompuServe;
}
void MciStep() {
    g_ran = Ran::Mci;
}

TEST_F(SessionStepTest, EachStateRangeRunsItsScript) {
    struct Row {
        const char* label;
        uint8_t state;
        Ran ran;
    };
    const Row rows[] = {
        {"idle", 0, Ran::Nothing},
        {"first CompuServe state", 2, Ran::CompuServe},
        {"CompuServe entry", 3, Ran::CompuServe},
        {"last CompuServe state", 13, Ran::CompuServe},
        {"first MCI Mail state", 14, Ran::Mci},
        {"MCI Mail log-in", 60, Ran::Mci},
        {"beyond the ranges", 61, Ran::Nothing},
        {"highest value", 255, Ran::Nothing},
    };
    InstallScript(ScriptRange::CompuServe, &CompuServeStep);
    InstallScript(ScriptRange::MciMail, &MciStep);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        g_ran = Ran::Nothing;
        Session().SessionState = row.state;
        SessionStep();
        EXPECT_EQ(g_ran, row.ran);
        EXPECT_EQ(Session().SessionState, row.state) << "the script decides the next state";
        EXPECT_FALSE(Session().InStep);
    }
}

TEST_F(SessionStepTest, ScriptStatesDoNothingUntilAScriptIsInstalled) {
    InstallScript(ScriptRange::CompuServe, &CompuServeStep);
    InstallScript(ScriptRange::CompuServe, nullptr);
    g_ran = Ran::Nothing;
    for (uint8_t state : {uint8_t{3}, uint8_t{60}}) {
        Session().SessionState = state;
        SessionStep();
        EXPECT_EQ(Session().SessionState, state);
    }
    EXPECT_EQ(g_ran, Ran::Nothing);
}

TEST_F(SessionStepTest, StartAnnouncesTheSessionAndEntersTheHostsScript) {
    struct Row {
        const char* label;
        ScriptHost host;
        uint8_t next;
    };
    const Row rows[] = {
        {"CompuServe", ScriptHost::CompuServe, 3},
        {"MCI Mail", ScriptHost::MciMail, 60},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ResetSession();
        Session().Port = m_port.get();
        RecordingDialog& dialog = StartApplication();
        Session().Host = row.host;
        Session().SessionState = StateStart;
        Session().PreviousState = 77;
        SessionStep();
        EXPECT_EQ(dialog.commands, std::vector<uint16_t>{cmInitStatus});
        EXPECT_EQ(Session().SessionState, row.next);
        EXPECT_EQ(Session().PreviousState, 77) << "state 1 does not go through GotoState";
    }
}

TEST_F(SessionStepTest, GotoStateKeepsThePreviousState) {
    Session().SessionState = 14;
    GotoState(47);
    GotoState(14);
    EXPECT_EQ(Session().SessionState, 14);
    EXPECT_EQ(Session().PreviousState, 47);
}

// A step that pumps events lets the toolkit call the idle hook, which calls SessionStep again.
int g_entries = 0;
int g_depth = 0;
int g_deepest = 0;
void PumpingStep() {
    ++g_entries;
    ++g_depth;
    g_deepest = std::max(g_deepest, g_depth);
    for (int i = 0; i < 5; ++i) {
        PumpEvent();
    }
    --g_depth;
    GotoState(4);
}

TEST_F(SessionStepTest, GuardStopsReentryThroughPumpEvent) {
    StartApplication();
    InstallScript(ScriptRange::CompuServe, &PumpingStep);
    g_entries = g_depth = g_deepest = 0;
    Session().SessionState = 3;
    const int idleBefore = m_app->idleCount;
    SessionStep();
    EXPECT_EQ(m_app->idleCount - idleBefore, 5) << "each pump ran the idle hook";
    EXPECT_EQ(g_entries, 1);
    EXPECT_EQ(g_deepest, 1);
    EXPECT_EQ(Session().SessionState, 4);
    EXPECT_FALSE(Session().InStep);
    // Outside a step the idle hook runs the script again.
    Event event;
    m_app->GetEvent(event);
    EXPECT_EQ(g_entries, 2);
}

TEST_F(SessionStepTest, PumpEventDeliversTheEventToTheFocusedView) {
    RecordingDialog& dialog = StartApplication();
    m_terminal.PushKey(0x1E61);
    EXPECT_TRUE(PumpEvent());
    EXPECT_EQ(dialog.keys, std::vector<uint16_t>{0x1E61});
    EXPECT_FALSE(PumpEvent()) << "nothing waiting";
}

// A script as a table of named states.
enum class TinyState : uint8_t { Greet = 3, Scan = 7, End = 13 };
int g_greeted = 0;
void Greet() {
    ++g_greeted;
    GotoState(TinyState::Scan);
}
void Scan() {
    GotoState(TinyState::End);
}
void End() {}
constexpr ScriptState TinyScript[] = {
    StateRow(TinyState::Greet, "Greet", &Greet),
    StateRow(TinyState::Scan, "Scan", &Scan),
    StateRow(TinyState::End, "End", &End),
};

class ScriptTableTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        ConfigureTrace("session");
        SetTraceSink([this](const std::string& line) { m_trace.push_back(line); });
        InstallScript(ScriptRange::CompuServe, TinyScript);
        g_greeted = 0;
    }
    void TearDown() override {
        ResetTrace();
        EngineTest::TearDown();
    }
    std::vector<std::string> m_trace;
};

TEST_F(ScriptTableTest, StepsRunTheirRowsAndEveryChangeIsTracedByName) {
    Session().SessionState = 3;
    SessionStep();
    SessionStep();
    SessionStep(); // End keeps its state: nothing to trace
    EXPECT_EQ(g_greeted, 1);
    EXPECT_EQ(Session().SessionState, 13);
    ASSERT_EQ(m_trace.size(), 2u);
    EXPECT_NE(m_trace[0].find("session: Greet -> Scan"), std::string::npos) << m_trace[0];
    EXPECT_NE(m_trace[1].find("session: Scan -> End"), std::string::npos) << m_trace[1];
}

TEST_F(ScriptTableTest, StateWithoutARowDoesNothing) {
    Session().SessionState = 5;
    SessionStep();
    EXPECT_EQ(Session().SessionState, 5);
    EXPECT_EQ(g_greeted, 0);
    EXPECT_TRUE(m_trace.empty());
}

TEST_F(ScriptTableTest, NamesOfStates) {
    struct Row {
        uint8_t state;
        const char* name;
    };
    const Row rows[] = {
        {0, "Idle"}, {1, "Start"}, {3, "Greet"}, {13, "End"}, {5, "5"}, {60, "60"}, {200, "200"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(StateName(row.state), row.name) << int(row.state);
    }
}

TEST_F(ScriptTableTest, StartIsTracedIntoTheScriptsEntry) {
    StartApplication();
    Session().Host = ScriptHost::CompuServe;
    Session().SessionState = StateStart;
    SessionStep();
    ASSERT_EQ(m_trace.size(), 1u);
    EXPECT_NE(m_trace[0].find("Start -> Greet"), std::string::npos) << m_trace[0];
}

TEST_F(ScriptTableTest, NothingIsTracedWhileTheChannelIsOff) {
    ConfigureTrace("bproto");
    Session().SessionState = 3;
    SessionStep();
    EXPECT_EQ(Session().SessionState, 7);
    EXPECT_TRUE(m_trace.empty());
}

} // namespace
