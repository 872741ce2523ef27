#pragma once
// The private directory of one run: TLINFO.DAT with the password and corvid's work files live
// there, readable by the user alone, and nothing of it outlives the run.
#include <string>

// Makes corvid-call-PID-XXXXXX (mode 0700) under $XDG_RUNTIME_DIR, or /tmp without it. First
// erases those a run killed outright (SIGKILL, a power cut) left behind: their process is gone.
bool MakePrivateDir(std::string& path, std::string& error);

// Erases the directory and all in it; nothing for an empty path.
void ErasePrivateDir(const std::string& path);
