#pragma once
// A toolkit application on an in-memory terminal with a fake clock, for tests. Its idle hook
// counts calls, runs a test's hook, and ends a modal run that would otherwise never end (so a
// broken test fails instead of hanging).
#include "platform/clock/Clock.h"
#include "platform/dos/Cp437.h"
#include "platform/terminal/TerminalMemory.h"
#include "ui/Application.h"
#include "ui/Palette.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

constexpr uint16_t cmRunaway = 999;

class TestApplication : public Application {
  public:
    void Idle() override {
        Application::Idle();
        ++idleCount;
        if (onIdle) {
            onIdle();
        }
        if (idleCount >= idleLimit && GetDesktop() != nullptr &&
            GetDesktop()->Current() != nullptr) {
            GetDesktop()->Current()->EndModal(cmRunaway);
        }
    }
    // Public for tests.
    using Application::TurnRightPressIntoEsc;

    int idleCount = 0;
    int idleLimit = 200;
    std::function<void()> onIdle;
};

class UiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app = std::make_unique<TestApplication>();
        app->Init();
    }
    void TearDown() override { app.reset(); }

    // Draws what changed and returns row y as UTF-8.
    std::string Row(int y) {
        app->Render();
        return terminal.RowUtf8(y);
    }
    // The part of row y from column x, count cells, as UTF-8 (after drawing).
    std::string Text(int x, int y, int count) {
        app->Render();
        std::string bytes = terminal.Text(x, y, count);
        std::string text;
        for (char c : bytes) {
            AppendUtf8(text, Cp437ToUnicode(static_cast<uint8_t>(c)));
        }
        return text;
    }
    uint8_t Attribute(int x, int y) {
        app->Render();
        return terminal.Attribute(x, y);
    }

    MemoryTerminal terminal{80, 25};
    ScopedTerminal scopedTerminal{terminal};
    ScopedFakeClock clock;
    std::unique_ptr<TestApplication> app;
};
