#include "tests/e2e/reliability/CisRun.h"

using cise2e::CisWorld;

SpawnOptions CisCorvidOptions(const CisWorld& world, const std::string& simulatorOptions,
                              const std::string& outputs) {
    // The shell writes the simulator's process number first, so that it can be killed.
    std::string command = "echo $$ > " + world.Path("sim.pid").string() + "; exec " +
                          BuildProgram("corvid-sim").string() +
                          " cis --user 70000,1 --password SECRET --consume --mailbox " +
                          world.Path("box").string() + " --record " + world.Path("rec").string();
    if (!simulatorOptions.empty()) {
        command += " " + simulatorOptions;
    }
    SpawnOptions options;
    options.workingDir = world.Path("work");
    options.outputs = world.Path(outputs);
    options.env = {{"TELVN", world.Path("host").string()},
                   {"CORVID_COM1", "exec:" + command + " 2>" + world.Path("sim.err").string()}};
    return options;
}

pid_t CisSimulatorPid(const CisWorld& world) {
    const std::string text = cise2e::ReadFile(world.Path("sim.pid"));
    return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
}
