#pragma once
// The frame around one B-protocol transfer of the CompuServe script: it announces the transfer,
// answers the service's question for a file name when receiving, watches the line for the
// service to start the protocol, routes Cancel, Esc and loss of carrier into it, runs the line
// at 8 data bits for the transfer, and shows the progress as one status line with a 40-cell bar.
#include <cstddef>
#include <cstdint>
#include <string>

class TransferProtocol;

enum class TransferDirection { Send, Receive };

// The service must start the protocol within this many seconds of the call.
constexpr uint16_t TransferStartSecs = 10;
// After a transfer, how long the frame reads on for the service's next prompt.
constexpr uint16_t TransferPromptSecs = 10;
// Cells of the progress bar.
constexpr std::size_t ProgressBarCells = 40;
// A download the service never ends must not fill the disk: one that grows past this many bytes
// (the setting, bytes or with K, M or G, or the default) is given up and counts as not completed.
inline constexpr char CisDownloadLimitVariable[] = "CORVID_CIS_MAX_DOWNLOAD";
constexpr int64_t CisDefaultDownloadLimit = 10LL * 1024 * 1024;

// Runs one transfer the service starts. Receiving, the text is sent first as the answer to the
// service's question for the file name on this computer. Sending, offeredFile is the only file
// the service may ask for (a request for any other is refused). True as soon as the protocol
// carried out one transfer request, whatever its outcome; false when the protocol object could
// not be made or the service did not start a transfer within TransferStartSecs. What the
// service prints before it starts the protocol (or instead of starting it) goes into the
// capture, as the script's own waits would put it there.
//
// After a transfer the frame reads on for up to TransferPromptSecs until "MAIL!", "SEND!",
// "COMPUTER:" or "ID):" is in the capture; the capture then holds what arrived after the
// transfer (what came before it is dropped: a prompt that answered an earlier command), so the
// script can match a prompt that arrived during that wait and no stale one.
bool RunTransfer(const std::string& text, TransferDirection direction,
                 const std::string& offeredFile = {});
// Whether the transfer the last RunTransfer carried out completed (its CommStatus was 0); false
// when it carried none out.
bool LastTransferCompleted();

// For a session line of fewer than 8 data bits: 8 data bits, no parity (stop bits and speed
// unchanged). RestoreLineBits puts the session's data bits and parity back. With 8 data bits in
// the session parameters both leave the line alone.
void LineTo8Bits();
void RestoreLineBits();

// The protocol's status hook: the fraction of the file moved (0 while its size is unknown), and
// 100 % once more when the session ends.
void TransferProgressHook(TransferProtocol& protocol, bool starting, bool ending);
// "Transfer Status : " + percent + " " + 175 + bar + 174 (code page 437), for fraction 0..1
// (above 1 counts as 1).
std::string TransferProgressLine(double fraction);
// Shows TransferProgressLine as the dialog's transfer line.
void ShowTransferProgress(double fraction);
