#pragma once
// corvid-call --init NAME: a commented profile and a chat script to start from.
#include <string>

// Writes NAME.toml (mode 0600) and NAME.chat beside it in the profile directory, never over an
// existing file; returns the exit status and says what it wrote.
int WriteStarterFiles(const std::string& name, const std::string& profilePath);
