#pragma once
// One reset for all of the program's global state, so that each test starts as the program does.
// Every file that keeps state of its own registers, beside that state, how to put it back:
//
//     const StateReset g_logReset(CORVID_THIS_LIBRARY, "log file", &ResetLogFile);
//
// and whatever runs on its own (a thread) registers how it stops:
//
//     const StateStop g_machineStop(CORVID_THIS_LIBRARY, "machine thread", &StopMachine);
//
// ResetAllState() stops everything first, so that nothing runs while state is put back; then it
// puts each library back before the libraries it uses, as destructors run: a library's reset may
// still call what it uses. The order is the build's: each library is compiled knowing its place
// in the dependency order (CORVID_LIBRARY_RANK, from the order the libraries are defined in,
// which puts every library after what it uses). Only what a program links registers, so a test
// program resets exactly the parts it has.
#include <climits>
#include <string>
#include <vector>

// The library a registration belongs to.
struct ResetLibrary {
    const char* name;
    int rank; // higher: uses more; reset earlier
};

// Code outside every library (a program's or a test's own files) uses them all: it goes first.
#ifndef CORVID_LIBRARY_NAME
#define CORVID_LIBRARY_NAME "program"
#endif
#ifndef CORVID_LIBRARY_RANK
#define CORVID_LIBRARY_RANK INT_MAX
#endif
#define CORVID_THIS_LIBRARY (ResetLibrary{CORVID_LIBRARY_NAME, CORVID_LIBRARY_RANK})

// Registers a reset for the whole run of the program (a namespace-scope object).
class StateReset {
  public:
    StateReset(ResetLibrary library, const char* name, void (*reset)());
    StateReset(const StateReset&) = delete;
    StateReset& operator=(const StateReset&) = delete;
};

// Registers how something that runs on its own stops; every stop runs before any reset.
class StateStop {
  public:
    StateStop(ResetLibrary library, const char* name, void (*stop)());
    StateStop(const StateStop&) = delete;
    StateStop& operator=(const StateStop&) = delete;
};

// Runs every registered stop, then every reset; each in falling rank of their libraries, and
// within a library in the order they registered.
void ResetAllState();
// "library: name" of every registration, in the order ResetAllState runs them.
std::vector<std::string> StateResetNames();
