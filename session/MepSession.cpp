#include "session/MepSession.h"

#include "comm/CommPort.h"
#include "folder/MessageFolder.h"
#include "platform/Clock.h"
#include "platform/Dos.h"
#include "session/DialogLink.h"
#include "session/Engine.h"
#include "session/HostInfo.h"
#include "session/MciConvert.h"
#include "session/MepLink.h"
#include "session/Primitives.h"
#include "util/FileHelpers.h"
#include "util/Strings.h"

namespace {

// Log-in: the service greets a batch caller with a text holding this.
inline constexpr char GreetingWord[] = "COM";

bool Reply() {
    return MepGetCommand() && Mep().LastCommand == "REPLY";
}

// The answer to an envelope: a BUSY service is given a few more chances to reply.
bool EnvelopeReply() {
    for (int busy = 0; busy <= MciMaxBusyWaits; busy++) {
        if (!MepReadCommand()) {
            return false;
        }
        if (Mep().LastCommand != "BUSY") {
            return MepReadBlock();
        }
    }
    return false;
}

void SendReply(const std::string& command) {
    MepSendCommand("REPLY " + command + " 100");
    MepSendEnd();
}

void LogOff(const char* status) {
    if (CommPort* port = Session().Port) {
        port->SetDtr(false);
    }
    DelayMs(MciLogOffPauseMs);
    CloseStatusDialog();
    ReportStatus(status);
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
        GotoState(MciLogOffMaster);
        return;
    }
    // What came before the prompt may hold the greeting's word ("WELCOME" does).
    ClearCapture();
    const HostInfoRecord& info = Parameters().HostInfo;
    session.Port->WriteStringTimed(info.UserId + "/BATCH/" + info.Password + "\r",
                                   MepSendTickLimit);
    if (WaitForUpper(GreetingWord, MciGreetingWaitSecs)) {
        // The wait stopped inside the greeting line: the rest of it is text, and would read as
        // an empty command when nothing follows the word.
        std::string rest;
        const bool lineEnded = MepReadLine(rest, MepLineReader::Summing::Off);
        // The greeting went into the capture rather than through the line reads.
        if (WaitFor(NoMessagesWaiting, 0)) {
            mep.MessagesWaiting = false;
        }
        GotoState(lineEnded && MepGetCommand() ? MciMasterHub : MciMasterError);
        return;
    }
    if (WaitFor("INCORRECT", 0)) {
        ReportStatus("User-ID or Password is incorrect in Telvn directory entry!");
    }
    GotoState(MciLogOffMaster);
}

void MasterHub() {
    SessionGlobals& session = Session();
    MessageFolder* out = session.OutFolder;
    if (session.Aborted) {
        MepSendCommand("TERM");
        GotoState(MciTermReply);
        return;
    }
    if (out != nullptr && session.NextOutIndex < out->Count && Parameters().SendMail) {
        FolderMessagePtr message = out->ReadMessage(session.NextOutIndex);
        if (!message) {
            // Nothing to send for this one: it stays in the folder and the next one is tried.
            ReportStatus("Message could not be read: left in the outgoing folder");
            session.NextOutIndex++;
            GotoState(MciMasterHub);
            return;
        }
        MepSendCommand("CREATE");
        session.CurrentMessage = std::move(message);
        GotoState(MciCreateReply);
        return;
    }
    if (session.PreviousState != MciReplyTurn && Parameters().ReceiveMail &&
        Mep().MessagesWaiting) {
        MepSendCommand("TURN");
        GotoState(MciTurnReply);
        return;
    }
    MepSendCommand("TERM");
    GotoState(MciTermReply);
}

void SendEnvelope() {
    const MessageHeader& header = Session().CurrentMessage->Header;
    ReportStatus("Sending message to: " + header.To + ". Subj: " + header.Subject);
    for (const std::string& line : MciEnvelopeLines(header)) {
        MepSendData(line);
    }
    MepSendEnd();
}

void SendText() {
    const FolderMessage& message = *Session().CurrentMessage;
    for (int i = 0; i < message.LineCount(); i++) {
        MepSendData(message.GetLine(i));
    }
    MepSendEnd();
}

void SendAttachment() {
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
    session.OutFolder->DeleteWithAttachment(session.NextOutIndex);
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
        GotoState(MciSendResetData);
    } else {
        GotoState(MciLogOffMaster);
    }
}

void SlaveHub() {
    if (Session().Aborted) {
        GotoState(MciLogOffSlave);
    }
    if (!MepReadCommand()) {
        GotoState(MciSlaveError);
        return;
    }
    const std::string& command = Mep().LastCommand;
    if (command == "TURN") {
        GotoState(MciReplyTurn);
    } else if (command == "SCAN") {
        GotoState(MciReplyScan);
    } else if (command == "COMMENT" || command == "VERIFY") {
        GotoState(MciReadComment);
    } else if (command == "RESET") {
        GotoState(MciReadReset);
    } else if (command == "CREATE") {
        GotoState(MciReplyCreate);
    } else if (command == "TERM") {
        GotoState(MciReplyTerm);
    } else {
        GotoState(MciSlaveError);
    }
}

void ReadMessageCommand() {
    if (!MepReadCommand()) {
        GotoState(MciSlaveError);
        return;
    }
    const std::string& command = Mep().LastCommand;
    if (command == "RESET") {
        GotoState(MciReadReset);
    } else if (command == "SEND") {
        GotoState(MciStoreSend);
    } else if (command == "TEXT") {
        GotoState(MciReadText);
    } else if (command == "HDR") {
        GotoState(MciReadHeader);
    } else {
        GotoState(MciSlaveError);
    }
}

