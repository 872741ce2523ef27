// The interrupt flag, the vector table, the two 8259s and their dispatch, the bus and the BIOS.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/bios/Bios.h"
#include "platform/cpu/Cpu.h"
#include "platform/cpu/Io.h"
#include "platform/cpu/Pic.h"
#include "platform/machine/Wiring.h"

namespace {

// Each test gets its own ScopedMachine, since gtest builds a new fixture for every test. The first
// test expects interrupts to start out enabled.
class Interrupts : public ::testing::Test {
  protected:
    ScopedMachine m_machine;
};

// Handlers write down what they saw; one set per test, reset by the fixture.
std::vector<int> g_seen;
// g_runs is atomic because handlers run on the dispatching thread. g_seen is plain: it is read
// only after DispatchElsewhere has joined that thread, and the join orders the accesses.
std::atomic<int> g_runs{0};

// Each Id gives a separate function with its own address, so tests can tell vectors apart by
// pointer, for example Record<1> against Record<4>.
template <int Id> void Record() {
    g_seen.push_back(Id);
    ++g_runs;
}

// Dispatches from another thread, as the machine thread would.
bool DispatchElsewhere() {
    // ran is written on the other thread and read only after join, so it needs no atomic. It
    // carries DispatchInterrupts' answer, which the tests take as whether a handler was run.
    bool ran = false;
    std::thread machine([&] { ran = DispatchInterrupts(); });
    machine.join();
    return ran;
}

TEST_F(Interrupts, FlagSaveDisableAndRestorePrevious) {
    EXPECT_EQ(CurrentInterruptState(), InterruptState::Enabled);
    InterruptState outer = SaveAndDisableInterrupts();
    EXPECT_EQ(outer, InterruptState::Enabled);
    EXPECT_EQ(CurrentInterruptState(), InterruptState::Disabled);
    {
        InterruptGuard inner;
        EXPECT_EQ(CurrentInterruptState(), InterruptState::Disabled);
    }
    EXPECT_EQ(CurrentInterruptState(), InterruptState::Disabled)
        << "the inner guard restores 'disabled', not 'enabled'";
    RestoreInterrupts(outer);
    EXPECT_EQ(CurrentInterruptState(), InterruptState::Enabled);
    // Restoring Disabled while already disabled leaves the flag clear. EnableInterrupts then sets
    // it again outright.
    DisableInterrupts();
    RestoreInterrupts(InterruptState::Disabled);
    EXPECT_EQ(CurrentInterruptState(), InterruptState::Disabled);
    EnableInterrupts();
    EXPECT_EQ(CurrentInterruptState(), InterruptState::Enabled);
}

// The rows follow two bases: IRQ 0–7 map to 0x08 + irq on the master, and IRQ 8–15 map to 0x70 +
// (irq − 8) on the slave. For example, IRQ 9 maps to 0x71 and IRQ 15 to 0x77.
TEST_F(Interrupts, IrqsMapToTheirVectors) {
    const struct {
        int irq;
        uint8_t vector;
    } rows[] = {{0, 0x08}, {3, 0x0B}, {4, 0x0C}, {7, 0x0F}, {8, 0x70}, {9, 0x71}, {15, 0x77}};
    for (const auto& row : rows) {
        EXPECT_EQ(IrqVector(row.irq), row.vector) << "IRQ " << row.irq;
    }
}

TEST_F(Interrupts, VectorTableKeepsHandlersAndPutsDefaultsBack) {
    InterruptHandler original = GetInterruptVector(0x0C);
    // Checking non-null first means the final equality cannot pass just because both values are
    // null.
    ASSERT_NE(original, nullptr);
    SetInterruptVector(0x0C, &Record<1>);
    EXPECT_EQ(GetInterruptVector(0x0C), &Record<1>);
    EXPECT_NE(GetInterruptVector(0x0B), &Record<1>) << "other vectors untouched";
    // Setting nullptr does not leave the slot empty; it brings back the handler seen at the start.
    SetInterruptVector(0x0C, nullptr);
    EXPECT_EQ(GetInterruptVector(0x0C), original);
}

// A set bit in a mask byte masks that controller line. IRQ 4 is master bit 0x10. IRQ 9 is slave
// bit 0x02, and it reaches the master through the cascade on master bit 0x04.
struct MaskRow {
    const char* label;
    int irq;
    uint8_t masterMask;
    uint8_t slaveMask;
    bool delivered;
};

TEST_F(Interrupts, AnIrqReachesItsVectorOnlyWhenUnmaskedAtEveryController) {
    const MaskRow rows[] = {
        {"IRQ 4 unmasked", 4, static_cast<uint8_t>(~0x10), 0xFF, true},
        {"IRQ 4 masked", 4, 0xFF, 0x00, false},
        {"IRQ 9 unmasked with the cascade", 9, static_cast<uint8_t>(~0x04),
         static_cast<uint8_t>(~0x02), true},
        {"IRQ 9 unmasked, cascade masked", 9, 0xFF, static_cast<uint8_t>(~0x02), false},
        {"IRQ 9 masked at the slave", 9, static_cast<uint8_t>(~0x04), 0xFF, false},
    };
    for (const MaskRow& row : rows) {
        SCOPED_TRACE(row.label);
        // Reset per row, so masks and requests from the previous row do not carry over.
        ResetMachine();
        g_seen.clear();
        SetInterruptVector(IrqVector(row.irq), &Record<1>);
        OutPort(PicMasterMaskPort, row.masterMask);
        OutPort(PicSlaveMaskPort, row.slaveMask);
        SetIrqLine(row.irq, IrqLevel::High);
        EXPECT_EQ(InterruptPending(), row.delivered);
        // Delivery has to agree three ways: pending, dispatched, and the handler seen exactly
        // once.
        EXPECT_EQ(DispatchElsewhere(), row.delivered);
        EXPECT_EQ(g_seen.size(), row.delivered ? 1u : 0u);
        SetIrqLine(row.irq, IrqLevel::Low);
    }
}

TEST_F(Interrupts, PriorityInServiceAndEndOfInterrupt) {
    g_seen.clear();
    // Mask 0x00 opens every master line, so IRQ 3 and IRQ 4 can both request.
    OutPort(PicMasterMaskPort, 0x00);
    SetIrqLine(4, IrqLevel::High);
    SetIrqLine(3, IrqLevel::High);
    EXPECT_EQ(AcknowledgeInterrupt(), 0x0B) << "IRQ 3 outranks IRQ 4";
    EXPECT_EQ(AcknowledgeInterrupt(), -1) << "IRQ 4 waits while IRQ 3 is in service";
    // IRQ 3's in-service bit is 1 << 3 = 0x08.
    EXPECT_EQ(PicInService(PicController::Master), 0x08);
    // A non-specific EOI clears the highest-priority in-service bit, here IRQ 3's. That lets the
    // waiting IRQ 4 be acknowledged next, as vector 0x0C.
    OutPort(PicMasterCommandPort, PicNonSpecificEoi);
    EXPECT_EQ(PicInService(PicController::Master), 0x00);
    EXPECT_EQ(AcknowledgeInterrupt(), 0x0C);
    // A specific EOI names its line in the low bits: 4 clears bit 0x10. Together with the earlier
    // EOI, this makes the count 2.
    OutPort(PicMasterCommandPort, PicSpecificEoi | 4);
    EXPECT_EQ(PicInService(PicController::Master), 0x00);
    EXPECT_EQ(PicEoiCount(PicController::Master), 2u);
    EXPECT_EQ(AcknowledgeInterrupt(), -1) << "edge-triggered: a line held high asks once";
    // PicReadIsr and PicReadIrr choose which register the next read of the command port returns.
    OutPort(PicMasterCommandPort, PicReadIsr);
    EXPECT_EQ(InPort(PicMasterCommandPort), 0x00);
    OutPort(PicMasterCommandPort, PicReadIrr);
    EXPECT_EQ(InPort(PicMasterCommandPort), 0x00);
    SetIrqLine(4, IrqLevel::Low);
    SetIrqLine(4, IrqLevel::High);
    // No new selection was written since PicReadIrr, so this read still returns the request
    // register. It shows IRQ 4's bit, 0x10.
    EXPECT_EQ(InPort(PicMasterCommandPort), 0x10) << "a new rising edge is a new request";
}

TEST_F(Interrupts, DefaultHandlerOfASlaveIrqAcknowledgesBothControllers) {
    OutPort(PicMasterMaskPort, static_cast<uint8_t>(~0x04));
    OutPort(PicSlaveMaskPort, static_cast<uint8_t>(~0x02));
    SetIrqLine(9, IrqLevel::High);
    EXPECT_TRUE(DispatchElsewhere());
    EXPECT_EQ(PicEoiCount(PicController::Slave), 1u);
    EXPECT_EQ(PicEoiCount(PicController::Master), 1u);
    EXPECT_EQ(PicInService(PicController::Slave), 0);
    EXPECT_EQ(PicInService(PicController::Master), 0);
}

// IRQ 4 is raised only once. The request stays pending under the guard and is dispatched after the
// guard ends, without being raised again.
TEST_F(Interrupts, NoHandlerRunsWhileTheMainLineHasInterruptsDisabled) {
    g_runs = 0;
    SetInterruptVector(0x0C, &Record<4>);
    OutPort(PicMasterMaskPort, static_cast<uint8_t>(~0x10));
    {
        InterruptGuard guard;
        SetIrqLine(4, IrqLevel::High);
        EXPECT_FALSE(DispatchElsewhere());
        EXPECT_EQ(g_runs, 0);
    }
    EXPECT_TRUE(DispatchElsewhere());
    EXPECT_EQ(g_runs, 1);
}

// g_nestedDispatch starts true, so reading false proves the inner DispatchInterrupts was called
// and declined. g_flagInside starts at −1 for "handler never ran".
std::atomic<bool> g_nestedDispatch{true};
std::atomic<int> g_flagInside{-1};

void TriesToNest() {
    g_flagInside = CurrentInterruptState() == InterruptState::Disabled ? 0 : 1;
    EnableInterrupts(); // STI inside a handler does not open the door to another one
    SetIrqLine(3, IrqLevel::High);
    g_nestedDispatch = DispatchInterrupts();
    // This handler replaces the vector's own, so it ends IRQ 4's service itself before returning.
    OutPort(PicMasterCommandPort, PicNonSpecificEoi);
}

TEST_F(Interrupts, HandlersRunWithTheFlagClearAndNeverNest) {
    g_runs = 0;
    SetInterruptVector(0x0C, &TriesToNest);
    SetInterruptVector(0x0B, &Record<3>);
    // ~0x18 opens both IRQ 3 (0x08) and IRQ 4 (0x10). The test raises only IRQ 4; the IRQ 3
    // request comes from inside the handler.
    OutPort(PicMasterMaskPort, static_cast<uint8_t>(~0x18));
    SetIrqLine(4, IrqLevel::High);
    EXPECT_TRUE(DispatchElsewhere());
    EXPECT_EQ(g_flagInside, 0);
    EXPECT_FALSE(g_nestedDispatch);
    EXPECT_EQ(g_runs, 1) << "IRQ 3 ran after IRQ 4's handler returned, in the same dispatch";
}

// The port − 0x300 index holds only while the bus calls this device for its two mapped ports,
// 0x300 and 0x301.
class TwoRegisters : public IoDevice {
  public:
    uint8_t values[2] = {0x11, 0x22};
    uint8_t In(uint16_t port) override { return values[port - 0x300]; }
    void Out(uint16_t port, uint8_t value) override { values[port - 0x300] = value; }
};

TEST_F(Interrupts, BusDispatchesByAddress) {
    TwoRegisters device;
    MapIoRange(0x300, 2, &device);
    EXPECT_EQ(InPort(0x300), 0x11);
    EXPECT_EQ(InPort(0x301), 0x22);
    // 0x302 lies past the two-port range, so it reads as unmapped: 0xFF.
    EXPECT_EQ(InPort(0x302), 0xFF);
    OutPort(0x301, 0x99);
    OutPort(0x302, 0x55); // lost
    EXPECT_EQ(device.values[1], 0x99);
    UnmapIoDevice(&device);
    EXPECT_EQ(InPort(0x300), 0xFF);
    EXPECT_EQ(InPort(PicMasterMaskPort), PicResetMask) << "the controllers stay on the bus";
}

TEST_F(Interrupts, BiosIsAnAtClassMachineUnlessToldOtherwise) {
    // These are the defaults that ResetBios brings back: model 0xFC, submodel 0x01, and a table
    // length of 8 stored as a low byte and a high byte.
    EXPECT_EQ(BiosModelByte(), 0xFC);
    BiosConfigTable table{};
    ASSERT_TRUE(BiosSystemConfiguration(table));
    EXPECT_EQ(table[BiosConfig::Model], 0xFC);
    EXPECT_EQ(table[BiosConfig::Submodel], 0x01);
    EXPECT_EQ(table[BiosConfig::LengthLow] | (table[BiosConfig::LengthHigh] << 8), 8);
    // The model byte and the table's model entry are separate fields, so the test sets both.
    Bios().modelByte = 0xF8;
    Bios().configTable[BiosConfig::Model] = 0xF8;
    EXPECT_EQ(BiosModelByte(), 0xF8);
    ASSERT_TRUE(BiosSystemConfiguration(table));
    EXPECT_EQ(table[BiosConfig::Model], 0xF8);
    // With table support off, BiosSystemConfiguration reports failure.
    Bios().supportsConfigTable = false;
    EXPECT_FALSE(BiosSystemConfiguration(table));
    ResetBios();
    EXPECT_EQ(BiosModelByte(), 0xFC);
}

} // namespace
