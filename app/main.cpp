#include "app/SessionPhase.h"
#include "app/Startup.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    StartUnits();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (RunStartup(arguments) == StartupOutcome::Failed) {
        return EndAfterFailure();
    }
    return RunSession();
}
