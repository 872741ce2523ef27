#pragma once
// corvid-folder's exit statuses, the same for every command: the values of sysexits.h, so that
// a caller such as a mail run can tell what went wrong.
constexpr int ExitOk = 0;
constexpr int ExitUsage = 64;       // EX_USAGE: a command, option or argument that is wrong
constexpr int ExitRefused = 65;     // EX_DATAERR: input refused for what it holds
constexpr int ExitNoInput = 66;     // EX_NOINPUT: a folder, message or file not there or unreadable
constexpr int ExitNoMemory = 71;    // EX_OSERR: memory refused
constexpr int ExitCannotMake = 73;  // EX_CANTCREAT: a folder or file that cannot be made
constexpr int ExitWriteFailed = 74; // EX_IOERR: a write that failed

#include <string>

// Says why on standard error, with where to look, and gives ExitUsage.
int UsageError(const std::string& why);

// The whole of a host file; false when it cannot be read.
bool ReadHostFile(const std::string& path, std::string& bytes);
