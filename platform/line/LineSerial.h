#pragma once
// How a serial device's termios follows the UART's speed and framing, and how a device is
// locked against other programs while it is open (exposed for tests).
#include <termios.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/line/Line.h"
#include "platform/line/LineLock.h"

// The first of the device's lock file names: "LCK.." and the last part of its real path, so
// that /dev/serial/by-id names and /dev/ttyUSB0 share it.
std::string UucpLockName(const std::string& devicePath);

// OpenSerialDevice with the lock files in the first usable of lockDirectories (none for an
// empty list). The device is refused, with its holder named, when a live process has one of its
// lock files or an exclusive flock on it; once open, this process holds them all until it
// closes it.
std::unique_ptr<LineEndpoint> OpenSerialDeviceLocked(const std::string& path,
                                                     const std::vector<std::string>& lockDirectories,
                                                     std::string& error);

// A serial device or pseudo-terminal handed over already open (a terminal program starting a
// transfer program on its line): set up as a device path is, but not locked again, its owner
// holds the lock. Takes fd; the device's mode and status flags are put back when the line
// closes, so that the owner gets it back as it handed it over.
std::unique_ptr<LineEndpoint> AdoptSerialDevice(int fd, const std::string& description,
                                                std::string& error);

// Sets speed (the host's standard rate nearest to the divisor's; a tie takes the lower), data
// bits, parity and stop bits in a raw termios; everything else is left as it is.
void ApplyLineSettingsToTermios(const LineSettings& settings, termios& mode);
