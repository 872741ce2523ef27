/*
 * These tests check that a state reset puts back three pieces of util state: the trace channels,
 * the date picture defaults and the last I/O error. Each entry gives a label, a step that changes
 * the state and a test that should hold after the reset.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/clock/Clock.h"
#include "platform/dos/Dos.h"
#include "platform/trace/Trace.h"
#include "tests/support/StateResetCheck.h"
#include "util/DatePicture.h"
#include "util/FileHelpers.h"

namespace {

TEST(UtilStateReset, PutsTraceDateDefaultsAndIoErrorsBack) {
    unsetenv(TraceVariable);
    static FakeClock longAgo(LocalDateTime{1999, 3, 14});
    ExpectResetPutsBack({
        {"trace channels", [] { ConfigureTrace("all"); },
         [] { return !TraceOn(TraceChannel::Session) && !TraceOn(TraceChannel::BProtocol); }},
        {"date picture defaults",
         [] {
             // The fake clock is installed only while the defaults are made, so they take its year
             // and differ from the real clock's.
             InstallClock(&longAgo);
             InitDatePictures();
             InstallClock(nullptr);
         },
         [] { return DefaultYear() == Clock().Now().year; }},
        {"last I/O error",
         [] {
             DosSetIoResult(5);
             IoFailed();
         },
         [] { return LastIoError() == 0; }},
    });
}

} // namespace
