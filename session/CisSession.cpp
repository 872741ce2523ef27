#include "session/CisSession.h"

#include "comm/CommPort.h"
#include "hostinfo/HostInfo.h"
#include "platform/clock/Activity.h"
#include "platform/clock/Clock.h"
#include "platform/state/StateReset.h"
#include "session/CisSteps.h"
#include "session/DialogLink.h"
#include "session/Primitives.h"
#include "util/Strings.h"

namespace {

CisScriptState g_cis;

constexpr uint8_t CtrlC = 3;
constexpr uint8_t CarriageReturn = 13;

// Answers to the menu, in order, that turn the mail area into command mode; each waits for the
// service's "!" prompt first.
const char* const CommandModeAnswers[] = {"3", "SET PAGED NO", "SET BRIEF YES", "SET TTY OTHER",
                                          ""};

void Start() {
    SessionGlobals& session = Session();
    session.CurrentMessage.reset();
    const CisTransferProcs transfer = std::move(g_cis.Transfer);
    g_cis = CisScriptState{};
    g_cis.Transfer = transfer;
    ReportStatus("Logging into CompuServe");
    DelayMs(CisWakePauseMs);
    if (session.Port != nullptr) {
        session.Port->WriteChar(CtrlC);
    }
    ReportStatus("Waiting for User ID prompt");
    SetCisState(CisState::AwaitUserIdPrompt);
}

void AwaitUserIdPrompt() {
    StartSessionTimer();
    BeginPromptWait();
    for (;;) {
        ReceivePass();
        if (WaitFor("USER ID:", 0)) {
            SetCisState(CisState::SendUserId);
            return;
        }
        if (WaitFor("HOST NAME:", 0)) {
            SendLine("CIS");
            SetCisState(CisState::SendUserId);
            return;
        }
        // Cancel and Esc end this wait as they end every other one.
        if (SessionTimerExpired() || Session().Aborted) {
            SetCisState(CisState::LogOff);
            return;
        }
    }
}

void SendUserId() {
    if (!CisWaitFor("USER ID:", CisPromptSecs)) {
        SetCisState(CisState::LogOff);
        return;
    }
    SendLine(Parameters().HostInfo.UserId + ";TTY/GO:MAIL");
    ReportStatus("Waiting for Password prompt");
    SetCisState(CisState::SendPassword);
}

void SendPassword() {
    SessionGlobals& session = Session();
    if (!CisWaitFor("WORD:", CisPromptSecs)) {
        SetCisState(CisState::LogOff);
        return;
    }
    SendLine(Parameters().HostInfo.Password);
    ReportStatus("Waiting for MAIL prompt");
    ClearCapture();
    StartSessionTimer();
    BeginPromptWait();
    for (;;) {
        ReceivePass();
        if (WaitFor("INVALID ENTRY", 0)) {
            ReportStatus("User-ID or Password is incorrect in Telvn directory entry!");
            g_cis.PasswordRefused = true;
            session.End = SessionEnd::LogInRefused;
            SetCisState(CisState::LogOff);
            return;
        }
        if (WaitFor("!", 0) && !session.Aborted) {
            session.LoggedIn = true;
            break;
        }
        if (session.Aborted || SessionTimerExpired()) {
            break;
        }
    }
    if (WaitFor("(Y OR N)", 0)) {
        SendLine("N");
        ClearCapture();
        CisWaitFor("!", CisQuestionSecs);
    }
    if (session.Aborted) {
        SetCisState(CisState::LogOff);
    } else {
        // Already at the command-mode mail prompt, or at a menu that needs the options first.
        SetCisState(WaitFor("MAIL!", 0) ? CisState::Scan : CisState::SetOptions);
    }
}

void SetOptions() {
    ReportStatus("Setting COMMAND mode options, please wait...");
    ClearCapture();
    SendLine("6");
    if (!CisWaitFor("!", CisPromptSecs)) {
        SetCisState(CisState::LogOff);
        return;
    }
    ClearCapture();
    SendLine("2");
    // Each answer goes out when its prompt came, whatever became of the one before.
    for (const char* answer : CommandModeAnswers) {
        if (CisWaitFor("!", CisPromptSecs)) {
            ClearCapture();
            SendLine(answer);
        }
    }
    if (CisWaitFor("Y or N)!", CisPromptSecs)) {
        ClearCapture();
        SendLine("Y");
    }
    SetCisState(CisState::Scan);
}

bool LineHolds(const std::string& line, const std::string& text) {
    return UpperText(line).find(text) != std::string::npos;
}

// Reads the SCAN listing line by line from the first blank line on. Every message listed has a
// "LENGTH" line and a binary one is marked "* BINARY *", so text mail waits when there are more
// of the former than of the latter, in whatever order the service lists them. A line or a
// listing longer than any mailbox gives is a flood: the session gives up on the line.
void ReadScanListing() {
    SessionGlobals& session = Session();
    std::string line;
    std::size_t lineLength = 0; // carriage returns included
    int lines = 0;
    bool blankSeen = false;
    int lengths = 0;
    int binaries = 0;
    while (!WaitFor("MAIL!", 0) && !session.Aborted && !TimerExpired(g_cis.ScanTimer)) {
        if (!ReceiveChar()) {
            WaitForActivity();
            continue;
        }
        const char c = session.CaptureBuffer.back();
        if (c != '\n' && ++lineLength > CisScanLineLimit) {
            GiveUpOnService(CisScanFloodStatus);
            break;
        }
        if (c == '\r') {
            continue;
        }
        if (c != '\n') {
            line.push_back(c);
            continue;
        }
        lineLength = 0;
        if (++lines > CisScanLinesLimit) {
            GiveUpOnService(CisScanFloodStatus);
            break;
        }
        if (line.empty()) {
            blankSeen = true;
        } else if (blankSeen) {
            lengths += LineHolds(line, "LENGTH") ? 1 : 0;
            binaries += LineHolds(line, "* BINARY *") ? 1 : 0;
        }
        line.clear();
    }
    g_cis.BinariesListed = binaries;
    g_cis.BinaryWaiting = binaries > 0;
    g_cis.TextWaiting = lengths > binaries;
}

void Scan() {
    if (!CisWaitFor("MAIL!", CisPromptSecs)) {
        SetCisState(CisState::LogOff);
        return;
    }
    if (!Session().Aborted) {
        ReportStatus("Sending SCAN command");
        ClearCapture();
        SendLine("SCAN");
        StartTimerSecs(g_cis.ScanTimer, CisScanSecs);
        ReadScanListing();
        g_cis.Scanned = WaitFor("MAIL!", 0) && !Session().Aborted;
    }
    if (Parameters().ReceiveMail) {
        if (!g_cis.TextWaiting && !g_cis.BinaryWaiting) {
            ReportStatus("No E-Mail waiting");
        }
        if (g_cis.TextWaiting) {
            ReportStatus("Receive: Text messages waiting!");
        }
        if (g_cis.BinaryWaiting) {
            ReportStatus("Receive: Binary attachments waiting!");
        }
    }
    SetCisState(CisState::DecideSending);
}

void DecideSending() {
    const bool send = !Session().Aborted && CarrierUp() && Parameters().SendMail;
    SetCisState(send ? CisState::SendOutgoing : CisState::DecideReceiving);
}

void DecideReceiving() {
    const bool receive = !Session().Aborted && CarrierUp() && Parameters().ReceiveMail;
    SetCisState(receive ? CisState::Download : CisState::LogOff);
}

void LogOff() {
    SessionGlobals& session = Session();
    // Done when the listing was read and all the mail it listed was taken (or not asked for).
    // Judged before OFF: the service hangs up after it, and that loss of carrier is no fault.
    const bool mailTaken = !Parameters().ReceiveMail ||
                           (!g_cis.TextWaiting && !g_cis.BinaryWaiting) || g_cis.DeleteSent;
    if (g_cis.Scanned && mailTaken && !session.Aborted) {
        session.End = SessionEnd::Completed;
    }
    ReportStatus("Logging off CompuServe");
    // A refused password leaves the service at its password prompt, where neither a "!" nor the
    // answer to OFF can come: hang up at once.
    if (!g_cis.PasswordRefused) {
        if (!WaitFor("MAIL!", 0)) {
            if (session.Port != nullptr) {
                session.Port->WriteChar(CarriageReturn);
            }
            CisWaitFor("!", CisPromptSecs);
        }
        ClearCapture();
        SendLine("OFF");
        StartSessionTimer();
        BeginPromptWait();
        while (!WaitFor("OFF AT", 0) && !session.Aborted && !SessionTimerExpired()) {
            ReceivePass();
        }
    }
    HangUp();
    SetCisState(CisState::End);
}

void End() {
    CloseStatusDialog();
}

constexpr ScriptState StateTable[] = {
    StateRow(CisState::SetOptions, "SetOptions", &SetOptions),
    StateRow(CisState::Start, "Start", &Start),
    StateRow(CisState::AwaitUserIdPrompt, "AwaitUserIdPrompt", &AwaitUserIdPrompt),
    StateRow(CisState::SendUserId, "SendUserId", &SendUserId),
    StateRow(CisState::SendPassword, "SendPassword", &SendPassword),
    StateRow(CisState::Scan, "Scan", &Scan),
    StateRow(CisState::DecideSending, "DecideSending", &DecideSending),
    StateRow(CisState::SendOutgoing, "SendOutgoing", &SendOutgoing),
    StateRow(CisState::DecideReceiving, "DecideReceiving", &DecideReceiving),
    StateRow(CisState::Download, "Download", &DownloadAndDelete),
    StateRow(CisState::LogOff, "LogOff", &LogOff),
    StateRow(CisState::End, "End", &End),
};

} // namespace

