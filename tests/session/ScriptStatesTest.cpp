// Every state of each script has a name and work: a state the code can go to is never silently
// skipped by the engine.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "session/CisSession.h"
#include "session/Engine.h"
#include "session/MepSession.h"

namespace {

// Compiled with -Wall (-Wswitch): a state added to the enum and not listed here fails the build
// warning-free rule, so the loop below sees every state.
bool IsMciState(MciState state) {
    switch (state) {
    case MciState::MasterHub:
    case MciState::CreateReply:
    case MciState::SendEnvelopeCommand:
    case MciState::SendEnvelope:
    case MciState::EnvelopeReply:
    case MciState::SendTextCommand:
    case MciState::TurnReply:
    case MciState::SendReply:
    case MciState::SendSend:
    case MciState::SendText:
    case MciState::TextReply:
    case MciState::TermReply:
    case MciState::LogOffMaster:
    case MciState::MasterError:
    case MciState::SendResetData:
    case MciState::ResetReply:
    case MciState::AttachmentReply:
    case MciState::SendAttachment:
    case MciState::SlaveHub:
    case MciState::ReplyCreate:
    case MciState::ReadEnvelopeCommand:
    case MciState::ReadEnvelope:
    case MciState::ReplyEnvelope:
    case MciState::ReadMessageCommand:
    case MciState::ReadHeader:
    case MciState::HeaderRead:
    case MciState::ReplyTurn:
    case MciState::ReplyScan:
    case MciState::ReadComment:
    case MciState::ReplyComment:
    case MciState::StoreSend:
    case MciState::ReadText:
    case MciState::ReplyText:
    case MciState::ReplyTerm:
    case MciState::LogOffSlave:
    case MciState::SlaveError:
    case MciState::ReadReset:
    case MciState::ReplyReset:
    case MciState::LogIn:
        return true;
    }
    return false;
}

bool IsCisState(CisState state) {
    switch (state) {
    case CisState::SetOptions:
    case CisState::Start:
    case CisState::AwaitUserIdPrompt:
    case CisState::SendUserId:
    case CisState::SendPassword:
    case CisState::Scan:
    case CisState::DecideSending:
    case CisState::SendOutgoing:
    case CisState::DecideReceiving:
    case CisState::Download:
    case CisState::LogOff:
    case CisState::End:
        return true;
    }
    return false;
}

// The table's rows: one per state, inside the script's range, each named once and with work.
void ExpectWellFormed(ScriptStateTable table, uint8_t first, uint8_t last) {
    std::set<uint8_t> states;
    std::set<std::string> names;
    for (const ScriptState& row : table) {
        SCOPED_TRACE(int(row.State));
        EXPECT_GE(row.State, first);
        EXPECT_LE(row.State, last);
        EXPECT_TRUE(states.insert(row.State).second) << "state listed twice";
        ASSERT_NE(row.Name, nullptr);
        EXPECT_FALSE(std::string(row.Name).empty());
        EXPECT_TRUE(names.insert(row.Name).second) << "name used twice: " << row.Name;
        EXPECT_NE(row.Handler, nullptr) << row.Name;
    }
}

TEST(ScriptStates, EveryMciStateHasANameAndWork) {
    ExpectWellFormed(MciStates(), FirstMciState, LastMciState);
    int count = 0;
    for (int number = FirstMciState; number <= LastMciState; number++) {
        const auto state = static_cast<MciState>(number);
        const ScriptState* row = FindState(MciStates(), static_cast<uint8_t>(number));
        EXPECT_EQ(row != nullptr, IsMciState(state)) << number;
        count += IsMciState(state) ? 1 : 0;
    }
    EXPECT_EQ(static_cast<std::size_t>(count), MciStates().size());
    EXPECT_STREQ(MciStateName(MciState::LogIn), "LogIn");
    EXPECT_STREQ(MciStateName(static_cast<MciState>(15)), "?");
}

TEST(ScriptStates, EveryCompuServeStateHasANameAndWork) {
    ExpectWellFormed(CisStates(), FirstCompuServeState, LastCompuServeState);
    for (int number = FirstCompuServeState; number <= LastCompuServeState; number++) {
        const auto state = static_cast<CisState>(number);
        EXPECT_NE(FindState(CisStates(), static_cast<uint8_t>(number)), nullptr) << number;
        EXPECT_TRUE(IsCisState(state)) << number << ": every number of the range is a state";
    }
    EXPECT_EQ(CisStates().size(), std::size_t{LastCompuServeState - FirstCompuServeState + 1});
    EXPECT_STREQ(CisStateName(CisState::Scan), "Scan");
}

} // namespace
