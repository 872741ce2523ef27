// What a script wait costs on the real clock, over a port on an in-memory line with the machine
// thread running: processor time while the service is silent, how soon a prompt that arrives is
// seen, and whether text arriving at full line speed passes through the capture in time. Each
// measured without and with an application whose event fetch is pumped on every pass.
#include "hostinfo/HostInfo.h"
#include "platform/clock/Clock.h"
#include "platform/terminal/TerminalMemory.h"
#include "session/Engine.h"
#include "session/Primitives.h"
#include "tests/support/TestLine.h"
#include "ui/Application.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

// User plus system processor time of the whole process so far, summed across all threads,
// including the test line's own thread. Seconds and microseconds are added up separately and then
// joined. Only the difference between two calls is used.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Seconds on the steady clock since its epoch; only the difference between two calls means
// anything.
double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

enum class WithApp { No, Yes };

// Each measurement builds one of these: a fresh session and parameters, a port opened at 115200 on
// the in-memory line with carrier, clear to send and data set ready raised, and the line's thread
// running. The port is then handed to the session. With WithApp::Yes an initialised application
// also exists.
struct Setup {
    explicit Setup(WithApp withApp) {
        ResetSession();
        ResetParameters();
        Parameters().HostInfo.PortType = 1;
        port = line.Open(115200);
        ModemInputs inputs;
        inputs.carrier = true;
        inputs.clearToSend = true;
        inputs.dataSetReady = true;
        line.SetModemInputs(inputs);
        line.StartThread();
        Session().Port = port.get();
        if (withApp == WithApp::Yes) {
            app = std::make_unique<Application>();
            app->Init();
        }
    }
    // Teardown runs in reverse: the application goes first, then the session is reset so it no
    // longer holds the port, and the line's thread stops before the port is released.
    ~Setup() {
        app.reset();
        ResetSession();
        line.StopThread();
        port.reset();
    }

    // Members are built in this order, so the memory screen exists before the scoped terminal
    // takes it, and is destroyed after it.
    MemoryTerminal screen{80, 25};
    ScopedTerminal use{screen};
    TestLine line;
    std::unique_ptr<UartPort> port;
    std::unique_ptr<Application> app;
};

const char* Name(WithApp withApp) {
    return withApp == WithApp::Yes ? "with application" : "engine alone";
}

void MeasureSilence(WithApp withApp, int seconds) {
    Setup setup(withApp);
    const double cpu = CpuSeconds();
    const double wall = WallSeconds();
    // The text never arrives, so the wait runs its full time; a true result is flagged in the
    // output as unexpected.
    const bool found = WaitFor("NEVER", static_cast<uint16_t>(seconds));
    const double usedCpu = CpuSeconds() - cpu;
    const double usedWall = WallSeconds() - wall;
    std::printf("silent %d s wait, %-16s: %.2f s wall, %.3f s cpu = %.2f %% of a core%s\n", seconds,
                Name(withApp), usedWall, usedCpu, 100.0 * usedCpu / usedWall,
                found ? " (found?!)" : "");
}

void MeasureLatency(WithApp withApp, int rounds) {
    Setup setup(withApp);
    double worst = 0;
    double total = 0;
    for (int i = 0; i < rounds; ++i) {
        // The capture is cleared each round so that the prompt fed in an earlier round cannot
        // satisfy this wait at once.
        ClearCapture();
        double fedAt = 0;
        // fedAt is written on the service thread and read only after join, which orders the two.
        std::thread service([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            fedAt = WallSeconds();
            setup.line.Feed("USER ID:");
        });
        const bool found = WaitFor("USER ID:", 10);
        const double seen = WallSeconds();
        service.join();
        if (!found) {
            std::printf("latency round %d: prompt not found\n", i);
            continue;
        }
        // Latency is measured from just before the prompt is fed to just after WaitFor returns. It
        // therefore includes the line's thread delivering the bytes to the port.
        const double ms = (seen - fedAt) * 1000.0;
        total += ms;
        worst = ms > worst ? ms : worst;
    }
    std::printf("prompt seen after arrival, %-16s: mean %.2f ms, worst %.2f ms (%d rounds)\n",
                Name(withApp), total / rounds, worst, rounds);
}

// Text arriving as fast as a 115200 bit/s line carries it (11520 characters a second).
void MeasureBurst(WithApp withApp, int characters) {
    Setup setup(withApp);
    constexpr int PerSecond = 11520;
    constexpr int SliceMs = 5;
    // 11520 * 5 / 1000 truncates to 57 characters a slice, so the feed runs at 11400 a second,
    // slightly under the line rate.
    constexpr size_t PerSlice = PerSecond * SliceMs / 1000;
    // With 20000 characters this is 20005 in all, so the printed line time is 20005 / 11520, about
    // 1.74 s.
    const std::string text = std::string(static_cast<size_t>(characters), 'x') + "MAIL!";
    const double wall = WallSeconds();
    const double cpu = CpuSeconds();
    std::thread service([&] {
        auto next = std::chrono::steady_clock::now();
        for (size_t sent = 0; sent < text.size();) {
            // Feed returns how much it took, so text it refuses is offered again in the next
            // slice. Sleeping until a deadline that advances by 5 ms from the start keeps slow
            // feeds from stretching the schedule.
            sent += setup.line.Feed(text.substr(sent, PerSlice));
            next += std::chrono::milliseconds(SliceMs);
            std::this_thread::sleep_until(next);
        }
    });
    const bool found = WaitFor("MAIL!", 60);
    const double usedWall = WallSeconds() - wall;
    const double usedCpu = CpuSeconds() - cpu;
    service.join();
    std::printf("%d characters at 11520/s, %-16s: %s after %.3f s (line time %.3f s), "
                "%.2f %% of a core, receive overflows %u\n",
                characters, Name(withApp), found ? "prompt found" : "PROMPT LOST", usedWall,
                static_cast<double>(text.size()) / PerSecond, 100.0 * usedCpu / usedWall,
                static_cast<unsigned>(setup.port->Record()->overflowCount.load()));
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    for (WithApp withApp : {WithApp::No, WithApp::Yes}) {
        MeasureSilence(withApp, seconds);
        MeasureLatency(withApp, 20);
        MeasureBurst(withApp, 20000);
    }
    return 0;
}
