#include "app/ExitReport.h"
#include "app/GatewayApp.h"
#include "app/ProgramInfo.h"
#include "app/SessionPhase.h"
#include "app/Startup.h"
#include "platform/Machine.h"
#include "platform/Wiring.h"

#include "CorvidVersion.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// An interrupt, a hang-up of the controlling terminal or a kill ends the session as Esc does,
// so the folders are still written and the line is hung up.
void OnTerminationSignal(int) {
    RequestCancelFromOutside();
}

void CatchTerminationSignals() {
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signalNumber, &action, nullptr);
    }
    // A line partner that goes away is a lost carrier, not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
}

// The serial lines behind the machine's UARTs, from CORVID_COM1 .. CORVID_COM4. A line that
// cannot be wired stays dead; the session start then reports the port or the carrier.
void WireMachine() {
    std::string error;
    if (!WireFromEnvironment(error)) {
        std::fprintf(stderr, "corvid: %s\n", error.c_str());
    }
    StartMachine();
}

} // namespace

int main(int argc, char** argv) {
    InstallExitReport();
    StartUnits();
    if (AnswerInfoRequest(argc > 1 ? argv[1] : "", CORVID_VERSION)) {
        return 0;
    }
    StartSessionUnits();
    CatchTerminationSignals();
    WireMachine();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int exitCode =
        RunStartup(arguments) == StartupOutcome::Failed ? EndAfterFailure() : RunSession();
    LeaveToProcessEnd();
    StopMachine();
    return exitCode;
}
