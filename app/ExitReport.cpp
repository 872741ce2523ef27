#include "app/ExitReport.h"

#include "app/SessionPhase.h"
#include "app/Startup.h"
#include "comm/CommPort.h"
#include "platform/clock/Clock.h"
#include "platform/state/StateReset.h"
#include "platform/terminal/Console.h"
#include "platform/terminal/Terminal.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <ucontext.h>
#include <unistd.h>

// The linker marks where the program's code was loaded.
extern "C" char __executable_start; // NOLINT(bugprone-reserved-identifier)

namespace {

constexpr int FatalSignals[] = {SIGFPE, SIGSEGV, SIGBUS, SIGILL, SIGABRT};
constexpr int FatalSignalCount = sizeof FatalSignals / sizeof FatalSignals[0];

struct ExitReportState {
    bool installed = false;
    struct sigaction previous[FatalSignalCount] = {};
    std::terminate_handler previousTerminate = nullptr;
};

ExitReportState g_exitReport;
// A failure inside the report ends the process at once instead of reporting again.
std::atomic<bool> g_reporting{false};

std::string Hex4(uint16_t value) {
    char text[5];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

const void* FailingAddress(const siginfo_t* info, void* context) {
    const auto* machine = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    if (machine != nullptr) {
        return reinterpret_cast<const void*>(machine->uc_mcontext.gregs[REG_RIP]);
    }
#elif defined(__aarch64__)
    if (machine != nullptr) {
        return reinterpret_cast<const void*>(machine->uc_mcontext.pc);
    }
#else
    (void)machine;
#endif
    return info != nullptr ? info->si_addr : nullptr;
}

void OnFatalSignal(int signalNumber, siginfo_t* info, void* context) {
    ExitReport(RunTimeErrorOfSignal(signalNumber), CodeAddressOf(FailingAddress(info, context)));
}

[[noreturn]] void OnTerminate() {
    ExitReport(ErrUnhandledException, CodeAddressOf(__builtin_return_address(0)));
}

} // namespace

int RunTimeErrorOfSignal(int signalNumber) {
    switch (signalNumber) {
    case SIGFPE:
        return ErrDivisionByZero;
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
        return ErrGeneralProtection;
    case SIGABRT:
        // The C library aborts on a corrupted heap, a freed or foreign pointer given back.
        return ErrInvalidPointer;
    default:
        return 0;
    }
}

CodeAddress CodeAddressOf(const void* address) {
    const auto base = reinterpret_cast<uintptr_t>(&__executable_start);
    const auto at = reinterpret_cast<uintptr_t>(address);
    const uintptr_t distance = at >= base ? at - base : 0;
    return {static_cast<uint16_t>((distance >> 16) & 0xFFFF),
            static_cast<uint16_t>(distance & 0xFFFF)};
}

std::vector<std::string> CrashReportLines(int errorNumber, CodeAddress where) {
    return {
        "",
        "",
        "A critical error has occurred in Corvid.",
        "Error number " + std::to_string(errorNumber) + " at " + Hex4(where.segment) + ":" +
            Hex4(where.offset) + ".",
        "Write this information down and report to Halvard Software.",
        Banner,
    };
}

void WriteCrashReport(int errorNumber, CodeAddress where) {
    FullScreenWindow();
    GotoXY(1, ScreenRows());
    SetTextAttribute(CrashAttribute);
    for (const std::string& line : CrashReportLines(errorNumber, where)) {
        WriteLine(line);
    }
}

void InstallExitReport() {
    if (g_exitReport.installed) {
        return;
    }
    struct sigaction action = {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < FatalSignalCount; ++i) {
        sigaction(FatalSignals[i], &action, &g_exitReport.previous[i]);
    }
    g_exitReport.previousTerminate = std::set_terminate(OnTerminate);
    g_exitReport.installed = true;
}

void RemoveExitReport() {
    if (!g_exitReport.installed) {
        return;
    }
    for (int i = 0; i < FatalSignalCount; ++i) {
        sigaction(FatalSignals[i], &g_exitReport.previous[i], nullptr);
    }
    std::set_terminate(g_exitReport.previousTerminate);
    g_exitReport = ExitReportState{};
}

namespace {
// The handlers the test run had before, back again.
const StateReset g_exitReportReset(CORVID_THIS_LIBRARY, "exit report", &RemoveExitReport);
} // namespace

void ExitReport(int errorNumber, CodeAddress where) {
    if (g_reporting.exchange(true)) {
        _exit(errorNumber);
    }
    // The console is written below the screen the toolkit gives back.
    Terminal().Stop();
    WriteCrashReport(errorNumber, where);
    std::fflush(stdout);
    DelayMs(CrashPauseMs);
    ReadKey();
    // Received mail is written and the folders are left whole; sent messages a failed rewrite
    // keeps are said below the report.
    const std::string keptStatus = Shutdown();
    if (!keptStatus.empty()) {
        WriteLine(keptStatus);
    }
    // The port unit's exit procedure runs after this one.
    CloseOpenPorts();
    SetTextAttribute(NormalAttribute);
    std::fflush(stdout);
    _exit(errorNumber);
}
