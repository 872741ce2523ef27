// State 9 of the CompuServe script: every outgoing message uploaded as CISTEMP.MSG and sent
// with the SEND dialogue, then its attachment uploaded and addressed.
#include "folder/MessageFolder.h"
#include "folder/SentJournal.h"
#include "folder/TextFile.h"
#include "platform/dos/Dos.h"
#include "session/CisConvert.h"
#include "session/CisSteps.h"
#include "session/DialogLink.h"
#include "session/Engine.h"
#include "session/Primitives.h"
#include "util/FileHelpers.h"

namespace {

enum UploadPrompt { SendPrompt = 0, MailPrompt = 1 };

// Back from a SEND dialogue that failed, through the compose area, to the mail prompt.
void RecoverFromSend() {
    ReportStatus("Unable to send message!");
    ClearCapture();
    SendLine("");
    CisWaitFor("!", CisPromptSecs);
    ClearCapture();
    SendLine("");
    CisWaitFor("!", CisPromptSecs);
    ClearCapture();
    SendLine("COMPOSE");
    CisWaitFor("Done", CisPromptSecs);
    ClearCapture();
    SendLine("/EXIT");
    CisWaitFor("!", CisPromptSecs);
}

// The SEND dialogue after the message's text was uploaded; true once the service confirmed it.
bool SendDialogue(const FolderMessage& message, bool receipt) {
    SessionGlobals& session = Session();
    ClearCapture();
    SendLine(receipt ? "Send/Receipt" : "Send");
    StartSessionTimer();
    BeginPromptWait();
    int answers = 0;
    // Each question asked restarts the timer: a service that asks for ever is given up on.
    auto answer = [&answers](const std::string& text) {
        if (++answers > CisSendAnswersLimit) {
            GiveUpOnService(CisSendLoopStatus);
            return;
        }
        StartSessionTimer();
        ClearCapture();
        SendLine(text);
    };
    for (;;) {
        ReceivePass();
        if (WaitFor("FUTURE?", 0)) {
            answer("Y");
        }
        if (WaitFor("YOUR NAME:", 0) && !session.Aborted) {
            answer(message.Header.From);
        }
        if (WaitFor("Attention:", 0) && !session.Aborted) {
            answer(message.Header.To);
        }
        if (SessionTimerExpired() || WaitFor("%", 0)) {
            RecoverFromSend();
            return false;
        }
        if (WaitFor("N)!", 0) || session.Aborted) {
            break;
        }
    }
    CisWaitFor("N)!", 1);
    if (session.Aborted) {
        return false;
    }
    ClearCapture();
    SendLine("Y");
    CisWaitFor("MAIL!", CisPromptSecs);
    if (session.Aborted) {
        return false;
    }
    ReportStatus("E-Mail delivered!");
    return true;
}

bool UploadMessage(const FolderMessage& message, bool receipt) {
    SessionGlobals& session = Session();
    // A prompt left from before would end the frame's wait for the one after the transfer.
    ClearCapture();
    SendLine(std::string("UPLOAD /PRO:B /TYP:ASC ") + CisMessageFileName);
    if (!CisTransfer(CisMessageFileName, TransferDirection::Send, CisMessageFileName)) {
        return false;
    }
    // A service that did not take the file is back at its mail prompt: no SEND! will come.
    const int prompt = WaitForAny({"SEND!", "MAIL!"}, CisPromptSecs);
    if (session.Aborted || prompt == MailPrompt) {
        return false;
    }
    if (!CisTransferCompleted()) {
        // Only part of the text reached the service: sending it would deliver it cut short.
        if (prompt == SendPrompt) {
            RecoverFromSend();
        }
        return false;
    }
    return SendDialogue(message, receipt);
}

// Uploads the message's attachment and answers its dialogue; true when the service took it and
// the session was not cancelled on the way, so the message may leave the folder.
bool SendAttachment(const FolderMessage& message, const std::string& address) {
    SessionGlobals& session = Session();
    const MessageHeader& header = message.Header;
    ReportStatus("Sending file attachment");
    ClearCapture();
    SendLine("UPLOAD /PRO:B /TYP:BIN " + header.AttachPath);
    if (!CisTransfer(header.AttachPath, TransferDirection::Send, header.AttachPath)) {
        return false;
    }
    // The address question may have come while the frame read on after the transfer: it is in
    // the capture then. A mail prompt instead means the service did not take the file.
    if (WaitForAny({"ID):", "MAIL!"}, CisPromptSecs) == MailPrompt) {
        return false;
    }
    if (!session.Aborted) {
        SendLine(address);
    }
    ClearCapture();
    CisWaitFor("Subject:", CisPromptSecs);
    if (!session.Aborted) {
        SendLine(header.AttachName);
    }
    ClearCapture();
    CisWaitFor("N)!", CisPromptSecs);
    if (!session.Aborted) {
        SendLine("Y");
    }
    ClearCapture();
    CisWaitFor("Message Sent", CisPromptSecs);
    if (session.Aborted) {
        return false;
    }
    ReportStatus("Attachment sent to: " + address);
    // The mail prompt that follows is read here; left in the port, a later step would take it
    // for its own (the binary download for the end of its list).
    CisWaitFor("MAIL!", CisPromptSecs);
    return true;
}

void CannotWriteUploadFile() {
    ReportStatus("Error creating CISTEMP.MSG");
    Session().Aborted = true;
    SetCisState(CisState::LogOff);
}

} // namespace

void SendOutgoing() {
    SessionGlobals& session = Session();
    MessageFolder* out = session.OutFolder;
    ReportStatus("Preparing to send E-Mail");
    uint16_t next = 0;
    // The work file holds the last message's text: it goes with the sending, however it ended.
    struct EraseWorkFile {
        ~EraseWorkFile() {
            DosErase(CisMessageFileName);
            ClearIoErrors();
        }
    } eraseWorkFile;
    for (;;) {
        if (!CarrierUp() || out == nullptr || next >= out->Count || session.Aborted) {
            SetCisState(CisState::DecideReceiving);
            return;
        }
        TextFile file;
        if (file.Rewrite(CisMessageFileName) != 0) {
            ClearIoErrors();
            CannotWriteUploadFile();
            return;
        }
        session.CurrentMessage = out->ReadMessage(next);
        if (!session.CurrentMessage) {
            file.Close();
            ClearIoErrors();
            SetCisState(CisState::DecideReceiving);
            return;
        }
        const FolderMessage& message = *session.CurrentMessage;
        const ComposedUpload upload = ComposeUpload(message, file);
        // A file cut short would be delivered as the whole message.
        if (!upload.Written) {
            session.CurrentMessage.reset();
            CannotWriteUploadFile();
            return;
        }
        if (UploadMessage(message, upload.Receipt)) {
            // An attachment file that is gone is not sent; the text went, so the message leaves.
            const bool attached =
                message.Header.HasAttachment() && IsPlainFile(message.Header.AttachPath);
            // Recorded at once: a run cut short before the folder's rewrite must not send it
            // again.
            if (!attached || SendAttachment(message, upload.Address)) {
                if (!RecordSent(*out, next)) {
                    session.SentUnrecorded++;
                }
            } else {
                next++;
            }
            session.SentCount++;
            RefreshCounters();
        } else {
            next++;
        }
        session.CurrentMessage.reset();
    }
}
