#include "session/DialogLink.h"

#include "hostinfo/HostInfo.h"
#include "platform/clock/Activity.h"
#include "platform/terminal/Terminal.h"
#include "session/Engine.h"
#include "session/LogFile.h"
#include "session/Primitives.h"
#include "ui/Application.h"
#include "util/Strings.h"

namespace {

constexpr std::size_t StatusTextCapacity = 255;

View* FocusedView() {
    Application* app = TheApplication();
    if (app == nullptr || app->GetDesktop() == nullptr) {
        return nullptr;
    }
    return app->GetDesktop()->Current();
}

// Input read while looking for Esc belongs to the toolkit: it goes back to the queue, so F1,
// Tab or Enter on Cancel typed during a wait are not lost.
void ReturnInput(const TerminalInput& input) {
    Application* app = TheApplication();
    if (app == nullptr) {
        return;
    }
    if (input.kind == InputKind::Key) {
        app->PutEvent(Event::Key(input.keyCode));
        return;
    }
    Event event;
    event.what = input.kind == InputKind::MouseDown ? EventKind::MouseDown : EventKind::MouseUp;
    event.buttons = input.buttons;
    event.where = {input.x, input.y};
    app->PutEvent(event);
}

void SetStatusText(const std::string& text) {
    Session().StatusText =
        text.size() > StatusTextCapacity ? text.substr(0, StatusTextCapacity) : text;
}

void ShowOne(uint8_t c) {
    Session().TerminalChar = c;
    BroadcastToDialog(cmTerminalChar);
}

bool SameEchoed(char received, char secret) {
    return UpperChar(received) == UpperChar(static_cast<char>(secret & 127));
}

// Whether the held characters are the start of the password.
bool BeginsSecret(const std::string& held, const std::string& secret) {
    if (held.size() > secret.size()) {
        return false;
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (!SameEchoed(held[i], secret[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

void BroadcastToDialog(uint16_t command) {
    if (View* dialog = FocusedView()) {
        Message(dialog, EventKind::Broadcast, command, nullptr);
    }
}

bool PumpEvent() {
    Application* app = TheApplication();
    if (app == nullptr) {
        return false;
    }
    // Characters already in the receive buffer are activity: the fetch must not sleep over them.
    CommPort* port = Session().Port;
    if (port != nullptr && port->InputReady()) {
        SignalActivity();
    }
    Event event;
    app->GetEvent(event);
    if (event.what == EventKind::Nothing) {
        return false;
    }
    if (View* dialog = FocusedView()) {
        dialog->HandleEvent(event);
    }
    return true;
}

void PollAbort() {
    PumpEvent();
    SessionGlobals& session = Session();
    if (!CarrierUp()) {
        session.Aborted = true;
    }
    TerminalInput input;
    if (!Terminal().PollInput(input)) {
        return;
    }
    if (input.kind == InputKind::Key && input.keyCode == KeyEsc) {
        session.Aborted = true;
        session.Cancelled = true;
        return;
    }
    ReturnInput(input);
}

void ReportStatus(const std::string& text) {
    if (text.empty()) {
        return;
    }
    LogLine("++ " + text);
    SetStatusText(text);
    BroadcastToDialog(cmStatusLine);
}

void ShowTransferStatus(const std::string& text) {
    if (text.empty()) {
        return;
    }
    SetStatusText(text);
    BroadcastToDialog(cmTransferLine);
}

void ShowTerminalChar(uint8_t c) {
    if (c != 10 && c != 13 && c < 30) {
        return;
    }
    const std::string& secret = Parameters().HostInfo.Password;
    if (secret.empty()) {
        ShowOne(c);
        return;
    }
    // The service may echo the password as it is typed; the view shows asterisks instead.
    std::string& held = Session().HeldEcho;
    held.push_back(static_cast<char>(c));
    while (!held.empty() && !BeginsSecret(held, secret)) {
        ShowOne(static_cast<uint8_t>(held.front()));
        held.erase(0, 1);
    }
    if (held.size() == secret.size()) {
        held.clear();
        for (std::size_t i = 0; i < secret.size(); ++i) {
            ShowOne('*');
        }
    }
}

void RefreshCounters() {
    BroadcastToDialog(cmCounters);
}

void CloseStatusDialog() {
    BroadcastToDialog(cmEndSession);
}
