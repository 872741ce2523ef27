/*
 * Builds and drives the session's status window. The constructor lays out the counter fields, a
 * four-line status list, a terminal pane and a Cancel button, and sets the engine's state to
 * start. HandleEvent turns the engine's broadcasts into updates, reading each broadcast's data
 * from the Session() globals. AddStatusLine keeps the list to four lines and lets each run of
 * progress lines share one slot. When the window is destroyed, it copies its counters and lines
 * into a StatusRecord if one was given; ClosingLines turns that record into console lines once the
 * window is gone.
 */
#include "app/StatusDialog.h"

#include "hostinfo/HostInfo.h"
#include "platform/terminal/Terminal.h"
#include "session/Engine.h"
#include "ui/Application.h"
#include "ui/Palette.h"

#include <algorithm>
#include <new>
#include <string>

namespace {

// The Action field holds 30 characters; each counter holds 4 digits.
constexpr int ActionLength = 30;
constexpr int CounterLength = 4;

// The list colours of the dialog palette: normal text and selected text.
constexpr char StatusTerminalPalette[] = {static_cast<char>(DialogListNormal),
                                          static_cast<char>(DialogListSelected)};

} // namespace

StatusTerminal::StatusTerminal(const Rect& bounds, ScrollBar* horizontalBar, ScrollBar* verticalBar,
                               int bufferSize)
    : TerminalView(bounds, horizontalBar, verticalBar, bufferSize) {}

std::string_view StatusTerminal::GetPalette() const {
    return {StatusTerminalPalette, sizeof StatusTerminalPalette};
}

std::string ActionText() {
    const SessionParameters& parameters = Parameters();
    if (parameters.SendMail && parameters.ReceiveMail) {
        return "Receive & Send E-Mail";
    }
    if (parameters.SendMail) {
        return "Send E-Mail only";
    }
    if (parameters.ReceiveMail) {
        return "Receive E-Mail only";
    }
    return "I'd like to buy a vowel?";
}

std::string StatusTitle(const std::string& hostName) {
    return "CORVID - Telvane Gateway for " + hostName;
}

