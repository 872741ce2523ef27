#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dos/Dos.h"
#include "session/CisSession.h"
#include "session/Engine.h"
#include "session/LogFile.h"
#include "session/MciConvert.h"
#include "session/MepLink.h"
#include "session/Primitives.h"
#include "tests/support/StateResetCheck.h"

namespace {

int g_drains = 0;

void CountDrain() {
    ++g_drains;
}

bool DrainRunsNoHook() {
    const int before = g_drains;
    DrainLine();
    return g_drains == before;
}

TEST(SessionStateReset, PutsTheSessionVariablesLogDrainHookAndScriptStateBack) {
    char folder[] = "/tmp/corvid-reset-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    unsetenv("CORVID_DRIVES");
    std::string dosFolder;
    ASSERT_TRUE(DosFromHostPath(folder, dosFolder));
    ExpectResetPutsBack({
        {"session variables",
         [] {
             GotoState(7);
             Session().Aborted = true;
             Session().CaptureBuffer = "Mail!";
         },
         [] {
             return Session().SessionState == StateIdle && !Session().Aborted &&
                    Session().CaptureBuffer.empty();
         }},
        {"log file", [&dosFolder] { OpenLogFile(dosFolder + "\\CORVID.LOG"); },
         [] { return !LogFile().LogOpen && DosOpenHandleCount() == 0; }},
        {"line drain hook", [] { SetLineDrainHook(&CountDrain); }, &DrainRunsNoHook},
        {"CompuServe script",
         [] {
             Cis().TextWaiting = true;
             Cis().BinariesListed = 2;
             Cis().DeleteSent = true;
         },
         [] { return !Cis().TextWaiting && Cis().BinariesListed == 0 && !Cis().DeleteSent; }},
        {"batch protocol link",
         [] {
             Mep().LoginTries = 3;
             Mep().MessagesWaiting = false;
             Mep().LastCommand = "TEXT";
         },
         [] { return Mep().LoginTries == 0 && Mep().MessagesWaiting && Mep().LastCommand.empty(); }},
        {"MCI Mail conversion",
         [] {
             MciConversion().BinaryMode = true;
             MciConversion().BinaryName = "REPORT.PDF";
             MciConversion().AttachmentSeen = true;
         },
         [] {
             return !MciConversion().BinaryMode && MciConversion().BinaryName.empty() &&
                    !MciConversion().AttachmentSeen;
         }},
    });
    std::remove((std::string(folder) + "/CORVID.LOG").c_str());
    rmdir(folder);
}

} // namespace
