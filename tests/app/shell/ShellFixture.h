#pragma once
// The session window on the real application shell over an in-memory screen and a fake clock.
// A test plays the session engine through a script step of its own, installed for the
// CompuServe states; a run that nobody ends is ended after a bounded number of steps, so a
// broken test fails instead of hanging.
#include "app/GatewayApp.h"
#include "app/SessionHelp.h"
#include "app/StatusDialog.h"
#include "hostinfo/HostInfo.h"
#include "platform/clock/Clock.h"
#include "platform/dos/Cp437.h"
#include "platform/dos/Dos.h"
#include "platform/terminal/TerminalMemory.h"
#include "session/Engine.h"
#include "ui/Palette.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

class ShellTest : public ::testing::Test {
  protected:
    static constexpr int StepLimit = 500;

    void SetUp() override {
        unsetenv("TELVN");
        s_step = nullptr;
        s_steps = 0;
        s_runaway = false;
        InstallScript(ScriptRange::CompuServe, &ScriptStep);
        Session().Host = ScriptHost::CompuServe;
        app = std::make_unique<GatewayApp>();
        app->Init();
    }
    void TearDown() override { app.reset(); }

    // The dialog the desktop runs, or nullptr.
    StatusDialog* Running() const {
        return dynamic_cast<StatusDialog*>(app->GetDesktop()->Current());
    }
    // Part of a row as UTF-8 glyphs, after drawing.
    std::string Text(int x, int y, int count) {
        app->Render();
        std::string text;
        for (char c : terminal.Text(x, y, count)) {
            AppendUtf8(text, Cp437ToUnicode(static_cast<uint8_t>(c)));
        }
        return text;
    }
    std::string Row(int y) { return Text(0, y, terminal.Width()); }
    std::string Screen() {
        std::string all;
        for (int y = 0; y < terminal.Height(); ++y) {
            all += Row(y) + "\n";
        }
        return all;
    }

    // Runs the status window; step is called once per session step of state 3.
    uint16_t Run(std::function<void()> step) {
        s_step = std::move(step);
        return RunStatusDialog("CIS");
    }

    static void ScriptStep() {
        if (++s_steps > StepLimit) {
            s_runaway = true;
            Session().SessionState = StateIdle;
            EndRunningDialog();
            return;
        }
        if (s_step) {
            s_step();
        }
    }
    static void EndRunningDialog();

    MemoryTerminal terminal{80, 25};
    ScopedTerminal scopedTerminal{terminal};
    ScopedFakeClock clock;
    std::unique_ptr<GatewayApp> app;

    static inline std::function<void()> s_step;
    static inline int s_steps = 0;
    static inline bool s_runaway = false;
};

inline void ShellTest::EndRunningDialog() {
    if (Application* running = TheApplication()) {
        if (View* dialog = running->GetDesktop()->Current()) {
            dialog->EndModal(cmOK);
        }
    }
}

// A temporary folder made drive C: and the current directory.
class TempDrive {
  public:
    TempDrive() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "corvid-shell-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        m_root = made != nullptr ? std::filesystem::path(made) : std::filesystem::path();
        DosConfigure("C=" + m_root.string(), m_root.string());
    }
    ~TempDrive() {
        DosConfigure("", "");
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
    }
    TempDrive(const TempDrive&) = delete;
    TempDrive& operator=(const TempDrive&) = delete;
    const std::filesystem::path& Root() const { return m_root; }

  private:
    std::filesystem::path m_root;
};
