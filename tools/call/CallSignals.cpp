#include "tools/call/CallSignals.h"

#include <unistd.h>

#include <csignal>
#include <initializer_list>

namespace {

volatile sig_atomic_t g_stopSignal = 0;
volatile sig_atomic_t g_child = 0;

void OnStop(int signalNumber) {
    g_stopSignal = signalNumber;
    if (g_child != 0) {
        kill(static_cast<pid_t>(g_child), signalNumber);
    }
}

} // namespace

void InstallCallSignals() {
    struct sigaction action = {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signalNumber, &action, nullptr);
    }
    // A line or a pipe whose other end went away is an error of the write, not a death.
    std::signal(SIGPIPE, SIG_IGN);
}

void SetRunningChild(pid_t child) {
    g_child = child;
}

bool StopRequested() {
    return g_stopSignal != 0;
}

void WaitUnlessStopped(int seconds) {
    for (int i = 0; i < seconds && !StopRequested(); ++i) {
        sleep(1);
    }
}
