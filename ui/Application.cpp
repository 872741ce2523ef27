/*
 * Owns the whole terminal as the root group. The constructor registers the object as the global
 * application, and Init starts the terminal and adds the desktop, status line and menu bar built
 * by the Init* factories. GetEvent serves queued events before terminal input; when neither has
 * one, it runs Idle and sleeps until there is activity, and it lets the status line turn keys and
 * clicks on it into commands. Views draw into m_screen, and Render sends only the cells that
 * differ from m_shown, at most once per RenderIntervalMs when reached through RenderSoon. Disabled
 * commands are kept in a set and announced by one broadcast at the next idle pass.
 */
#include "ui/Application.h"

#include "platform/clock/Activity.h"
#include "platform/clock/Clock.h"
#include "platform/terminal/Terminal.h"
#include "ui/Palette.h"

namespace {
// The application while it lives: its own constructor and destructor set and clear it, so it
// has no reset of its own.
Application* g_application = nullptr;
} // namespace

Application* TheApplication() {
    return g_application;
}

// Does nothing while no application exists, so views may ask for a redraw before construction or
// after destruction.
void RequestRedraw() {
    if (g_application != nullptr) {
        g_application->Invalidate();
    }
}

// These bounds come from the terminal before it is started; Init sets them again after Start.
Application::Application() : Group(Rect(0, 0, Terminal().Width(), Terminal().Height())) {
    g_application = this;
}

Application::~Application() {
    // The terminal is stopped first. The global is cleared only if it still points at this object,
    // so a newer application that already registered itself keeps its place.
    Terminal().Stop();
    if (g_application == this) {
        g_application = nullptr;
    }
}

void Application::Init() {
    TerminalBackend& terminal = Terminal();
    terminal.Start();
    SetBounds(Rect(0, 0, terminal.Width(), terminal.Height()));
    Rect whole = Extent();
    // The desktop takes every row but the first and the last. On an 80x25 terminal it is
    // (0,1)-(80,24), the status line is (0,24)-(80,25) and the menu bar is (0,0)-(80,1).
    m_desktop = Add(InitDesktop(Rect(0, 1, whole.b.x, whole.b.y - 1)));
    m_statusLine = Add(InitStatusLine(Rect(0, whole.b.y - 1, whole.b.x, whole.b.y)));
    m_menuBar = Add(InitMenuBar(Rect(0, 0, whole.b.x, 1)));
    // The focus goes to the desktop only when there is one; ExecuteDialog refuses to run without a
    // desktop.
    if (m_desktop != nullptr) {
        SetCurrent(m_desktop);
    }
    // Makes the first render send every cell, not only the changed ones.
    Redraw();
}

std::unique_ptr<Desktop> Application::InitDesktop(const Rect& bounds) {
    return std::make_unique<Desktop>(bounds);
}

std::unique_ptr<MenuBar> Application::InitMenuBar(const Rect& bounds) {
    return std::make_unique<MenuBar>(bounds);
}

std::unique_ptr<StatusLine> Application::InitStatusLine(const Rect& bounds) {
    // Starts with no status definitions; an override supplies its own.
    return std::make_unique<StatusLine>(bounds, std::vector<StatusDef>{});
}

ScreenMode Application::Mode() const {
    return Terminal().Mode();
}

std::string_view Application::GetPalette() const {
    const AppPaletteBytes& palette = AppPalette(Mode());
    // Views the palette bytes as characters without copying them, so the view stays good only
    // while the palette returned by AppPalette does.
    return {reinterpret_cast<const char*>(palette.data()), palette.size()};
}

bool Application::HandleEvent(Event& event) {
    // Child views see the event first; cmQuit is acted on only when none of them took it.
    if (Group::HandleEvent(event)) {
        return true;
    }
    if (event.what == EventKind::Command && event.command == cmQuit) {
        EndModal(cmQuit);
        return Handled(event, this);
    }
    return false;
}

void Application::Idle() {
    if (m_statusLine != nullptr) {
        m_statusLine->Update(GetHelpCtx());
    }
    // Any number of Enable/Disable calls since the last idle pass lead to a single broadcast.
    if (m_commandSetChanged) {
        m_commandSetChanged = false;
        Message(this, EventKind::Broadcast, cmCommandSetChanged);
    }
}

