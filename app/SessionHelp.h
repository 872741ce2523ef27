#pragma once
// Help for the session window: CORVID.HLP, found like the host's own files, shown in the
// toolkit's help window at a help context.
#include <cstdint>
#include <string>

struct HelpState {
    bool HelpInUse = false; // a help window is open; a second request does nothing
};

HelpState& Help();
void ResetHelp();

constexpr const char* HelpFileName = "CORVID.HLP";
// Where an installed help file lies, from the program's directory.
constexpr const char* InstalledHelpDirectory = "..\\share\\corvid\\";
constexpr const char* HelpNotOpenText = "Help File not Open";

// The help file: found like the host's files, else the installed one; the name as searched
// when there is neither.
std::string HelpFilePath();

// Shows the help topic of the context in a modal help window over the running application and
// makes the status line visible; "Help File not Open" when the file is missing or unreadable.
void ShowHelp(uint16_t context);
