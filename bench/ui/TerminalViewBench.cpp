// What the status window costs: drawing every received character into a session-sized
// terminal view, and the processor time of an idle event loop that has nothing to do.
#include "platform/clock/Clock.h"
#include "platform/terminal/TerminalHeadless.h"
#include "platform/terminal/TerminalMemory.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/ListBox.h"
#include "ui/TerminalView.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A dialog laid out like the session's status window.
TerminalView* BuildStatusLikeDialog(Application& app) {
    auto dialog = std::make_unique<Dialog>(Rect(0, 0, 80, 23), "Status");
    for (int row = 2; row < 5; ++row) {
        dialog->Insert(std::make_unique<InputLine>(Rect(19, row, 51, row + 1), 30));
    }
    auto* statusBar = dialog->Add(std::make_unique<ScrollBar>(Rect(77, 7, 78, 11)));
    auto* list = dialog->Add(std::make_unique<ListBox>(Rect(3, 7, 77, 11), statusBar));
    list->NewList(std::make_unique<TextCollection>(4, 1));
    auto* vertical = dialog->Add(std::make_unique<ScrollBar>(Rect(77, 12, 78, 20)));
    auto* horizontal = dialog->Add(std::make_unique<ScrollBar>(Rect(3, 20, 77, 21)));
    auto* terminal = dialog->Add(
        std::make_unique<TerminalView>(Rect(3, 12, 77, 20), horizontal, vertical, 1024));
    dialog->Insert(std::make_unique<Button>(Rect(35, 21, 45, 23), "Cancel", 6007));
    app.GetDesktop()->Insert(std::move(dialog));
    return terminal;
}

void MeasureCharacters() {
    MemoryTerminal screen(80, 25);
    ScopedTerminal use(screen);
    Application app;
    app.Init();
    TerminalView* terminal = BuildStatusLikeDialog(app);
    const int characters = 200000;
    const char text[] = "Welcome to the service. Your mail is waiting for you.\r\n";
    double cpuStart = CpuSeconds();
    for (int i = 0; i < characters; ++i) {
        terminal->Write(std::string(1, text[static_cast<size_t>(i) % (sizeof text - 1)]));
    }
    double perCharacter = (CpuSeconds() - cpuStart) / characters;

    const int frames = 20000;
    cpuStart = CpuSeconds();
    for (int i = 0; i < frames; ++i) {
        terminal->Write("x");
        app.Redraw();
        app.Render();
    }
    double perFrame = (CpuSeconds() - cpuStart) / frames - perCharacter;

    // The event fetch draws at most every RenderIntervalMs, however fast characters come.
    double framesPerSecond = 1000.0 / static_cast<double>(Application::RenderIntervalMs);
    std::printf("terminal view: %.2f us per received character; full redraw of the status "
                "window: %.1f us\n",
                perCharacter * 1e6, perFrame * 1e6);
    for (double rate : {960.0, 11520.0}) {
        double load = rate * perCharacter + framesPerSecond * perFrame;
        std::printf("  at %.0f characters per second: %.2f %% of one core\n", rate, load * 100.0);
    }
}

void MeasureIdleLoop() {
    HeadlessTerminal headless(stdout);
    ScopedTerminal use(headless);
    Application app;
    app.Init();
    const double seconds = 3.0;
    double cpuStart = CpuSeconds();
    double wallStart = WallSeconds();
    long fetches = 0;
    while (WallSeconds() - wallStart < seconds) {
        Event event;
        app.GetEvent(event);
        ++fetches;
    }
    double cpu = CpuSeconds() - cpuStart;
    double wall = WallSeconds() - wallStart;
    std::printf("idle event loop: %.2f %% of one core over %.1f s (%ld fetches, %.2f ms each)\n",
                100.0 * cpu / wall, wall, fetches, wall * 1000.0 / static_cast<double>(fetches));
}

} // namespace

int main() {
    MeasureCharacters();
    MeasureIdleLoop();
    return 0;
}
