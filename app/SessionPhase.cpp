#include "app/SessionPhase.h"

#include "app/Startup.h"
#include "platform/Console.h"

// No port driver is wired in yet, so no port object results for any port type: the phase
// reports that and ends as every failure of the session start does.
int RunSession() {
    WriteLine("Unable to open port");
    return EndAfterFailure();
}
