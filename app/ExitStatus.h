#pragma once
// The process exit status, in the values of sysexits.h, so that cron, a timer or a host program
// can tell a good run from a refused log-in or one to try again later. What the screen and the
// log say does not depend on it.
#include "session/Engine.h"

constexpr int ExitAllDone = 0;
constexpr int ExitUsage = 64;        // EX_USAGE: a wrong argument
constexpr int ExitCannotCreate = 73; // EX_CANTCREAT: a folder cannot be made
constexpr int ExitIoError = 74;      // EX_IOERR: a folder cannot be written
constexpr int ExitTryAgain = 75;     // EX_TEMPFAIL: may pass; nothing is lost
constexpr int ExitLogInRefused = 77; // EX_NOPERM
constexpr int ExitParameters = 78;   // EX_CONFIG: session parameters unusable

// What the session phase saw at its end, beside what the script marked.
struct SessionEndFacts {
    SessionEnd End = SessionEnd::Unfinished;
    bool FolderWriteFailed = false;
    // Sending was asked and the outgoing folder still holds messages.
    bool OutgoingLeft = false;
    // The service took the log-in; the user or a signal cancelled the session.
    bool LoggedIn = false;
    bool Cancelled = false;
};

int ExitStatusOf(const SessionEndFacts& facts);

// The variable naming a descriptor a host program (corvid-call) reads how far a session got
// from, written at its end, one word a line: "logged-in" when the service took the log-in,
// "cancelled" when Esc, Cancel or a signal ended it. A session that ended before its log-in
// and was not cancelled (the line lost, no carrier) changed nothing and may be made again.
constexpr const char* ReportFdVariable = "CORVID_REPORT_FD";
// Writes those lines when the variable names a descriptor; nothing otherwise.
void TellHostProgram(const SessionEndFacts& facts);
