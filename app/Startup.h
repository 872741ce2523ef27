#pragma once
// The first phase of the program: console, banner, the host's directory, the host argument,
// the session parameters and the log. Everything here talks to the user in console lines.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/Dos.h"

constexpr const char* Banner = "CORVID v1.20 7/30/93";

// HostKind values.
constexpr uint8_t HostCompuServe = 0;
constexpr uint8_t HostMciMail = 1;
constexpr uint8_t HostUnknown = 2;

constexpr std::size_t ConfigDirCapacity = 128;
constexpr std::size_t HostArgumentCapacity = 255;

// Pause after a failure, so the message can be read before the host repaints its screen.
constexpr uint32_t FailurePauseMs = 3000;

struct StartupGlobals {
    std::string ConfigDir;    // string[128], directory of TELVN.CNF with a trailing '\'
    std::string HostArgument; // string[255], upper-cased, one leading '/' removed
    uint8_t HostKind = HostUnknown;
};

StartupGlobals& Startup();
// Back to the state before start-up; an open log is closed first (tests).
void ResetStartup();

// What each unit sets up for itself before the main program runs: DOS services, the file and
// name helpers, the date unit.
void StartUnits();

// The host program's own files: the current directory, then the program's directory, then each
// directory of TELVN. The found file's full path, or the name unchanged when none is found.
std::string FindFile(const std::string& name);

// The host argument as kept: upper-cased, without one leading '/'.
std::string HostArgumentOf(const std::string& firstArgument);
uint8_t HostKindOf(const std::string& hostArgument);

// A failure was reported in the last two; the program ends after the failure pause.
enum class StartupOutcome {
    Continue,     // parameters loaded: the session phase follows
    UnknownHost,  // the argument names no host
    NoParameters, // TLINFO.DAT could not be loaded
};

// Steps 1 to 7 of the first phase. arguments[0] is the first argument after the program name.
StartupOutcome RunStartup(const std::vector<std::string>& arguments);

// The ending after every start-up failure: pause, normal cursor; returns exitStatus.
int EndAfterFailure(int exitStatus);
// The exit status of a start-up that did not continue.
int ExitStatusOf(StartupOutcome outcome);