void Application::EnableCommand(uint16_t command) {
    // erase reports how many entries went, so enabling a command that is already enabled changes
    // nothing and raises no flag; insert's second member does the same for DisableCommand.
    if (m_disabledCommands.erase(command) != 0) {
        m_commandSetChanged = true;
    }
}

void Application::DisableCommand(uint16_t command) {
    if (m_disabledCommands.insert(command).second) {
        m_commandSetChanged = true;
    }
}

bool Application::CommandEnabled(uint16_t command) const {
    // A command is enabled exactly when it is absent from the set, so every command starts
    // enabled.
    return m_disabledCommands.count(command) == 0;
}

void Application::PutEvent(const Event& event) {
    // Queued events are served by GetEvent before any terminal input, oldest first.
    m_pending.push_back(event);
}

bool Application::ReadInput(Event& event) {
    TerminalInput input;
    if (!Terminal().PollInput(input)) {
        return false;
    }
    // Cleared first, so an input kind the switch does not list yields a default-constructed event.
    event = Event{};
    switch (input.kind) {
    case InputKind::Key:
        event = Event::Key(input.keyCode);
        break;
    case InputKind::MouseDown:
    case InputKind::MouseUp:
        event.what = input.kind == InputKind::MouseDown ? EventKind::MouseDown : EventKind::MouseUp;
        event.buttons = input.buttons;
        event.where = {input.x, input.y};
        break;
    }
    return true;
}

void Application::GetEvent(Event& event) {
    event = Event{};
    // Draws before every fetch, so the effect of the last event shows before the program may
    // sleep.
    RenderSoon();
    if (!m_pending.empty()) {
        event = m_pending.front();
        m_pending.pop_front();
    } else if (!ReadInput(event)) {
        // Idle or an override may queue events with PutEvent. The fetch blocks in WaitIdle only
        // when the queue is still empty, and the caller gets an empty event this time in either
        // case.
        Idle();
        RenderSoon();
        if (m_pending.empty()) {
            WaitIdle();
        }
        return;
    }
    // The status line turns its keys into commands even while it is hidden.
    if (m_statusLine != nullptr &&
        (event.what == EventKind::KeyDown ||
         (event.what == EventKind::MouseDown && m_statusLine->ContainsMouse(event)))) {
        // The event is passed by reference, so the caller receives whatever the status line left
        // in it.
        m_statusLine->HandleEvent(event);
    }
}

void Application::WaitIdle() {
    WaitForActivity();
}

bool Application::TurnRightPressIntoEsc(Event& event) {
    // Only a press that includes the right button is handled here.
    if (event.what != EventKind::MouseDown || (event.buttons & MouseRight) == 0) {
        return false;
    }
    // Polls until any release arrives and sleeps between empty polls; every other input during the
    // press is dropped.
    for (;;) {
        TerminalInput input;
        if (Terminal().PollInput(input)) {
            // Some terminals do not say which button went up; any release ends the press.
            if (input.kind == InputKind::MouseUp) {
                break;
            }
            continue;
        }
        WaitIdle();
    }
    event = Event::Key(KeyEsc);
    return true;
}

bool Application::ValidView(View* view) {
    if (view == nullptr) {
        // A null view is taken as a failed allocation.
        OutOfMemory();
        return false;
    }
    return view->Valid(cmValid);
}

uint16_t Application::ExecuteDialog(std::unique_ptr<Dialog> dialog,
                                    std::vector<std::string>* data) {
    // A refused dialog and a missing desktop both give cmCancel, and the dialog is destroyed when
    // the unique_ptr leaves scope.
    if (!ValidView(dialog.get()) || m_desktop == nullptr) {
        return cmCancel;
    }
    if (data != nullptr) {
        dialog->SetData(*data);
    }
    // ExecView takes the view by reference and may leave it empty, so data is read back only when
    // running still holds an object.
    std::unique_ptr<View> running = std::move(dialog);
    uint16_t command = m_desktop->ExecView(running);
    if (data != nullptr && command != cmCancel && running) {
        *data = static_cast<Dialog*>(running.get())->GetData();
    }
    return command;
}

uint16_t Application::Run() {
    // Modal is set only for the duration of Execute.
    SetState(ViewState::Modal, true);
    uint16_t command = Execute();
    SetState(ViewState::Modal, false);
    return command;
}

