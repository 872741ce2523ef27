#include "app/ExitStatus.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

int ExitStatusOf(const SessionEndFacts& facts) {
    if (facts.End == SessionEnd::LogInRefused) {
        return ExitLogInRefused;
    }
    // A folder that refused a write is the user's to mend; another call would fail the same way.
    if (facts.FolderWriteFailed) {
        return ExitIoError;
    }
    // The script marked Completed only when no abort had come by then; a line that drops after
    // the log-off (the service hangs up) flags an abort that changes nothing.
    if (facts.End == SessionEnd::Completed && !facts.OutgoingLeft) {
        return ExitAllDone;
    }
    return ExitTryAgain;
}

void TellHostProgram(const SessionEndFacts& facts) {
    const char* named = std::getenv(ReportFdVariable);
    if (named == nullptr || *named == '\0') {
        return;
    }
    char* end = nullptr;
    const long fd = std::strtol(named, &end, 10);
    if (*end != '\0' || fd < 0) {
        return;
    }
    std::string report;
    if (facts.LoggedIn) {
        report += "logged-in\n";
    }
    if (facts.Cancelled) {
        report += "cancelled\n";
    }
    if (!report.empty() && write(static_cast<int>(fd), report.data(), report.size()) < 0) {
        return; // the host program went: nothing to tell
    }
}
