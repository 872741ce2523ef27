#pragma once
// The line of a mail run, taken once by corvid-call and handed to corvid open: a serial device
// or pseudo-terminal locked as corvid locks one (its UUCP lock files and an exclusive flock), or a
// TCP or Unix socket connected here. Other wiring (exec:, stdio, pty) is corvid's own to open.
#include <memory>
#include <string>

#include "platform/line/LineLock.h"

enum class LineTake { Taken, Busy, Failed };

struct CallLine {
    std::string spec;
    int fd = -1;                      // the open line; -1 when corvid opens it itself
    bool device = false;              // a terminal device: DTR and termios apply
    std::shared_ptr<DeviceLock> lock; // its lock files, while we hold them
};

// Whether corvid-call opens this kind of line itself (and can run connect on it).
bool OpenedHere(const std::string& spec);

// Opens and locks the line; speed is the device's rate for the connect command (0: as it is).
// Busy: another program holds it.
LineTake TakeLine(const std::string& spec, long speed, CallLine& line, std::string& error);

// Runs a shell command with its standard input and output on the line, as pppd runs its
// connect script; its standard error stays ours. Returns its exit status (-1: it did not run
// or was killed).
int RunOnLine(const std::string& command, const CallLine& line);

// Hangs up: the hangup command when there is one, else DTR drops (a socket is shut down).
void HangUp(const CallLine& line, const std::string& hangupCommand);

// Closes the line and removes its lock files.
void ReleaseLine(CallLine& line);
