/*
 * Checks that resetting app state undoes four kinds of change: the start-up host argument and
 * config folder, the help-in-use flag, an outside cancel request and the installed exit-report
 * signal handlers. Each entry pairs a label, a step that changes the state and a check that is
 * true once it is back.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "app/ExitReport.h"
#include "app/GatewayApp.h"
#include "app/SessionHelp.h"
#include "app/Startup.h"
#include "tests/support/StateResetCheck.h"

namespace {

using SignalAction = void (*)(int, siginfo_t*, void*);

// Reads the SIGSEGV disposition without changing it, since the new-action argument is null; a
// handler installed without SA_SIGINFO yields nullptr.
SignalAction SegvAction() {
    struct sigaction current {};
    sigaction(SIGSEGV, nullptr, &current);
    return (current.sa_flags & SA_SIGINFO) != 0 ? current.sa_sigaction : nullptr;
}

TEST(AppStateReset, PutsStartUpHelpCancelAndTheExitReportBack) {
    // Taken before any entry runs, so the last check compares against the handler the test started
    // with.
    const SignalAction segvAtStart = SegvAction();
    ExpectResetPutsBack({
        {"start-up",
         [] {
             Startup().HostArgument = "MCI";
             Startup().ConfigDir = "C:\\MAIL\\";
         },
         [] { return Startup().HostArgument.empty() && Startup().ConfigDir.empty(); }},
        {"help in use", [] { Help().HelpInUse = true; }, [] { return !Help().HelpInUse; }},
        {"cancel request", &RequestCancelFromOutside, [] { return !CancelRequested(); }},
        {"exit report's signal handlers", &InstallExitReport,
         [segvAtStart] { return SegvAction() == segvAtStart; }},
    });
}

} // namespace
