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

// What the stage-order test's own registrations did, in the order they ran.
std::vector<std::string>& Ran() {
    static std::vector<std::string> ran;
    return ran;
}

// Registered out of stage order on purpose; two share a stage to show their order is kept.
const StateReset g_util(ResetStage::Util, "test util", [] { Ran().push_back("util"); });
const StateReset g_app(ResetStage::App, "test app", [] { Ran().push_back("app"); });
const StateReset g_services(ResetStage::Services, "test services",
                            [] { Ran().push_back("services"); });
const StateReset g_machine(ResetStage::Machine, "test machine", [] { Ran().push_back("machine"); });
const StateReset g_appLater(ResetStage::App, "test app later", [] { Ran().push_back("app later"); });

void Handler() {}

TEST(StateReset, RunsStageByStageAndInRegistrationOrderWithinAStage) {
    Ran().clear();
    ResetAllState();
    EXPECT_EQ(Ran(), (std::vector<std::string>{"machine", "app", "app later", "util", "services"}));
}

TEST(StateReset, TheMachineStopsFirstAndItsServicesGoLast) {
    const std::vector<std::string> names = StateResetNames();
    const auto at = [&names](const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    for (const char* name : {"machine", "DOS", "clock", "activity", "console"}) {
        EXPECT_LT(at(name), static_cast<long>(names.size())) << name << " is not registered";
    }
    EXPECT_LT(at("machine"), at("test app"));
    EXPECT_GT(at("DOS"), at("test util"));
    EXPECT_GT(at("clock"), at("test util"));
}

TEST(StateReset, PutsTheMachineAndItsServicesBack) {
    static FakeClock fakeClock;
    char folder[] = "/tmp/corvid-reset-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    unsetenv("CORVID_DRIVES");
    const InterruptHandler defaultAt60 = GetInterruptVector(0x60);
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
             DosConfigure(std::string("C=/;D=") + folder);
             DosHandle handle = 0;
             DosCreate("D:\\OPEN.TXT", 0, handle);
         },
         [] { return !DosDriveMapped(4) && DosOpenHandleCount() == 0; }},
        {"clock", [] { InstallClock(&fakeClock); }, [] { return &Clock() != &fakeClock; }},
        {"activity", [] { SignalActivity(); }, [] { return ActivitySignalCount() == 0; }},
        {"console attribute", [] { SetTextAttribute(0x1F); },
         [] { return TextAttribute() == NormalAttribute; }},
    });
    std::remove((std::string(folder) + "/OPEN.TXT").c_str());
    rmdir(folder);
}

} // namespace
