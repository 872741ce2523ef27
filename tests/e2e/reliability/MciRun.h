#pragma once
// Starting corvid MCI against the simulator the way the session tests do, with the
// simulator's process number and standard error kept in the world for the reliability runs.
#include <sys/types.h>

#include <string>

#include "tests/e2e/mci/MciWorld.h"
#include "tests/e2e/reliability/Spawn.h"

// Runs the simulator with --consume and the given extra options (blank-separated).
SpawnOptions CorvidOptions(const MciWorld& world, const std::string& simulatorOptions,
                           const std::string& outputs);

// The simulator's process number once it has started; -1 before.
pid_t SimulatorPid(const MciWorld& world);
