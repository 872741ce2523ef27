#pragma once
// A session over a UartPort on an in-memory line, with a fake clock, an in-memory terminal and,
// when a test asks for it, an application whose desktop holds a view that records the dialog
// broadcasts (as the status dialog would receive them).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/Timers.h"
#include "hostinfo/HostInfo.h"
#include "platform/clock/Clock.h"
#include "platform/terminal/TerminalMemory.h"
#include "session/Engine.h"
#include "tests/support/TestLine.h"
#include "ui/Application.h"

// Stands in for the status dialog: records what it is told and acts on Cancel.
class RecordingDialog : public View {
  public:
    RecordingDialog() : View(Rect{0, 0, 80, 24}) { SetOption(ViewOption::Selectable, true); }

    bool HandleEvent(Event& event) override {
        if (event.what == EventKind::Broadcast) {
            commands.push_back(event.command);
            if (event.command == cmTerminalChar) {
                shown.push_back(static_cast<char>(Session().TerminalChar));
            } else if (event.command == cmStatusLine || event.command == cmTransferLine) {
                texts.push_back(Session().StatusText);
            } else if (event.command == cmCancelSession) {
                Session().Aborted = true;
            }
            return Handled(event, this);
        }
        if (event.what == EventKind::KeyDown) {
            keys.push_back(event.keyCode);
            return Handled(event, this);
        }
        if (event.what == EventKind::MouseDown) {
            clicks.push_back(event.where);
            return Handled(event, this);
        }
        return false;
    }

    std::vector<uint16_t> commands;
    std::vector<std::string> texts;
    std::string shown;
    std::vector<uint16_t> keys;
    std::vector<Point> clicks;
};

// The application's idle hook runs the engine, as the program's does, plus a test's hook.
class EngineTestApp : public Application {
  public:
    void Idle() override {
        Application::Idle();
        ++idleCount;
        if (onIdle) {
            onIdle();
        }
        SessionStep();
    }
    int idleCount = 0;
    std::function<void()> onIdle;
};

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetSession();
        ResetParameters();
        Parameters().HostInfo.PortType = 1;
        m_port = m_line.Open();
        ASSERT_NE(m_port, nullptr) << CommStatus;
        SetCarrier(true);
        Session().Port = m_port.get();
    }
    void TearDown() override {
        m_app.reset();
        ResetSession();
        ResetParameters();
        m_port.reset();
    }

    // Bytes from the service, delivered into the receive ring.
    void Receive(const std::string& bytes) {
        ASSERT_EQ(m_line.Feed(bytes), bytes.size());
        m_line.Pump();
    }
    void SetCarrier(bool up) {
        ModemInputs inputs;
        inputs.carrier = up;
        inputs.clearToSend = true;
        inputs.dataSetReady = true;
        m_line.SetModemInputs(inputs);
        m_line.Pump();
    }
    // Creates the application with the recording dialog focused on its desktop.
    RecordingDialog& StartApplication() {
        m_app = std::make_unique<EngineTestApp>();
        m_app->Init();
        auto dialog = std::make_unique<RecordingDialog>();
        m_dialog = dialog.get();
        m_app->GetDesktop()->Insert(std::move(dialog));
        m_dialog->Select();
        m_dialog->commands.clear(); // the focus announcement
        return *m_dialog;
    }
    uint64_t NowMs() { return Clock().MonotonicMs(); }

    ScopedFakeClock m_clock;
    MemoryTerminal m_terminal{80, 25};
    ScopedTerminal m_scopedTerminal{m_terminal};
    TestLine m_line;
    std::unique_ptr<UartPort> m_port;
    std::unique_ptr<EngineTestApp> m_app;
    RecordingDialog* m_dialog = nullptr;
};
