#pragma once
// The session's status window: what the run was asked to do, messages sent and received, the
// last four status lines and a live view of what the service sends, with a Cancel button. The
// session engine updates it only through broadcasts (cmInitStatus .. cmCounters, with the data
// in the session globals); Cancel broadcasts cmCancelSession, which flags the abort.
#include "ui/Controls.h"
#include "ui/ListBox.h"
#include "ui/ScrollBar.h"
#include "ui/TerminalView.h"
#include "ui/Window.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The terminal view of the status window, in the list colours of the dialog (normal text,
// selected text).
class StatusTerminal : public TerminalView {
  public:
    StatusTerminal(const Rect& bounds, ScrollBar* horizontalBar, ScrollBar* verticalBar,
                   int bufferSize);
    std::string_view GetPalette() const override;
};

constexpr int StatusTerminalBuffer = 1024;
constexpr int StatusListLines = 4;

enum class StatusLineMode : uint8_t { Append, ReplaceProgress };

// What the window showed when it went: the counters and the status lines, oldest first.
struct StatusRecord {
    std::string sent;
    std::string total;
    std::string received;
    std::vector<std::string> lines;
};

class StatusDialog : public Dialog {
  public:
    // hostName: "CIS" or "MCI". Creating the dialog starts the session (SessionState 1).
    explicit StatusDialog(const std::string& hostName);
    ~StatusDialog() override;

    bool HandleEvent(Event& event) override;
    // A run ended by cancel (Esc, a right click, the close box) also flags the abort, so a step
    // that is waiting for the service ends now instead of after its time-out.
    void EndModal(uint16_t command) override;

    // Appends a status line (at most four are kept) or, for a run of progress lines, replaces
    // the previous progress line in place. No text (the copy could not be made) does nothing.
    void AddStatusLine(const std::optional<std::string>& text, StatusLineMode mode);

    InputLine* ActionField() const { return m_actionField; }
    InputLine* SentField() const { return m_sentField; }
    InputLine* TotalField() const { return m_totalField; }
    InputLine* ReceivedField() const { return m_receivedField; }
    ScrollBar* StatusBar() const { return m_statusBar; }
    ListBox* StatusList() const { return m_statusList; }
    StatusTerminal* TerminalPane() const { return m_terminal; }
    Button* CancelButton() const { return m_cancelButton; }
    bool TerminalReady() const { return m_terminalReady; }
    uint8_t TransferLineCount() const { return m_transferLineCount; }
    // The status lines shown, oldest first.
    std::vector<std::string> StatusLines() const;
    // Where the window leaves what it showed when it goes (nullptr: nowhere); the record must
    // outlive the window.
    void KeepRecordIn(StatusRecord* record) { m_record = record; }

  private:
    InputLine* AddField(const Rect& bounds, int length, const char* label, const Rect& labelBounds);
    void InitStatus();
    void ShowCounters();

    InputLine* m_actionField = nullptr;
    InputLine* m_sentField = nullptr;
    InputLine* m_totalField = nullptr;
    InputLine* m_receivedField = nullptr;
    ScrollBar* m_statusBar = nullptr;
    ListBox* m_statusList = nullptr;
    ScrollBar* m_terminalVBar = nullptr;
    ScrollBar* m_terminalHBar = nullptr;
    StatusTerminal* m_terminal = nullptr;
    Button* m_cancelButton = nullptr;
    bool m_terminalReady = false;
    uint8_t m_transferLineCount = 0;
    StatusRecord* m_record = nullptr;
};

// "Receive & Send E-Mail", "Send E-Mail only", "Receive E-Mail only" or the text for neither,
// from the SendMail and ReceiveMail flags of the session parameters.
std::string ActionText();

// The title of the status window for a host name.
std::string StatusTitle(const std::string& hostName);

// A copy of a status text, or none when the memory for it cannot be had.
std::optional<std::string> CopyStatusText(const std::string& text);

// Runs a dialog modally on the running application's desktop (see Application::ExecuteDialog);
// cmCancel when there is no application or the dialog could not be made.
uint16_t ExecuteDialog(std::unique_ptr<Dialog> dialog, std::vector<std::string>* data = nullptr);

// Builds the status window for the host name and runs it until the session or the user ends
// it; returns the command that ended the run. Without the memory for the window the
// out-of-memory report runs and cmCancel is returned. With a record, what the window last
// showed is left in it.
uint16_t RunStatusDialog(const std::string& hostName, StatusRecord* record = nullptr);

// The record as console lines: the counters as the window labels them, then the status lines
// under their label. Nothing when the window never showed its counters.
std::vector<std::string> ClosingLines(const StatusRecord& record);
