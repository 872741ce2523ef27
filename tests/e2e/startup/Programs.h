#pragma once
// corvid and its tools run in a folder of their own as a user starts them: the machine's wiring
// and the host's search list come only from the test, never from the environment it runs in.
#include "tests/support/ChildProcess.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

constexpr auto ProgramLimit = std::chrono::seconds(60);

// argv[0] is the program; environment: the variables set for it.
ChildSetup ProgramSetup(const std::filesystem::path& workingDir,
                        const std::map<std::string, std::string>& environment = {});

ChildRun RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& workingDir,
                    const std::map<std::string, std::string>& environment = {});

// The DOS spelling of a host path under the default drive map (C: is the host root).
std::string DosPathOf(const std::filesystem::path& hostPath);
