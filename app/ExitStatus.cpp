#include "app/ExitStatus.h"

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