std::optional<std::string> CopyStatusText(const std::string& text) {
    try {
        return std::optional<std::string>(text);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

StatusDialog::StatusDialog(const std::string& hostName)
    : Dialog(Rect(0, 0, 80, 24), StatusTitle(hostName)) {
    SetFlags(static_cast<uint8_t>(WindowFlag::Close));
    // The session starts at the first idle moment after the window runs.
    Session().SessionState = StateStart;

    // Each AddField pairs a disabled input line with a label on the same row. The total field sits
    // to the right of the sent field on row 3, after its "of" label.
    m_actionField = AddField(Rect(19, 2, 51, 3), ActionLength, "Action", Rect(2, 2, 9, 3));
    m_sentField = AddField(Rect(19, 3, 25, 4), CounterLength, "Messages Sent", Rect(2, 3, 16, 4));
    m_totalField = AddField(Rect(29, 3, 35, 4), CounterLength, "of", Rect(25, 3, 28, 4));
    m_receivedField =
        AddField(Rect(19, 4, 25, 5), CounterLength, "Messages Rcvd.", Rect(2, 4, 17, 5));

    m_statusBar = Add(std::make_unique<ScrollBar>(Rect(77, 7, 78, 11)));
    m_statusList = Add(std::make_unique<ListBox>(Rect(3, 7, 77, 11), m_statusBar));
    m_statusList->NewList(std::make_unique<TextCollection>(StatusListLines, 1));
    // Disabled: the list only shows lines and cannot be used directly.
    m_statusList->SetState(ViewState::Disabled, true);
    Insert(std::make_unique<Label>(Rect(2, 6, 9, 7), "Status", m_statusList));

    m_terminalVBar = Add(std::make_unique<ScrollBar>(Rect(77, 12, 78, 20)));
    m_terminalHBar = Add(std::make_unique<ScrollBar>(Rect(3, 20, 77, 21)));
    m_terminal = Add(std::make_unique<StatusTerminal>(Rect(3, 12, 77, 20), m_terminalHBar,
                                                      m_terminalVBar, StatusTerminalBuffer));
    m_terminal->SetState(ViewState::Disabled, true);
    // HandleEvent writes terminal characters only once this flag is set.
    m_terminalReady = true;
    Insert(std::make_unique<Label>(Rect(2, 11, 16, 12), "Terminal View", m_terminal));

    m_cancelButton = Add(std::make_unique<Button>(Rect(35, 21, 45, 23), "Cancel", cmCancelSession,
                                                  ButtonFlag::Broadcast));
    SelectNext(SelectDirection::Forward);
}

// Runs when the dialog's owner destroys it, including the case where ExecuteDialog finds no
// application. In that case the fields are still empty, so the record's sent stays empty.
StatusDialog::~StatusDialog() {
    if (m_record != nullptr) {
        m_record->sent = m_sentField->Text();
        m_record->total = m_totalField->Text();
        m_record->received = m_receivedField->Text();
        m_record->lines = StatusLines();
    }
}

InputLine* StatusDialog::AddField(const Rect& bounds, int length, const char* label,
                                  const Rect& labelBounds) {
    auto* field = Add(std::make_unique<InputLine>(bounds, length));
    field->SetState(ViewState::Disabled, true);
    Insert(std::make_unique<Label>(labelBounds, label, field));
    return field;
}

void StatusDialog::EndModal(uint16_t command) {
    // Only cmCancel flags the abort; the cmOK that cmEndSession produces ends the run without it.
    // The flags are set before the base class ends the run.
    if (command == cmCancel) {
        Session().Aborted = true;
        Session().Cancelled = true;
    }
    Dialog::EndModal(command);
}

bool StatusDialog::HandleEvent(Event& event) {
    // The dialog first: Esc becomes cmCancel, and cmOK or cmCancel end the run.
    Dialog::HandleEvent(event);
    // A non-broadcast event counts as handled only if the base dialog cleared it.
    if (event.what != EventKind::Broadcast) {
        return event.what == EventKind::Nothing;
    }
    SessionGlobals& session = Session();
    switch (event.command) {
    case cmInitStatus:
        InitStatus();
        break;
    case cmStatusLine:
        // If the copy fails, the line is left out of the list, but the plain-line output still
        // receives it.
        AddStatusLine(CopyStatusText(session.StatusText), StatusLineMode::Append);
        // A reader without a screen (a pipe, cron) gets each status line as a plain line.
        Terminal().PlainLine(session.StatusText);
        break;
    case cmTransferLine:
        AddStatusLine(CopyStatusText(session.StatusText), StatusLineMode::ReplaceProgress);
        Terminal().PlainLine(session.StatusText);
        break;
    case cmTerminalChar:
        if (m_terminalReady) {
            // The engine passes one character per broadcast; it is narrowed to a char and written
            // as a one-byte view.
            const char character = static_cast<char>(session.TerminalChar);
            m_terminal->Write(std::string_view(&character, 1));
        }
        break;
    case cmEndSession:
        EndModal(cmOK);
        break;
    case cmCounters:
        ShowCounters();
        break;
    // Only the abort is flagged here; the window stays open until the engine answers with
    // cmEndSession.
    case cmCancelSession:
        session.Aborted = true;
        session.Cancelled = true;
        break;
    default:
        // Broadcasts meant for nobody else stop here.
        break;
    }
    // Every broadcast is cleared here, whether or not it was recognised.
    event.Clear(this);
    return true;
}

void StatusDialog::InitStatus() {
    const SessionGlobals& session = Session();
    m_actionField->SetText(ActionText());
    m_sentField->SetText("0");
    // Without an outgoing folder, the total shows 0.
    const uint16_t total = session.OutFolder != nullptr ? session.OutFolder->Count : 0;
    m_totalField->SetText(std::to_string(total));
    m_receivedField->SetText(std::to_string(session.ReceivedCount));
    m_statusList->Select();
}

void StatusDialog::ShowCounters() {
    const SessionGlobals& session = Session();
    m_sentField->SetText(std::to_string(session.SentCount));
    m_receivedField->SetText(std::to_string(session.ReceivedCount));
}

void StatusDialog::AddStatusLine(const std::optional<std::string>& text, StatusLineMode mode) {
    if (!text) {
        return;
    }
    // An append resets the count to 0. The first progress line brings it to 1 and is added
    // normally. A second one brings it to 2, takes the first one's place and drops the count back
    // to 1, so a run of progress lines shares one slot.
    if (mode == StatusLineMode::ReplaceProgress) {
        ++m_transferLineCount;
    } else {
        m_transferLineCount = 0;
    }
    TextCollection* lines = m_statusList->List();
    if (m_transferLineCount > 1) {
        // A progress line follows a progress line: it takes the previous one's place.
        if (lines->Count() > 0) {
            lines->AtFree(lines->Count() - 1);
        }
        --m_transferLineCount;
    } else if (lines->Count() == StatusListLines) {
        lines->AtFree(0);
    }
    // A line the list has no room for is skipped, as a copy without memory is.
    lines->Insert(*text);
    m_statusList->SetRange(lines->Count());
    m_statusList->FocusItem(lines->Count() - 1);
    m_statusList->DrawView();
    m_statusList->Select();
    // The list covers rows 7 to 11, four rows, which holds all StatusListLines, so its scroll bar
    // is hidden after each line.
    m_statusBar->Hide();
}

std::vector<std::string> StatusDialog::StatusLines() const {
    std::vector<std::string> shown;
    const TextCollection* lines = m_statusList->List();
    for (int i = 0; i < lines->Count(); ++i) {
        shown.push_back(lines->At(i));
    }
    return shown;
}

uint16_t ExecuteDialog(std::unique_ptr<Dialog> dialog, std::vector<std::string>* data) {
    Application* app = TheApplication();
    if (app == nullptr) {
        // The dialog is destroyed on this return, so any record still receives its fields.
        return cmCancel;
    }
    return app->ExecuteDialog(std::move(dialog), data);
}

uint16_t RunStatusDialog(const std::string& hostName, StatusRecord* record) {
    std::unique_ptr<StatusDialog> dialog;
    try {
        dialog = std::make_unique<StatusDialog>(hostName);
        // If make_unique throws, KeepRecordIn is never reached and a null dialog goes to
        // ExecuteDialog.
        dialog->KeepRecordIn(record);
    } catch (const std::bad_alloc&) {
        // ExecuteDialog reports the missing window as out of memory.
        dialog.reset();
    }
    return ExecuteDialog(std::move(dialog), nullptr);
}

std::vector<std::string> ClosingLines(const StatusRecord& record) {
    std::vector<std::string> lines;
    // An empty sent means InitStatus never set the counters, because it always writes "0" there.
    if (record.sent.empty()) {
        return lines;
    }
    // The labels and columns of the window's own counter rows.
    std::string sent = "Messages Sent    " + record.sent;
    // The row is padded to 23 columns so "of" lines up. With sent "12", the row is 19 characters,
    // padded to 23, then "of  5" follows.
    sent.resize(std::max<std::size_t>(sent.size(), 23), ' ');
    lines.push_back(sent + "of  " + record.total);
    lines.push_back("Messages Rcvd.   " + record.received);
    if (!record.lines.empty()) {
        lines.push_back("Status");
    }
    for (const std::string& line : record.lines) {
        // Each status line is indented one space under its label.
        lines.push_back(" " + line);
    }
    return lines;
}
