#pragma once
// Starting corvid for a reliability run of its world's service: against the service's simulator,
// whose process number and standard error are kept in the world so that a run can cut the line
// by killing it, or on a line of the test's own.
#include <sys/types.h>

#include <chrono>
#include <string>

#include "tests/e2e/reliability/Spawn.h"
#include "tests/support/ServiceWorld.h"

// The simulator runs with --consume and the given extra options (blank-separated); corvid's
// output goes to outputs.out and .err in the world.
SpawnOptions CorvidOptions(const ServiceWorld& world, const std::string& simulatorOptions,
                           const std::string& outputs);

// corvid's line is the descriptor fd, which it inherits under that number.
SpawnOptions FdLineOptions(const ServiceWorld& world, int fd, const std::string& outputs);

// The simulator's process number once it has started; -1 before.
pid_t SimulatorPid(const ServiceWorld& world);

// corvid started for the world's service.
Spawned SpawnCorvid(const ServiceWorld& world, const SpawnOptions& options);
// The same, waited for until it ends by itself; at the limit it is killed.
Ended RunCorvidSession(const ServiceWorld& world, const SpawnOptions& options,
                       std::chrono::seconds limit);
