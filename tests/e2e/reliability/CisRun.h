#pragma once
// Starting corvid CIS against the simulator the way the session tests do, with the simulator's
// process number kept in the world so that a run can cut the line by killing it.
#include <sys/types.h>

#include <string>

#include "tests/e2e/cis/CisWorld.h"
#include "tests/e2e/reliability/Spawn.h"

// Runs the simulator with --consume and the given extra options (blank-separated); corvid's
// output goes to outputs.out and .err in the world.
SpawnOptions CisCorvidOptions(const cise2e::CisWorld& world, const std::string& simulatorOptions,
                              const std::string& outputs);

// The simulator's process number once it has started; -1 before.
pid_t CisSimulatorPid(const cise2e::CisWorld& world);
