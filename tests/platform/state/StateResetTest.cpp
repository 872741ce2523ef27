/*
 * Checks the order in which ResetAllState runs registrations: every StateStop before any
 * StateReset, a higher-ranked library before a lower one, and registration order within one
 * library. It then checks, through StateResetNames, the ranks the build gives the platform
 * libraries, and hands ExpectResetPutsBack a list of actions that each disturb one piece of
 * machine or service state, each with a check that must hold once the reset has run.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/bios/Bios.h"
#include "platform/bios/Int6B.h"
#include "platform/clock/Activity.h"
#include "platform/clock/Clock.h"
#include "platform/cpu/Cpu.h"
#include "platform/cpu/Io.h"
#include "platform/cpu/Pic.h"
#include "platform/dos/Dos.h"
#include "platform/line/Line.h"
#include "platform/machine/Wiring.h"
#include "platform/state/StateReset.h"
#include "platform/terminal/Console.h"
#include "tests/support/StateResetCheck.h"

namespace {

// What the order test's own registrations did, in the order they ran.
std::vector<std::string>& Ran() {
    // A function-local static is built on its first call, so the vector exists whenever a
    // registered lambda pushes to it, whatever the order of static initialisation.
    static std::vector<std::string> ran;
    return ran;
}

// Libraries as the build ranks them: "upper" uses "lower". Registered out of order on purpose;
// two share a library to show their order is kept.
constexpr ResetLibrary Lower{"test lower", 1};
// Rank 1000 against 1: the expected order puts every Upper entry before Lower's, so the higher
// rank runs first.
constexpr ResetLibrary Upper{"test upper", 1000};
const StateReset g_lower(Lower, "lower", [] { Ran().push_back("lower"); });
const StateReset g_upper(Upper, "upper", [] { Ran().push_back("upper"); });
// Registered between two resets, yet the expected order runs both stops ahead of every reset,
// whatever their library.
const StateStop g_lowerStop(Lower, "lower stop", [] { Ran().push_back("lower stop"); });
const StateReset g_upperLater(Upper, "upper later", [] { Ran().push_back("upper later"); });
const StateStop g_upperStop(Upper, "upper stop", [] { Ran().push_back("upper stop"); });

void Handler() {}

TEST(StateReset, StopsFirstThenEachLibraryBeforeWhatItUsesInRegistrationOrderWithinOne) {
    // Earlier resets in the same process also run these registrations, so the record is emptied
    // first.
    Ran().clear();
    ResetAllState();
    // Stops first (upper's rank before lower's), then upper's two resets in the order they were
    // registered, then lower's reset.
    EXPECT_EQ(Ran(), (std::vector<std::string>{"upper stop", "lower stop", "upper", "upper later",
                                               "lower"}));
}

// The ranks come from the build: the machine is put back before the rooms it is wired from, and
// DOS and the clock, which every reset above may still call, last.
TEST(StateReset, TheMachineStopsFirstAndTheRoomsItUsesGoAfterIt) {
    // Each name is "library: registration", in the order the reset runs them.
    const std::vector<std::string> names = StateResetNames();
    const auto at = [&names](const std::string& name) {
        // A missing name yields names.size(), which the loop below reports as unregistered before
        // the order checks rely on its position.
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    for (const char* name : {"platform_machine: machine thread", "platform_machine: machine",
                             "platform_dos: DOS", "platform_clock: clock", "platform_clock: activity",
                             "platform_terminal: console"}) {
        EXPECT_LT(at(name), static_cast<long>(names.size())) << name << " is not registered";
    }
    // Even the rank-1000 test library's reset comes after the machine thread.
    EXPECT_LT(at("platform_machine: machine thread"), at("test upper: upper"));
    EXPECT_LT(at("platform_machine: machine"), at("platform_dos: DOS"));
    EXPECT_LT(at("platform_terminal: console"), at("platform_dos: DOS"));
    EXPECT_LT(at("platform_dos: DOS"), at("platform_clock: clock"));
}

TEST(StateReset, PutsTheMachineAndItsServicesBack) {
    // Static so the object outlives the test body; after the reset the check compares Clock()
    // against its address.
    static FakeClock fakeClock;
    // mkdtemp rewrites the trailing XXXXXX in place, so folder then holds the real path that
    // becomes drive D.
    char folder[] = "/tmp/corvid-reset-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    unsetenv("CORVID_DRIVES");
    // Taken before anything is disturbed, so the check compares against whatever vector 0x60 held
    // at the start, not a fixed value.
    const InterruptHandler defaultAt60 = GetInterruptVector(0x60);
    // Each entry has a label, an action that changes one piece of state, and a predicate that must
    // be true after the reset.
    ExpectResetPutsBack({
        {"machine thread and UART",
         [] {
             AttachUart(0x3F8, 4, UartChip::Uart16550A, nullptr);
             StartMachine();
         },
         [] { return !MachineRunning() && UartAt(0x3F8) == nullptr; }},
        {"interrupt vector", [] { SetInterruptVector(0x60, &Handler); },
         [defaultAt60] { return GetInterruptVector(0x60) == defaultAt60; }},
        {"interrupt flag", [] { DisableInterrupts(); },
         [] { return CurrentInterruptState() == InterruptState::Enabled; }},
        {"PIC mask", [] { OutPort(PicMasterMaskPort, 0x00); },
         [] { return PicMask(PicController::Master) == PicResetMask; }},
        {"BIOS settings", [] { Bios().modelByte = 0xF8; },
         [] { return BiosModelByte() == BiosSettings{}.modelByte; }},
        {"int 6Bh line", [] { AttachNetworkLine(0, MakeMemoryLinePair().first); },
         [] { return NetworkLineAt(0) == nullptr; }},
        {"DOS drives and handles",
         [&folder] {
             // C maps to the root and D to the temporary folder; the check asks about drive 4,
             // counting A as 1.
             DosConfigure(std::string("C=/;D=") + folder);
             DosHandle handle = 0;
             // The result is not checked; what matters is that a handle stays open for the reset
             // to close.
             DosCreate("D:\\OPEN.TXT", 0, handle);
         },
         [] { return !DosDriveMapped(4) && DosOpenHandleCount() == 0; }},
        {"clock", [] { InstallClock(&fakeClock); }, [] { return &Clock() != &fakeClock; }},
        {"activity", [] { SignalActivity(); }, [] { return ActivitySignalCount() == 0; }},
        {"console attribute", [] { SetTextAttribute(0x1F); },
         [] { return TextAttribute() == NormalAttribute; }},
    });
    // The file created through drive D is removed first, so rmdir finds the folder empty.
    std::remove((std::string(folder) + "/OPEN.TXT").c_str());
    rmdir(folder);
}

} // namespace
