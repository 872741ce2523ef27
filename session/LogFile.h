#pragma once
// The run's log file: opened for appending at start-up, one CR LF line per event, closed at
// shutdown. A log that cannot be opened is not an error; the run simply has none.
#include <string>

#include "platform/dos/Dos.h"

struct LogFileState {
    bool LogOpen = false;
    DosHandle Handle = 0; // valid while LogOpen
};

LogFileState& LogFile();

// Opens the named file for appending, or creates it empty when that fails. Sets LogOpen.
// An empty name opens nothing. Leaves no I/O error pending.
bool OpenLogFile(const std::string& name);
// Writes the text and CR LF when the log is open; nothing otherwise.
void WriteLogText(const std::string& line);
// Closes the log if it is open and discards any I/O error of the close. Also the reset for tests.
void CloseLogFile();

// One event line: the time by the session parameters' TimePicture, two blanks, the date by their
// DatePicture, two blanks, the text. Nothing when the log is not open.
void LogLine(const std::string& text);
