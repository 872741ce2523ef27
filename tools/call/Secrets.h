#pragma once
// The session password: from a command's first output line, a file only its owner can read,
// or the profile itself when only its owner can read that. It is never put in an argument
// list, the environment or a message.
#include <string>

#include "tools/call/Profile.h"

// Whether the files that hold the password are private (as ssh asks of a private key): the
// profile for an inline password, the password file for password_file. On false, error says
// which file and why.
bool SecretFilesArePrivate(const CallProfile& profile, std::string& error);

// The password itself; runs password_command. On false, error says why (never the password).
bool ReadPassword(const CallProfile& profile, std::string& password, std::string& error);
