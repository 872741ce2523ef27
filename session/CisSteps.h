#pragma once
// What the CompuServe script's files share: the sending and receiving states, and the waits they
// build on. Only the script includes this.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "session/CisSession.h"

// The script sets SessionState itself; PreviousState is left alone.
void SetCisState(CisState state);

// State 9: every outgoing message, then state 10 (or 12 when CISTEMP.MSG cannot be written).
void SendOutgoing();
// State 11: the downloads, DELETE ALL when everything listed is stored, then state 12.
void DownloadAndDelete();

// Takes one waiting character into the capture; when none was waiting, sleeps until something
// happens (a few milliseconds at most), so a polling loop costs no processor time. Counts what it
// takes against the text allowed before the next prompt (BeginPromptWait): a service that sends
// more has flooded the line, which is reported and ends the session as a cancel would.
void ReceivePass();
// Reports the status line and ends the session as a cancel would: every wait ends at once, the
// log-off types OFF and hangs up without waiting for the service.
void GiveUpOnService(const char* status);
// Starts a new count of the text allowed before the service's next prompt.
void BeginPromptWait();
// Waits up to the given seconds for any of the texts in the capture, as WaitFor does; the index
// of the first one found (in the order given), or -1 after the time-out, an abort or a lost
// carrier. Texts already in the capture are found at once. Each wait begins a new count.
int WaitForAny(std::initializer_list<const char*> texts, uint16_t seconds);
// WaitForAny for one text: whether it came.
bool CisWaitFor(const char* text, uint16_t seconds);

// A transfer through the installed procedures.
bool CisTransfer(const std::string& text, TransferDirection direction,
                 const std::string& offeredFile = {});
bool CisTransferCompleted();
