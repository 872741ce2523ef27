#include "app/ExitStatus.h"

int ExitStatusOf(const SessionEndFacts& facts) {
    if (facts.End == SessionEnd::LogInRefused) {
        return ExitLogInRefused;
    }
    // A folder that refused a write is the user's to mend; another call would fail the same way.
    if (facts.FolderWriteFailed) {
        return ExitIoError;
    }
    if (facts.End == SessionEnd::Completed && !facts.Aborted && !facts.OutgoingLeft) {
        return ExitAllDone;
    }
    return ExitTryAgain;
}