void Application::Redraw() {
    // m_showAll forces every cell out on the next render, and m_dirty makes that render happen.
    m_showAll = true;
    m_dirty = true;
}

bool Application::Resized() const {
    const TerminalBackend& terminal = Terminal();
    // Compared with m_screen, which Render resizes after a change, so this stays true until the
    // next render.
    return terminal.Width() != m_screen.Width() || terminal.Height() != m_screen.Height();
}

void Application::FitScreen(int width, int height) {
    const Rect old = Extent();
    // Growing from 25 to 30 rows gives 5; shrinking gives a negative step.
    const int grownBy = height - old.b.y;
    for (View* view : {static_cast<View*>(m_desktop), static_cast<View*>(m_statusLine),
                       static_cast<View*>(m_menuBar)}) {
        if (view == nullptr) {
            continue;
        }
        Rect bounds = view->Bounds();
        // Views that reached the right edge are stretched to the new width; the others keep
        // theirs.
        if (bounds.b.x == old.b.x) {
            bounds.b.x = width;
        }
        // On 25 rows growing to 30, the status line (24-25) moves to 29-30, the desktop (1-24)
        // ends at old.b.y - 1 and stretches to 1-29, and the menu bar (0-1) is left alone.
        if (bounds.a.y > 0 && bounds.b.y == old.b.y) {
            // A row at the bottom (the status line) stays there.
            bounds.a.y += grownBy;
            bounds.b.y += grownBy;
        } else if (bounds.b.y >= old.b.y - 1) {
            bounds.b.y += grownBy;
        }
        view->SetBounds(bounds);
    }
    SetBounds(Rect(0, 0, width, height));
}

void Application::RenderSoon() {
    if (!m_dirty && !Resized()) {
        return;
    }
    uint64_t now = Clock().MonotonicMs();
    // The throttle skips a render less than RenderIntervalMs after the last one: with the last
    // render at 1000 ms, it skips at 1015 and renders at 1020. A skipped change stays dirty for
    // the next call.
    if (m_rendered && now >= m_lastRenderMs && now - m_lastRenderMs < RenderIntervalMs) {
        return;
    }
    Render();
}

void Application::Render() {
    TerminalBackend& terminal = Terminal();
    // A terminal that does not draw gets nothing, and m_dirty stays set.
    if ((!m_dirty && !Resized()) || !terminal.Draws()) {
        return;
    }
    // Cleared before Draw, so an Invalidate made while the views draw survives for the next
    // render.
    m_dirty = false;
    m_lastRenderMs = Clock().MonotonicMs();
    m_rendered = true;
    int width = terminal.Width();
    int height = terminal.Height();
    if (m_screen.Width() != width || m_screen.Height() != height) {
        // A terminal resized while the program runs: the views that span the screen follow it,
        // so that a window clipped by a small terminal is shown whole once there is room.
        FitScreen(width, height);
        m_screen.Resize(width, height);
        // Both grids are reset to blank cells, and m_shown no longer mirrors the terminal, so
        // every cell must be sent.
        m_shown.Resize(width, height);
        m_showAll = true;
    }
    // Views draw only into m_screen here; nothing reaches the terminal until the loop below.
    Canvas canvas(m_screen);
    Draw(canvas);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Cell* drawn = m_screen.At(x, y);
            Cell* shown = m_shown.At(x, y);
            // Only cells that differ from m_shown are sent, and m_shown is updated so it keeps
            // mirroring the terminal.
            if (m_showAll || !(*drawn == *shown)) {
                terminal.PutCell(x, y, drawn->character, drawn->attribute);
                *shown = *drawn;
            }
        }
    }
    m_showAll = false;

    // The cursor belongs to the focused view, when that view shows one.
    const View* focused = this;
    // Follows Current() down through nested groups; a group with no current view is itself the
    // end.
    while (const auto* group = dynamic_cast<const Group*>(focused)) {
        if (group->Current() == nullptr) {
            break;
        }
        focused = group->Current();
    }
    if (focused->GetState(ViewState::CursorVisible)) {
        // The cursor is kept in the view's own coordinates and is turned into screen coordinates
        // here.
        Point at = focused->MakeGlobal(focused->Cursor());
        terminal.SetCursor(at.x, at.y, true);
    } else {
        terminal.SetCursor(0, 0, false);
    }
    // One Present call after all cells and the cursor are set.
    terminal.Present();
}
