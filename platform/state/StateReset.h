#pragma once
// One reset for all of the program's global state, so that each test starts as the program does.
// Every file that keeps state of its own registers, beside that state, how to put it back:
//
//     const StateReset g_logReset(ResetStage::Session, "log file", &ResetLogFile);
//
// ResetAllState() runs every registration linked into the program. Only what a program links
// registers, so a test program resets exactly the parts it has and links nothing more for it.
#include <string>
#include <vector>

// The order the stages run in. The machine's thread and devices go first, so that no interrupt
// handler runs while the rest is put back; then each layer before the layers it uses, as
// destructors run; last the machine's services that the resets above still call (closing a file
// goes through DOS). Resets within one stage must not depend on each other.
enum class ResetStage : unsigned char {
    Machine,  // machine thread, UARTs, CPU, PICs, BIOS and its services
    App,
    Session,
    HostInfo,
    Ui,
    Folder,
    Transfer,
    Comm,
    Util,
    Services, // DOS, clock, activity, console, terminal
};

// Registers a reset for the whole run of the program (a namespace-scope object).
class StateReset {
  public:
    StateReset(ResetStage stage, const char* name, void (*reset)());
    StateReset(const StateReset&) = delete;
    StateReset& operator=(const StateReset&) = delete;
};

// Runs every registered reset, stage by stage; within a stage, in the order they registered.
void ResetAllState();
// The registered names in the order ResetAllState runs them.
std::vector<std::string> StateResetNames();
