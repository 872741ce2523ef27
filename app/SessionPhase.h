#pragma once
// The second phase of the program: take the port over, check the carrier, open both folders,
// run the session in the status window, and wind everything down. It follows a successful
// start-up and returns the process exit code.
#include <cstdint>
#include <memory>

#include "comm/CommPort.h"
#include "folder/MessageFolder.h"

// What the main program owns from its opening to the shutdown. The session engine sees the same
// objects through Session().Port, InFolder and OutFolder.
struct SessionPhaseState {
    std::unique_ptr<CommPort> Port;
    MessageFolderPtr InFolder;
    MessageFolderPtr OutFolder;
    // The port of type 3 is not destroyed at shutdown; it is kept here until the process ends.
    std::unique_ptr<CommPort> LeftInPlace;
};

SessionPhaseState& SessionPhase();
// Releases nothing: forgets every reference and clears the engine's (tests).
void ResetSessionPhase();

// The other units' own start-up before the main program: the memory rule of the folders and the
// engine's idle state.
void StartSessionUnits();

// Opens the port the session parameters name (port types 1 to 6); none when the driver refuses
// or the type is not known.
std::unique_ptr<CommPort> OpenSessionPort();
// Flow control as the parameters ask, and the receive FIFO of a 16550-class UART.
void ConfigurePort(CommPort& port);

// The outgoing and incoming folder file names.
std::string InFolderName();
std::string OutFolderName();

// Closes both folders (writing or erasing them), drops DTR, releases the port and closes the
// log. A second call finds everything released and does nothing. Returns the status line, also
// logged, of sent messages that stay in an outgoing folder whose rewrite failed here; empty
// when none do.
std::string Shutdown();

// After a failure of the session start nothing is released: a port still open is closed by the
// port table's exit procedure at the process end, and the objects are not destroyed.
void LeaveToProcessEnd();

// Runs the session phase to its end and returns the exit status (app/ExitStatus.h).
int RunSession();

// Start and finish log lines.
constexpr const char* StartedLine = "++ CORVID v1.20 7/30/93 Started";
constexpr const char* FinishedLine = "++ CORVID v1.20 7/30/93 Finished";