void SetCisState(CisState state) {
    Session().SessionState = static_cast<uint8_t>(state);
}

void GiveUpOnService(const char* status) {
    ReportStatus(status);
    Session().Aborted = true;
}

void ReceivePass() {
    if (!ReceiveChar()) {
        WaitForActivity();
        return;
    }
    if (++g_cis.TextSincePrompt > CisTextBeforePrompt && !g_cis.Flooded) {
        g_cis.Flooded = true;
        GiveUpOnService(CisFloodStatus);
    }
}

void BeginPromptWait() {
    g_cis.TextSincePrompt = 0;
}

bool CisWaitFor(const char* text, uint16_t seconds) {
    return WaitForAny({text}, seconds) == 0;
}

int WaitForAny(std::initializer_list<const char*> texts, uint16_t seconds) {
    BeginPromptWait();
    auto found = [&texts] {
        int index = 0;
        for (const char* text : texts) {
            if (WaitFor(text, 0)) {
                return index;
            }
            index++;
        }
        return -1;
    };
    TickTimer timer;
    StartTimerSecs(timer, seconds);
    const SessionGlobals& session = Session();
    for (;;) {
        const int index = found();
        // A lost carrier is an abort, as in every other wait: the steps after this one test
        // Aborted alone, and must not take the end of the wait for the service's answer.
        if (index < 0 && !CarrierUp()) {
            PollAbort();
        }
        if (index >= 0 || session.Aborted || !CarrierUp() || TimerExpired(timer)) {
            return index;
        }
        ReceivePass();
    }
}

bool CisTransfer(const std::string& text, TransferDirection direction,
                 const std::string& offeredFile) {
    if (g_cis.Transfer.Run) {
        return g_cis.Transfer.Run(text, direction, offeredFile);
    }
    return RunTransfer(text, direction, offeredFile);
}

bool CisTransferCompleted() {
    if (g_cis.Transfer.Completed) {
        return g_cis.Transfer.Completed();
    }
    return LastTransferCompleted();
}

void SetCisTransfer(CisTransferProcs procs) {
    g_cis.Transfer = std::move(procs);
}

CisScriptState& Cis() {
    return g_cis;
}

ScriptStateTable CisStates() {
    return StateTable;
}

const char* CisStateName(CisState state) {
    const ScriptState* row = FindState(StateTable, static_cast<uint8_t>(state));
    return row != nullptr ? row->Name : "?";
}

void CisScriptStep() {
    RunState(StateTable, Session().SessionState);
}

void InstallCisScript() {
    InstallScript(ScriptRange::CompuServe, CisStates());
}

void ResetCisScript() {
    g_cis = CisScriptState{};
}

namespace {
const StateReset g_cisReset(CORVID_THIS_LIBRARY, "CompuServe script", &ResetCisScript);
} // namespace