void SlaveError() {
    SessionGlobals& session = Session();
    session.ErrorSequence++;
    if (session.ErrorSequence >= MciMaxErrorSequence) {
        GotoState(MciLogOffSlave);
        return;
    }
    // A block left unread would make the next command read fail; the RESET comes after it.
    if (Mep().CommandPending) {
        MepReadBlock();
    }
    const bool reset = MepReadCommand() && Mep().LastCommand == "RESET";
    GotoState(reset ? MciReadReset : MciLogOffSlave);
}

void Next(bool success, uint8_t onSuccess, uint8_t onFailure) {
    GotoState(success ? onSuccess : onFailure);
}

} // namespace

void MciScriptStep() {
    SessionGlobals& session = Session();
    switch (session.SessionState) {
    case MciLogIn:
        LogIn();
        break;
    case MciMasterHub:
        MasterHub();
        break;
    case MciCreateReply:
        Next(MepGetCommand(), MciSendEnvelopeCommand, MciMasterError);
        break;
    case MciSendEnvelopeCommand:
        MepSendCommand("ENV");
        GotoState(MciSendEnvelope);
        break;
    case MciSendEnvelope:
        SendEnvelope();
        GotoState(MciEnvelopeReply);
        break;
    case MciEnvelopeReply:
        Next(EnvelopeReply(), MciSendTextCommand, MciMasterError);
        break;
    case MciSendTextCommand:
        MepSendCommand("TEXT");
        GotoState(MciSendText);
        break;
    case MciSendText:
        SendText();
        GotoState(session.CurrentMessage->Header.HasAttachment() ? MciAttachmentReply
                                                                 : MciTextReply);
        break;
    case MciAttachmentReply:
        Next(Reply(), MciSendAttachment, MciMasterError);
        break;
    case MciSendAttachment:
        SendAttachment();
        GotoState(MciTextReply);
        break;
    case MciTextReply:
        Next(Reply(), MciSendSend, MciMasterError);
        break;
    case MciSendSend:
        MepSendCommand("SEND");
        GotoState(MciSendReply);
        break;
    case MciSendReply:
        if (Reply()) {
            MessageSent();
            GotoState(MciMasterHub);
        } else {
            GotoState(MciMasterError);
        }
        break;
    case MciTurnReply:
        Next(Reply(), MciSlaveHub, MciMasterError);
        break;
    case MciTermReply:
        MepGetCommand();
        GotoState(Mep().ReplyCode == 402 ? MciMasterError : MciLogOffMaster);
        break;
    case MciLogOffMaster:
        LogOff("Logging off MCI Mail");
        break;
    case MciMasterError:
        MasterError();
        break;
    case MciSendResetData:
        MepSendData("Reset Requested");
        MepSendEnd();
        GotoState(MciResetReply);
        break;
    case MciResetReply:
        Next(Reply(), MciMasterHub, MciMasterError);
        break;
    case MciSlaveHub:
        SlaveHub();
        break;
    case MciReplyCreate:
        SendReply("CREATE");
        MciStartMessage();
        GotoState(MciReadEnvelopeCommand);
        break;
    case MciReadEnvelopeCommand:
        Next(MepReadCommand() && Mep().LastCommand == "ENV", MciReadEnvelope, MciSlaveError);
        break;
    case MciReadEnvelope:
        Next(MepReadBlock(), MciReplyEnvelope, MciSlaveError);
        break;
    case MciReplyEnvelope:
        SendReply("ENV");
        GotoState(MciReadMessageCommand);
        break;
    case MciReadMessageCommand:
        ReadMessageCommand();
        break;
    case MciReadHeader:
        Next(MepReadBlock(), MciHeaderRead, MciSlaveError);
        break;
    case MciHeaderRead:
        // A header block is not answered; the service follows with a RESET.
        GotoState(MciSlaveError);
        break;
    case MciReadText:
        Next(MepReadBlock(), MciReplyText, MciSlaveError);
        break;
    case MciReplyText:
        SendReply("TEXT");
        GotoState(MciReadMessageCommand);
        break;
    case MciStoreSend:
        // A message the incoming folder did not take is not acknowledged, so the service keeps it.
        if (MciStoreMessage()) {
            SendReply("SEND");
            GotoState(MciSlaveHub);
        } else {
            GotoState(MciSlaveError);
        }
        break;
    case MciReplyTurn:
        SendReply("TURN");
        GotoState(MciMasterHub);
        break;
    case MciReplyScan:
        MepSendCommand("REPLY SCAN 100");
        MepSendData("Scan command not supported");
        MepSendEnd();
        GotoState(MciSlaveHub);
        break;
    case MciReadComment:
        Next(MepReadBlock(), MciReplyComment, MciSlaveError);
        break;
    case MciReplyComment:
        SendReply(Mep().LastCommand);
        GotoState(MciSlaveHub);
        break;
    case MciReplyTerm:
        SendReply("TERM");
        GotoState(MciLogOffSlave);
        break;
    case MciLogOffSlave:
        LogOff("Logged off MCI Mail");
        break;
    case MciSlaveError:
        SlaveError();
        break;
    case MciReadReset:
        Next(MepReadBlock(), MciReplyReset, MciSlaveError);
        break;
    case MciReplyReset:
        MepSendCommand("REPLY RESET 100");
        MepSendData("Reset OK - TELVANE MCI Interface");
        MepSendEnd();
        GotoState(MciSlaveHub);
        break;
    default:
        break;
    }
}

void InstallMciScript() {
    InstallScript(ScriptRange::MciMail, MciScriptStep);
}

void ResetMciScript() {
    ResetMep();
    ResetMciConversion();
}
