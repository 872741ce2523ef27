#pragma once
// How the engine reaches the status dialog: broadcasts with no data to the desktop's focused
// view, the data in the session globals; and one event pumped per pass of a wait so that the
// dialog stays live while a step runs.
#include <cstdint>
#include <string>

// Sends a broadcast with no data to the focused view of the application's desktop. Nothing
// when there is no application, desktop or focused view.
void BroadcastToDialog(uint16_t command);

// Fetches one event through the application's event fetch (which runs the idle hook when none
// is waiting) and delivers it to the desktop's focused view. Returns whether there was one.
bool PumpEvent();
// Pumps one event; sets Aborted when the carrier is lost or Esc is read from the keyboard. Other
// keys read here are discarded.
void PollAbort();

// Logs "++ " + text, hands the text to the dialog as a status line. Empty text does nothing.
void ReportStatus(const std::string& text);
// Hands the text to the dialog as a transfer progress line (not logged). Empty does nothing.
void ShowTransferStatus(const std::string& text);
// Shows a received character in the terminal view when it is 10, 13 or 30..255. An echo of the
// session password is shown as asterisks: characters that may begin it are held back until they
// turn out to be the password or not.
void ShowTerminalChar(uint8_t c);
// Tells the dialog that SentCount or ReceivedCount changed.
void RefreshCounters();
// Ends the dialog's modal run (the session is over).
void CloseStatusDialog();
