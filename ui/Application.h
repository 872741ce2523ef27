#pragma once
// The application: the root group over the whole screen, holding the desktop, the menu bar and
// the status line. Its event fetch reads keys and the mouse, runs the idle hook when nothing is
// waiting and then sleeps until there is activity, so an idle program costs no processor time.
//
// Usage: derive, override the Init* operations to shape the screen, construct, call Init(), then
// run dialogs with ExecuteDialog (or Run for an application with its own command loop).
//   - Tell the view that has the desktop's focus something (a broadcast without data):
//       Message(app.GetDesktop()->Current(), EventKind::Broadcast, command);
//   - Keep the screen alive from inside a long piece of idle work: fetch one event and hand it
//     to that view:
//       Event event; app.GetEvent(event);
//       if (event.what != EventKind::Nothing) app.GetDesktop()->Current()->HandleEvent(event);
//   - A GetEvent override calls Application::GetEvent first, then may use
//     TurnRightPressIntoEsc and act on commands such as cmHelp.
//   - Without a screen (Terminal().Draws() is false) nothing is drawn; status lines go to
//     Terminal().PlainLine.
#include "platform/terminal/Terminal.h"
#include "ui/Desktop.h"
#include "ui/Group.h"
#include "ui/StatusLine.h"
#include "ui/Window.h"

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

class Application : public Group {
  public:
    Application();
    // Gives the screen back as the program found it.
    ~Application() override;

    // The virtual operations an application may replace, in this order.
    void GetEvent(Event& event) override;
    std::string_view GetPalette() const override;
    bool HandleEvent(Event& event) override;
    // Work done whenever no event is waiting: keeps the status line in step with the help
    // context and announces changes of the enabled commands. Overrides call this first, then do
    // their own.
    virtual void Idle();
    virtual std::unique_ptr<Desktop> InitDesktop(const Rect& bounds);
    virtual std::unique_ptr<MenuBar> InitMenuBar(const Rect& bounds);
    virtual std::unique_ptr<StatusLine> InitStatusLine(const Rect& bounds);
    // Told when a view could not be created for lack of memory.
    virtual void OutOfMemory() {}

    // Takes over the screen and creates the desktop, menu bar and status line.
    void Init();

    void PutEvent(const Event& event) override;

    Desktop* GetDesktop() const { return m_desktop; }
    StatusLine* GetStatusLine() const { return m_statusLine; }
    MenuBar* GetMenuBar() const { return m_menuBar; }

    // The screen mode of the terminal, which picks the application palette.
    ScreenMode Mode() const;

    // Whether a view can be used: nullptr (no memory) reports OutOfMemory; a view that is not
    // Valid(cmValid) is refused.
    bool ValidView(View* view);

    // Runs a dialog modally on the desktop: checks it with ValidView (cmCancel when refused),
    // fills it from data when given, reads the data back unless the run ended with cmCancel,
    // disposes of it and returns the command that ended the run.
    uint16_t ExecuteDialog(std::unique_ptr<Dialog> dialog,
                           std::vector<std::string>* data = nullptr);

    // Commands can be switched off; controls bound to a disabled command are disabled. The
    // change is announced (cmCommandSetChanged) at the next idle moment.
    void EnableCommand(uint16_t command);
    void DisableCommand(uint16_t command);
    bool CommandEnabled(uint16_t command) const;

    // Runs the application's own loop until cmQuit.
    uint16_t Run();

    // Forgets what the screen shows, so that everything is drawn again (after a palette change).
    void Redraw();
    // Draws what changed and shows it; nothing when the terminal does not draw.
    void Render();
    void Invalidate() { m_dirty = true; }

    // The event fetch draws at most this often; a burst of changes costs one drawing.
    static constexpr uint64_t RenderIntervalMs = 20;

  protected:
    // A press of the right button is waited out until it is released and becomes the Esc key.
    // Returns whether the event was such a press.
    bool TurnRightPressIntoEsc(Event& event);

  private:
    bool ReadInput(Event& event);
    void RenderSoon();
    // The terminal changed size since the last drawing: everything is drawn again.
    bool Resized() const;
    // Follows a new screen size: the application spans it, and the desktop, menu bar and status
    // line keep their places against its edges.
    void FitScreen(int width, int height);
    void WaitIdle();

    Desktop* m_desktop = nullptr;
    StatusLine* m_statusLine = nullptr;
    MenuBar* m_menuBar = nullptr;
    std::deque<Event> m_pending;
    std::set<uint16_t> m_disabledCommands;
    bool m_commandSetChanged = false;
    CellGrid m_screen; // drawn
    CellGrid m_shown;  // on the terminal
    bool m_dirty = true;
    bool m_showAll = true;
    uint64_t m_lastRenderMs = 0;
    bool m_rendered = false; // m_lastRenderMs is set
};

// The application object while one exists.
Application* TheApplication();

// Asks the application (if any) to draw again at the next opportunity.
void RequestRedraw();
