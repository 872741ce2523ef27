#pragma once
// corvid run against a hostile service of the test's own, and what every such run must show
// whatever the service: it ends by itself in bounded memory, says why, stores nothing and writes
// no file but its own.
#include <chrono>
#include <map>
#include <set>
#include <string>

#include "tests/e2e/reliability/HostileService.h"
#include "tests/e2e/reliability/Spawn.h"
#include "tests/support/ServiceWorld.h"

struct HostileRun {
    std::set<std::string> filesBefore; // under the world, before corvid started
    Ended ended;
};

// corvid on the service's fd: line, with more of its variables, until it ends by itself or is
// killed at the limit.
HostileRun RunAgainstHostile(const ServiceWorld& world, HostileService& service,
                             const std::map<std::string, std::string>& settings,
                             std::chrono::seconds limit);

// The session ended by itself with code 0 in bounded memory, showing the status line and a line
// with logOff in it; nothing is stored, and the only new files are the log, corvid's outputs and
// the folders.
void ExpectBoundedEnd(const ServiceWorld& world, const HostileService& service,
                      const HostileRun& run, const std::string& status, const std::string& logOff);
