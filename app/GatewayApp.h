#pragma once
// The application shell of a session: a desktop over all of the screen but its last row that
// draws no background, a hidden menu bar, a hidden status line whose only key is F1 (help), the
// right mouse button acting as Esc, and the session engine stepped from the idle hook.
#include "ui/Application.h"

#include <memory>
#include <string>

class GatewayApp : public Application {
  public:
    GatewayApp();
    ~GatewayApp() override;

    void GetEvent(Event& event) override;
    std::string_view GetPalette() const override;
    bool HandleEvent(Event& event) override;
    // The toolkit's idle work, then one session step.
    void Idle() override;
    std::unique_ptr<Desktop> InitDesktop(const Rect& bounds) override;
    std::unique_ptr<MenuBar> InitMenuBar(const Rect& bounds) override;
    std::unique_ptr<StatusLine> InitStatusLine(const Rect& bounds) override;
    // "No More Memory!"
    void OutOfMemory() override;
};

// The status line's one key.
constexpr const char* HelpKeyText = "F1 - Help";
constexpr uint16_t LastHelpContext = 9999;

// Copies the stored palette of the session parameters over the palette of the current screen
// mode and has everything drawn again with it. An empty stored palette changes nothing.
void InstallStoredPalette(Application& app, const std::string& stored);

// Asks the running session to end as Esc would: the next event fetched by the application is the
// Esc key, and the abort is flagged so that a waiting step ends at once. Safe to call from a
// signal handler (a terminal's interrupt or hang-up, a kill).
void RequestCancelFromOutside();
// Whether such a request is waiting (tests), and forgetting it.
bool CancelRequested();
void ForgetCancelRequest();
