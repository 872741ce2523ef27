#include "app/GatewayApp.h"

#include "app/SessionHelp.h"
#include "session/Engine.h"
#include "ui/MessageBox.h"
#include "ui/Palette.h"

#include <atomic>
#include <vector>

#include "platform/clock/Activity.h"
#include "platform/state/StateReset.h"

namespace {

// Written from signal handlers: a lock-free flag only.
std::atomic<bool> g_cancelRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

} // namespace

GatewayApp::GatewayApp() = default;

GatewayApp::~GatewayApp() = default;

void GatewayApp::GetEvent(Event& event) {
    if (g_cancelRequested.exchange(false)) {
        // As Esc both ways: read by a waiting step it flags the abort, so the wait ends now;
        // handed to the window it ends the run with cancel.
        Session().Aborted = true;
        Session().Cancelled = true;
        event = Event::Key(KeyEsc);
        return;
    }
    Application::GetEvent(event);
    if (TurnRightPressIntoEsc(event)) {
        return;
    }
    if (event.what == EventKind::Command && event.command == cmHelp) {
        ShowHelp(GetHelpCtx());
        event.Clear(this);
    }
}

std::string_view GatewayApp::GetPalette() const {
    return Application::GetPalette();
}

bool GatewayApp::HandleEvent(Event& event) {
    return Application::HandleEvent(event);
}

void GatewayApp::Idle() {
    Application::Idle();
    SessionStep();
}

std::unique_ptr<Desktop> GatewayApp::InitDesktop(const Rect&) {
    const Point size = Size();
    return std::make_unique<Desktop>(Rect(0, 0, size.x, size.y - 1), DesktopBackground::None);
}

std::unique_ptr<MenuBar> GatewayApp::InitMenuBar(const Rect& bounds) {
    auto bar = std::make_unique<MenuBar>(bounds);
    bar->Hide();
    return bar;
}

std::unique_ptr<StatusLine> GatewayApp::InitStatusLine(const Rect& bounds) {
    StatusDef help{0, LastHelpContext, {{HelpKeyText, KeyF1, cmHelp}}};
    auto line = std::make_unique<StatusLine>(bounds, std::vector<StatusDef>{help});
    // Hidden until help is first shown; it still sees every key, so F1 works from the start.
    line->Hide();
    return line;
}

void GatewayApp::OutOfMemory() {
    MessageBox("No More Memory!", MessageKind::Error, MessageOK);
}

void InstallStoredPalette(Application& app, const std::string& stored) {
    if (stored.empty()) {
        return;
    }
    InstallAppPalette(app.Mode(), stored);
    app.Redraw();
}

void RequestCancelFromOutside() {
    g_cancelRequested.store(true);
    SignalActivity();
}

bool CancelRequested() {
    return g_cancelRequested.load();
}

void ForgetCancelRequest() {
    g_cancelRequested.store(false);
}

namespace {
const StateReset g_cancelReset(CORVID_THIS_LIBRARY, "cancel request", &ForgetCancelRequest);
} // namespace
