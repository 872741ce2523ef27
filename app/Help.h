#pragma once
// Help for the session window: CORVID.HLP, found like the host's own files, shown in the
// toolkit's help window at a help context.
#include <cstdint>

struct HelpState {
    bool HelpInUse = false; // a help window is open; a second request does nothing
};

HelpState& Help();
void ResetHelp();

constexpr const char* HelpFileName = "CORVID.HLP";
constexpr const char* HelpNotOpenText = "Help File not Open";

// Shows the help topic of the context in a modal help window over the running application and
// makes the status line visible; "Help File not Open" when the file is missing or unreadable.
void ShowHelp(uint16_t context);
