#include "tests/e2e/reliability/CorvidRun.h"

SpawnOptions CorvidOptions(const ServiceWorld& world, const std::string& simulatorOptions,
                           const std::string& outputs) {
    const ServiceAccount& account = world.Account();
    // The shell writes the simulator's process number first, so that it can be killed.
    std::string command = "echo $$ > " + world.Path("sim.pid").string() + "; exec " +
                          BuildProgram("corvid-sim").string() + " " + account.simulator +
                          " --user " + account.user + " --password SECRET --consume --mailbox " +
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

SpawnOptions FdLineOptions(const ServiceWorld& world, int fd, const std::string& outputs) {
    SpawnOptions options;
    options.workingDir = world.Path("work");
    options.outputs = world.Path(outputs);
    options.inheritedFd = fd;
    options.env = {{"TELVN", world.Path("host").string()},
                   {"CORVID_COM1", "fd:" + std::to_string(fd)}};
    return options;
}

pid_t SimulatorPid(const ServiceWorld& world) {
    const std::string text = ReadFile(world.Path("sim.pid"));
    return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
}

Spawned SpawnCorvid(const ServiceWorld& world, const SpawnOptions& options) {
    return Spawn(BuildProgram("corvid"), {world.Account().name}, options);
}

Ended RunCorvidSession(const ServiceWorld& world, const SpawnOptions& options,
                       std::chrono::seconds limit) {
    return WaitEnded(SpawnCorvid(world, options), limit);
}
