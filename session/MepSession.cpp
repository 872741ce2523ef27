#include "session/MepSession.h"

#include "comm/CommPort.h"
#include "folder/MessageFolder.h"
#include "folder/SentJournal.h"
#include "hostinfo/HostInfo.h"
#include "platform/clock/Clock.h"
#include "platform/dos/Dos.h"
#include "platform/state/StateReset.h"
#include "session/DialogLink.h"
#include "session/Engine.h"
#include "session/MciConvert.h"
#include "session/MciOutgoing.h"
#include "session/MepLink.h"
#include "session/Primitives.h"
#include "util/FileHelpers.h"
#include "util/Strings.h"

namespace {

// Log-in: the service greets a batch caller with a text holding this.
inline constexpr char GreetingWord[] = "COM";

// Whether the outgoing folder may be sent from, decided before the first message goes.
struct OutFolderCheck {
    bool Checked = false;
    bool Held = false;
};
OutFolderCheck g_outCheck;
const StateReset g_outCheckReset(CORVID_THIS_LIBRARY, "MCI Mail outgoing folder check",
                                 [] { g_outCheck = OutFolderCheck{}; });

// Messages the service began to send that were not stored. One that fails is sent again after
// the recovery, so a store makes up for the failure before it; what is left at the TERM stays
// at the service.
struct ReceiveCheck {
    bool Begun = false;
    int Unstored = 0;
};
ReceiveCheck g_receiveCheck;
const StateReset g_receiveCheckReset(CORVID_THIS_LIBRARY, "MCI Mail received message check",
                                     [] { g_receiveCheck = ReceiveCheck{}; });

bool MaySendFrom(const MessageFolder& out) {
    if (!g_outCheck.Checked) {
        g_outCheck.Checked = true;
        g_outCheck.Held = !MciOutFolderRewritable(out);
        if (g_outCheck.Held) {
            Session().FolderWriteFailed = true;
            ReportStatus(OutFolderHeldStatus);
        }
    }
    return !g_outCheck.Held;
}

bool Reply() {
    return MepGetCommand() && Mep().LastCommand == "REPLY";
}

// A reply to part of an outgoing message that carries another code than 100 is a refusal: the
// message must stay in the outgoing folder, so the step fails and says why.
bool Accepted() {
    const MepState& mep = Mep();
    if (mep.LastCommand != "REPLY" || mep.ReplyCode == MciReplyOk) {
        return true;
    }
    ReportStatus("MCI Mail refused the message (REPLY " + mep.ReplyCommand + " " +
                 LongToText(mep.ReplyCode) + "): it stays in the outgoing folder");
    return false;
}

bool MessageReply() {
    return Reply() && Accepted();
}

// The answer to an envelope: a BUSY service is given a few more chances to reply.
bool EnvelopeReply() {
    for (int busy = 0; busy <= MciMaxBusyWaits; busy++) {
        if (!MepReadCommand()) {
            return false;
        }
        if (Mep().LastCommand != "BUSY") {
            return MepReadBlock() && Accepted();
        }
    }
    return false;
}

void SendReply(const std::string& command) {
    MepSendCommand("REPLY " + command + " 100");
    MepSendEnd();
}

void LogOff(const char* status) {
    // The last reply (to the service's TERM, say) must reach it before the line drops.
    DrainLine();
    if (CommPort* port = Session().Port) {
        port->SetDtr(false);
    }
    DelayMs(MciLogOffPauseMs);
    CloseStatusDialog();
    ReportStatus(status);
    MciCloseOutFolder();
    // Nothing runs after the log-off, even when the idle hook comes back once more.
    GotoState(StateIdle);
}

void LogIn() {
    SessionGlobals& session = Session();
    MepState& mep = Mep();
    ReportStatus("Logging into MCI Mail");
    bool prompted = false;
    mep.LoginTries = 0;
    do {
        mep.LoginTries++;
        if (session.Port != nullptr) {
            session.Port->WriteChar(13);
        }
        prompted = WaitFor("NAME:", MciNameWaitSecs);
    } while (!prompted && mep.LoginTries <= MciLoginMaxTries && !session.Aborted);
    if (!prompted || session.Port == nullptr) {
        GotoState(MciState::LogOffMaster);
        return;
    }
    // What came before the prompt may hold the greeting's word ("WELCOME" does).
    ClearCapture();
    const HostInfoRecord& info = Parameters().HostInfo;
    session.Port->WriteStringTimed(info.UserId + "/BATCH/" + info.Password + "\r",
                                   MepSendTickLimit);
    if (WaitForUpper(GreetingWord, MciGreetingWaitSecs)) {
        session.LoggedIn = true;
        // The wait stopped inside the greeting line: the rest of it is text, and would read as
        // an empty command when nothing follows the word.
        std::string rest;
        const bool lineEnded = MepReadLine(rest, MepLineReader::Summing::Off);
        // The greeting went into the capture rather than through the line reads.
        if (WaitFor(NoMessagesWaiting, 0)) {
            mep.MessagesWaiting = false;
        }
        GotoState(lineEnded && MepGetCommand() ? MciState::MasterHub : MciState::MasterError);
        return;
    }
    if (WaitFor("INCORRECT", 0)) {
        session.End = SessionEnd::LogInRefused;
        ReportStatus("User-ID or Password is incorrect in Telvn directory entry!");
    }
    GotoState(MciState::LogOffMaster);
}

// A TERM either side gave without an abort, every message begun stored, leaves nothing at the
// service; a message that stays queued here is for the program to see.
void NoteCleanTerm() {
    SessionGlobals& session = Session();
    if (!session.Aborted && !g_receiveCheck.Begun && g_receiveCheck.Unstored == 0) {
        session.End = SessionEnd::Completed;
    }
}

void MasterHub() {
    SessionGlobals& session = Session();
    MessageFolder* out = session.OutFolder;
    if (session.Aborted) {
        MepSendCommand("TERM");
        GotoState(MciState::TermReply);
        return;
    }
    if (out != nullptr && session.NextOutIndex < out->Count && Parameters().SendMail &&
        MaySendFrom(*out)) {
        FolderMessagePtr message = out->ReadMessage(session.NextOutIndex);
        if (!message) {
            // Nothing to send for this one: it stays in the folder and the next one is tried.
            ReportStatus("Message could not be read: left in the outgoing folder");
            session.NextOutIndex++;
            GotoState(MciState::MasterHub);
            return;
        }
        MepSendCommand("CREATE");
        session.CurrentMessage = std::move(message);
        GotoState(MciState::CreateReply);
        return;
    }
    if (session.PreviousState != static_cast<uint8_t>(MciState::ReplyTurn) && Parameters().ReceiveMail &&
        Mep().MessagesWaiting) {
        MepSendCommand("TURN");
        GotoState(MciState::TurnReply);
        return;
    }
    // Both ways are done: what becomes of the TERM itself can leave nothing behind.
    NoteCleanTerm();
    MepSendCommand("TERM");
    GotoState(MciState::TermReply);
}

void SendEnvelopeLines() {
    const MessageHeader& header = Session().CurrentMessage->Header;
    ReportStatus("Sending message to: " + header.To + ". Subj: " + header.Subject);
    for (const std::string& line : MciEnvelopeLines(header)) {
        MepSendData(line);
    }
    MepSendEnd();
}

void SendTextLines() {
    const FolderMessage& message = *Session().CurrentMessage;
    for (int i = 0; i < message.LineCount(); i++) {
        MepSendData(message.GetLine(i));
    }
    MepSendEnd();
}

void SendAttachmentBlock() {
    SessionGlobals& session = Session();
    const MessageHeader& header = session.CurrentMessage->Header;
    ReportStatus("Sending Binary attachment: " + header.AttachName);
    MepSendCommand("TEXT BINARY:" + header.AttachName);
    DosHandle handle = 0;
    if (DosOpen(header.AttachPath, DosAccessRead, handle) == DosOk) {
        char piece[MciAttachmentPiece];
        uint32_t done = 0;
        while (!session.Aborted && DosRead(handle, piece, MciAttachmentPiece, done) == DosOk &&
               done > 0) {
            MepSendRaw(std::string(piece, done));
        }
        DosClose(handle);
    }
    ClearIoErrors();
    MepSendEnd();
}

void MessageSent() {
    SessionGlobals& session = Session();
    // Recorded at once: a run cut short before the folder's rewrite must not send it again.
    if (!RecordSent(*session.OutFolder, session.NextOutIndex)) {
        session.SentUnrecorded++;
    }
    session.SentCount++;
    RefreshCounters();
    ReportStatus("Message sent OK");
    session.CurrentMessage.reset();
}

void MasterError() {
    SessionGlobals& session = Session();
    session.NextOutIndex++;
    session.ErrorSequence++;
    session.CurrentMessage.reset();
    ReportStatus("Master error seq: " + LongToText(session.ErrorSequence));
    if (session.ErrorSequence < MciMaxErrorSequence) {
        MepSendCommand("RESET");
        GotoState(MciState::SendResetData);
    } else {
        GotoState(MciState::LogOffMaster);
    }
}

void SlaveHub() {
    if (Session().Aborted) {
        GotoState(MciState::LogOffSlave);
        return;
    }
    if (!MepReadCommand()) {
        GotoState(MciState::SlaveError);
        return;
    }
    const std::string& command = Mep().LastCommand;
    if (command == "TURN") {
        GotoState(MciState::ReplyTurn);
    } else if (command == "SCAN") {
        GotoState(MciState::ReplyScan);
    } else if (command == "COMMENT" || command == "VERIFY") {
        GotoState(MciState::ReadComment);
    } else if (command == "RESET") {
        GotoState(MciState::ReadReset);
    } else if (command == "CREATE") {
        GotoState(MciState::ReplyCreate);
    } else if (command == "TERM") {
        GotoState(MciState::ReplyTerm);
    } else {
        GotoState(MciState::SlaveError);
    }
}

void ReadMessageCommand() {
    if (!MepReadCommand()) {
        GotoState(MciState::SlaveError);
        return;
    }
    const std::string& command = Mep().LastCommand;
    if (command == "RESET") {
        GotoState(MciState::ReadReset);
    } else if (command == "SEND") {
        GotoState(MciState::StoreSend);
    } else if (command == "TEXT") {
        GotoState(MciState::ReadText);
    } else if (command == "HDR") {
        GotoState(MciState::ReadHeader);
    } else {
        GotoState(MciState::SlaveError);
    }
}

void SlaveError() {
    SessionGlobals& session = Session();
    // A cancel or a lost line is no fault of the service's: log off without counting it.
    if (session.Aborted) {
        GotoState(MciState::LogOffSlave);
        return;
    }
    session.ErrorSequence++;
    if (session.ErrorSequence >= MciMaxErrorSequence) {
        GotoState(MciState::LogOffSlave);
        return;
    }
    // A block left unread would make the next command read fail; the RESET comes after it.
    if (Mep().CommandPending) {
        MepReadBlock();
    }
    const bool reset = MepReadCommand() && Mep().LastCommand == "RESET";
    GotoState(reset ? MciState::ReadReset : MciState::LogOffSlave);
}

void Next(bool success, MciState onSuccess, MciState onFailure) {
    GotoState(success ? onSuccess : onFailure);
}

// A slave read that a cancel cut short is not answered: a block read is cut without failing,
// and its reply would accept what never fully arrived.
void SlaveNext(bool success, MciState onSuccess) {
    if (Session().Aborted) {
        GotoState(MciState::LogOffSlave);
        return;
    }
    GotoState(success ? onSuccess : MciState::SlaveError);
}

// The work of each state.

void CreateReply() {
    Next(MepGetCommand() && Accepted(), MciState::SendEnvelopeCommand, MciState::MasterError);
}

void SendEnvelopeCommand() {
    MepSendCommand("ENV");
    GotoState(MciState::SendEnvelope);
}

void SendEnvelope() {
    SendEnvelopeLines();
    GotoState(MciState::EnvelopeReply);
}

void EnvelopeReplyState() {
    Next(EnvelopeReply(), MciState::SendTextCommand, MciState::MasterError);
}

void SendTextCommand() {
    MepSendCommand("TEXT");
    GotoState(MciState::SendText);
}

void SendText() {
    SendTextLines();
    GotoState(Session().CurrentMessage->Header.HasAttachment() ? MciState::AttachmentReply
                                                               : MciState::TextReply);
}

void AttachmentReply() {
    Next(MessageReply(), MciState::SendAttachment, MciState::MasterError);
}

void SendAttachment() {
    SendAttachmentBlock();
    GotoState(MciState::TextReply);
}

void TextReply() {
    Next(MessageReply(), MciState::SendSend, MciState::MasterError);
}

void SendSend() {
    MepSendCommand("SEND");
    GotoState(MciState::SendReply);
}

void SendReplyState() {
    if (MessageReply()) {
        MessageSent();
        GotoState(MciState::MasterHub);
    } else {
        GotoState(MciState::MasterError);
    }
}

void TurnReply() {
    Next(Reply(), MciState::SlaveHub, MciState::MasterError);
}

void TermReply() {
    MepGetCommand();
    if (Mep().ReplyCode == 402) {
        Session().End = SessionEnd::Unfinished; // refused: the recovery decides
    }
    GotoState(Mep().ReplyCode == 402 ? MciState::MasterError : MciState::LogOffMaster);
}

void LogOffMaster() {
    LogOff("Logging off MCI Mail");
}

void SendResetData() {
    MepSendData("Reset Requested");
    MepSendEnd();
    GotoState(MciState::ResetReply);
}

void ResetReply() {
    Next(Reply(), MciState::MasterHub, MciState::MasterError);
}

void ReplyCreate() {
    if (g_receiveCheck.Begun) {
        g_receiveCheck.Unstored++;
    }
    g_receiveCheck.Begun = true;
    SendReply("CREATE");
    MciStartMessage();
    GotoState(MciState::ReadEnvelopeCommand);
}

void ReadEnvelopeCommand() {
    SlaveNext(MepReadCommand() && Mep().LastCommand == "ENV", MciState::ReadEnvelope);
}

void ReadEnvelope() {
    SlaveNext(MepReadBlock(), MciState::ReplyEnvelope);
}

void ReplyEnvelope() {
    SendReply("ENV");
    GotoState(MciState::ReadMessageCommand);
}

void ReadHeader() {
    SlaveNext(MepReadBlock(), MciState::HeaderRead);
}

void HeaderRead() {
    // A header block is not answered; the service follows with a RESET.
    GotoState(MciState::SlaveError);
}

void ReadText() {
    SlaveNext(MepReadBlock(), MciState::ReplyText);
}

void ReplyText() {
    SendReply("TEXT");
    GotoState(MciState::ReadMessageCommand);
}

void StoreSend() {
    // A message the incoming folder did not take is not acknowledged, so the service keeps it.
    if (MciStoreMessage()) {
        g_receiveCheck.Begun = false;
        g_receiveCheck.Unstored = g_receiveCheck.Unstored > 0 ? g_receiveCheck.Unstored - 1 : 0;
        SendReply("SEND");
        GotoState(MciState::SlaveHub);
    } else {
        GotoState(MciState::SlaveError);
    }
}

void ReplyTurn() {
    SendReply("TURN");
    GotoState(MciState::MasterHub);
}

void ReplyScan() {
    MepSendCommand("REPLY SCAN 100");
    MepSendData("Scan command not supported");
    MepSendEnd();
    GotoState(MciState::SlaveHub);
}

void ReadComment() {
    SlaveNext(MepReadBlock(), MciState::ReplyComment);
}

void ReplyComment() {
    SendReply(Mep().LastCommand);
    GotoState(MciState::SlaveHub);
}

void ReplyTerm() {
    NoteCleanTerm();
    SendReply("TERM");
    GotoState(MciState::LogOffSlave);
}

void LogOffSlave() {
    LogOff("Logged off MCI Mail");
}

void ReadReset() {
    SlaveNext(MepReadBlock(), MciState::ReplyReset);
}

void ReplyReset() {
    MepSendCommand("REPLY RESET 100");
    MepSendData("Reset OK - TELVANE MCI Interface");
    MepSendEnd();
    GotoState(MciState::SlaveHub);
}

constexpr ScriptState StateTable[] = {
    StateRow(MciState::MasterHub, "MasterHub", &MasterHub),
    StateRow(MciState::CreateReply, "CreateReply", &CreateReply),
    StateRow(MciState::SendEnvelopeCommand, "SendEnvelopeCommand", &SendEnvelopeCommand),
    StateRow(MciState::SendEnvelope, "SendEnvelope", &SendEnvelope),
    StateRow(MciState::EnvelopeReply, "EnvelopeReply", &EnvelopeReplyState),
    StateRow(MciState::SendTextCommand, "SendTextCommand", &SendTextCommand),
    StateRow(MciState::TurnReply, "TurnReply", &TurnReply),
    StateRow(MciState::SendReply, "SendReply", &SendReplyState),
    StateRow(MciState::SendSend, "SendSend", &SendSend),
    StateRow(MciState::SendText, "SendText", &SendText),
    StateRow(MciState::TextReply, "TextReply", &TextReply),
    StateRow(MciState::TermReply, "TermReply", &TermReply),
    StateRow(MciState::LogOffMaster, "LogOffMaster", &LogOffMaster),
    StateRow(MciState::MasterError, "MasterError", &MasterError),
    StateRow(MciState::SendResetData, "SendResetData", &SendResetData),
    StateRow(MciState::ResetReply, "ResetReply", &ResetReply),
    StateRow(MciState::AttachmentReply, "AttachmentReply", &AttachmentReply),
    StateRow(MciState::SendAttachment, "SendAttachment", &SendAttachment),
    StateRow(MciState::SlaveHub, "SlaveHub", &SlaveHub),
    StateRow(MciState::ReplyCreate, "ReplyCreate", &ReplyCreate),
    StateRow(MciState::ReadEnvelopeCommand, "ReadEnvelopeCommand", &ReadEnvelopeCommand),
    StateRow(MciState::ReadEnvelope, "ReadEnvelope", &ReadEnvelope),
    StateRow(MciState::ReplyEnvelope, "ReplyEnvelope", &ReplyEnvelope),
    StateRow(MciState::ReadMessageCommand, "ReadMessageCommand", &ReadMessageCommand),
    StateRow(MciState::ReadHeader, "ReadHeader", &ReadHeader),
    StateRow(MciState::HeaderRead, "HeaderRead", &HeaderRead),
    StateRow(MciState::ReplyTurn, "ReplyTurn", &ReplyTurn),
    StateRow(MciState::ReplyScan, "ReplyScan", &ReplyScan),
    StateRow(MciState::ReadComment, "ReadComment", &ReadComment),
    StateRow(MciState::ReplyComment, "ReplyComment", &ReplyComment),
    StateRow(MciState::StoreSend, "StoreSend", &StoreSend),
    StateRow(MciState::ReadText, "ReadText", &ReadText),
    StateRow(MciState::ReplyText, "ReplyText", &ReplyText),
    StateRow(MciState::ReplyTerm, "ReplyTerm", &ReplyTerm),
    StateRow(MciState::LogOffSlave, "LogOffSlave", &LogOffSlave),
    StateRow(MciState::SlaveError, "SlaveError", &SlaveError),
    StateRow(MciState::ReadReset, "ReadReset", &ReadReset),
    StateRow(MciState::ReplyReset, "ReplyReset", &ReplyReset),
    StateRow(MciState::LogIn, "LogIn", &LogIn),
};

} // namespace

ScriptStateTable MciStates() {
    return StateTable;
}

const char* MciStateName(MciState state) {
    const ScriptState* row = FindState(StateTable, static_cast<uint8_t>(state));
    return row != nullptr ? row->Name : "?";
}

void MciScriptStep() {
    RunState(StateTable, Session().SessionState);
}

void InstallMciScript() {
    InstallScript(ScriptRange::MciMail, MciStates());
}

void ResetMciScript() {
    g_outCheck = OutFolderCheck{};
    ResetMep();
    ResetMciConversion();
}
