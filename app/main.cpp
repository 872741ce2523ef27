#include "app/ExitReport.h"
#include "app/ExitStatus.h"
#include "app/GatewayApp.h"
#include "app/ProgramInfo.h"
#include "app/SessionPhase.h"
#include "app/Startup.h"
#include "platform/line/LineLock.h"
#include "platform/machine/Machine.h"
#include "platform/machine/Wiring.h"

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

// The serial lines behind the machine's UARTs, from CORVID_COM1 .. CORVID_COM4, and the
// network ports; the exit status, with the reason said, when the cabling cannot be made as
// named: a line another program holds may be free later, anything else is the wiring's.
int WireMachine() {
    std::string error;
    if (!WireFromEnvironment(error)) {
        std::fprintf(stderr, "corvid: %s\n", error.c_str());
        return HeldByAnotherProgram(error) ? ExitTryAgain : ExitParameters;
    }
    StartMachine();
    return ExitAllDone;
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
    // A line named in the wiring that cannot be opened, or a wiring variable with a value it does
    // not take, stops the program before anything else: the positions after it would otherwise
    // be left without a chip, whose floating modem-status bits read as a carrier.
    if (const int wired = WireMachine(); wired != ExitAllDone) {
        return wired;
    }
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const StartupOutcome started = RunStartup(arguments);
    const int exitCode = started == StartupOutcome::Continue
                             ? RunSession()
                             : EndAfterFailure(ExitStatusOf(started));
    LeaveToProcessEnd();
    StopMachine();
    return exitCode;
}
