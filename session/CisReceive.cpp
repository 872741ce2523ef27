// State 11 of the CompuServe script: the text mail downloaded in one file and split into
// incoming messages, each binary message downloaded and stored with its attachment, and DELETE
// ALL only once every kind of mail SCAN listed is stored.
#include "platform/dos/Dos.h"
#include "session/CisConvert.h"
#include "session/CisSteps.h"
#include "session/DialogLink.h"
#include "session/Engine.h"
#include "session/Primitives.h"
#include "util/FileHelpers.h"

namespace {

// A download the protocol ended early holds only part of the mail. It is not stored: the whole
// of it stays at the service (DELETE ALL is held back) and comes again next session.
void DiscardPartial(const char* workFile) {
    DosErase(workFile);
    ClearIoErrors();
}

// True when the text mail was downloaded completely and every message of it stored.
bool DownloadText() {
    SessionGlobals& session = Session();
    bool stored = false;
    ClearCapture();
    SendLine("DOWNLOAD /PRO:B /TYP:ASC ALL");
    CisWaitFor("COMPUTER:", CisPromptSecs);
    if (!session.Aborted && CisTransfer(CisMessageFileName, TransferDirection::Receive)) {
        if (CisTransferCompleted()) {
            stored = ProcessIncoming();
        } else {
            DiscardPartial(CisMessageFileName);
        }
    }
    CisWaitFor("MAIL!", CisPromptSecs);
    return stored;
}

// One binary message: its description is read from the capture, then the file is downloaded
// and stored. True when it was stored.
bool DownloadBinary() {
    SessionGlobals& session = Session();
    BinaryHeader header;
    ParseBinaryHeader(header);
    ReportStatus("Downloading CIS attachment from " + header.Sender);
    if (session.Aborted || !CisTransfer(CisBinaryFileName, TransferDirection::Receive)) {
        return false;
    }
    if (!CisTransferCompleted()) {
        DiscardPartial(CisBinaryFileName);
        return false;
    }
    if (!AddBinaryMessage(header)) {
        // Not stored, so not deleted at the service either: it comes again next session.
        DiscardPartial(CisBinaryFileName);
        return false;
    }
    return true;
}

// True when the list ended at the mail prompt and every binary message in it was stored.
bool DownloadBinaries() {
    SessionGlobals& session = Session();
    SendLine("DOWNLOAD /PRO:B /TYP:BIN ALL");
    ReportStatus("Retrieving file attachments");
    ClearCapture();
    int stored = 0;
    int offered = 0;
    bool allStored = true;
    for (;;) {
        StartSessionTimer();
        BeginPromptWait();
        while (!WaitFor("MAIL!", 0) && !WaitFor("COMPUTER:", 0) && !session.Aborted &&
               !SessionTimerExpired()) {
            ReceivePass();
        }
        const bool mailSeen = WaitFor("MAIL!", 0);
        if (WaitFor("COMPUTER", 0)) {
            // Every offer may store a message: offers without end would fill the disk.
            if (++offered > Cis().BinariesListed + CisExtraBinariesLimit) {
                GiveUpOnService(CisBinaryLoopStatus);
                return false;
            }
            if (DownloadBinary()) {
                stored++;
            } else {
                allStored = false;
            }
        } else if (!mailSeen) {
            // A minute without the next question or the mail prompt: the list cannot be trusted
            // to have ended, and the line is given up on rather than waited on for ever.
            return false;
        }
        if (mailSeen || session.Aborted) {
            return mailSeen && allStored && stored > 0;
        }
    }
}

// Mail is deleted at the service only once every kind SCAN listed is stored here.
bool EverythingListedIsStored() {
    const CisScriptState& cis = Cis();
    if (!cis.TextWaiting && !cis.BinaryWaiting) {
        return false; // nothing listed: DELETE ALL could only take mail that came since SCAN
    }
    return (!cis.TextWaiting || cis.TextStored) && (!cis.BinaryWaiting || cis.BinariesStored);
}

} // namespace

void DownloadAndDelete() {
    SessionGlobals& session = Session();
    CisScriptState& cis = Cis();
    if (!session.Aborted && CarrierUp() && cis.TextWaiting) {
        cis.TextStored = DownloadText();
    }
    if (!session.Aborted && CarrierUp() && cis.BinaryWaiting) {
        cis.BinariesStored = DownloadBinaries();
    }
    if (!session.Aborted) {
        if (EverythingListedIsStored()) {
            CisWaitFor("!", CisDeleteSecs);
            SendLine("DELETE ALL");
            cis.DeleteSent = true;
            ClearCapture();
            CisWaitFor("!", CisDeleteSecs);
        } else if (cis.TextWaiting || cis.BinaryWaiting) {
            ReportStatus("Mail left at CompuServe: not all of it was received");
        }
    }
    SetCisState(CisState::LogOff);
}
