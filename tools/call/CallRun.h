#pragma once
// One mail run from a profile: the session parameters into a private directory, the line
// taken and dialled, corvid run on it, the line hung up and let go, the new mail delivered.
#include "tools/call/Profile.h"

enum class CallMode { Run, DryRun };

// Returns the exit status (tools/call/CallStatus.h). DryRun checks everything that needs no
// line and no password command, and says what a run would do.
int RunCall(const CallProfile& profile, CallMode mode);
