#pragma once
// A session on a full disk: corvid and the simulator behind it may not grow any file past a
// limit (RLIMIT_FSIZE, with the signal ignored, so writes fail as on a full disk).
#include <chrono>
#include <string>

#include "tests/e2e/reliability/Spawn.h"
#include "tests/support/ServiceWorld.h"

struct FullDiskRun {
    std::string inBefore; // the incoming folder as the session found it
    Ended ended;
};

// Runs the session with files limited to headroom bytes past the incoming folder's size, and
// expects it to end by itself with code 0, the incoming folder still beginning as it was.
FullDiskRun RunOnFullDisk(const ServiceWorld& world, const std::string& simulatorOptions,
                          long headroom, std::chrono::seconds limit);
