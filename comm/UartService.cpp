// The UART driver's service routines: address tables, chip classification, FIFO control, saving
// and restoring a UART, and the PS/2 test.
#include "comm/CommStatus.h"
#include "comm/UartDriver.h"
#include "platform/bios/Bios.h"
#include "platform/cpu/Cpu.h"
#include "platform/cpu/Io.h"
#include "platform/cpu/Pic.h"
#include "platform/state/StateReset.h"
#include "platform/uart/UartPositions.h"
#include "platform/uart/UartRegisters.h"

const UartTableEntry DefaultUartTable[UartTableEntries] = {
    {ComPositions[0].base, ComPositions[0].irq},
    {ComPositions[1].base, ComPositions[1].irq},
    {ComPositions[2].base, ComPositions[2].irq},
    {ComPositions[3].base, ComPositions[3].irq},
    {0x4220, 3},
    {0x4228, 3},
    {0x5220, 3},
    {0x5228, 3},
};

const UartTableEntry Ps2UartTable[2] = {{0x3220, 3}, {0x3228, 3}};

namespace {

UartDriverState g_uartDriver;

// Any value the scratch register of a chip that has one gives back as written.
constexpr uint8_t ScratchTestPattern = 0xF0;

// The BIOS model byte of an AT; a higher one is an older machine, a lower one a PS/2.
constexpr uint8_t AtModelByte = 0xFC;
// An AT-model PS/2 has a submodel above this.
constexpr uint8_t LastAtSubmodel = 3;
// Set in the submodel byte of a configuration table that describes no PS/2.
constexpr uint8_t NotPs2Submodel = 0x80;

// The identification and modem-control registers read 0 in their unused bits, and the
// interrupt-enable register keeps a 0: a floating bus reads all ones.
bool UartAnswersAt(uint16_t base) {
    if ((InPort(base + UartReg::Iir) & Iir::AlwaysZero) != 0 ||
        (InPort(base + UartReg::Mcr) & Mcr::AlwaysZero) != 0) {
        return false;
    }
    const uint8_t oldIer = InPort(base + UartReg::Ier);
    OutPort(base + UartReg::Ier, 0);
    const bool ierWorks = InPort(base + UartReg::Ier) == 0;
    OutPort(base + UartReg::Ier, oldIer);
    return ierWorks;
}

bool ScratchKeepsAValue(uint16_t base) {
    const uint8_t scratch = InPort(base + UartReg::Scr);
    OutPort(base + UartReg::Scr, ScratchTestPattern);
    if (InPort(base + UartReg::Scr) != ScratchTestPattern) {
        return false;
    }
    OutPort(base + UartReg::Scr, scratch);
    return true;
}

// The IIR FIFO bits with the FIFOs switched on; switched off again unless they were on.
uint8_t FifoBitsWhenEnabled(uint16_t base) {
    const uint8_t oldIir = InPort(base + UartReg::Iir);
    OutPort(base + UartReg::Fcr, Fcr::Enable | Fcr::Trigger14);
    const uint8_t newIir = InPort(base + UartReg::Iir);
    if ((oldIir & Iir::FifoBits) != Iir::FifoBits) {
        OutPort(base + UartReg::Fcr, Fcr::Enable);
        OutPort(base + UartReg::Fcr, 0);
    }
    return newIir & Iir::FifoBits;
}

} // namespace

UartDriverState::UartDriverState() {
    for (int i = 0; i < UartTableEntries; ++i) {
        SetEntry(i, DefaultUartTable[i]);
    }
}

void UartDriverState::SetEntry(int index, UartTableEntry entry) {
    baseAddress[index] = entry.base;
    irq[index] = entry.irq;
    vector[index] = IrqVector(entry.irq);
}

const char* UartClassName(UartClass uartClass) {
    const std::size_t chip = static_cast<std::size_t>(uartClass) - 1;
    if (uartClass == UartClass::None || chip >= UartChipCount) {
        return "No UART";
    }
    return UartChipTraits[chip].className;
}

UartDriverState& UartDriver() {
    return g_uartDriver;
}

void ResetUartDriver() {
    UartDriverState fresh;
    UartDriverState& d = g_uartDriver;
    for (int i = 0; i < UartTableEntries; ++i) {
        d.baseAddress[i] = fresh.baseAddress[i];
        d.irq[i] = fresh.irq[i];
        d.vector[i] = fresh.vector[i];
    }
    d.ps2AddressMode = fresh.ps2AddressMode;
    for (int i = 0; i < UartEntryPoints; ++i) {
        d.HandlerInUse[i] = false;
        d.handlerRecord[i] = nullptr;
    }
}

namespace {
const StateReset g_driverReset(CORVID_THIS_LIBRARY, "UART driver", &ResetUartDriver);
} // namespace

void SetUartTableEntry(uint8_t index, uint16_t baseAddress, uint8_t irq, uint8_t vector) {
    CommStatus = 0;
    if (index >= UartTableEntries) {
        return;
    }
    UartDriverState& d = g_uartDriver;
    if (baseAddress != 0) {
        d.baseAddress[index] = baseAddress;
    }
    if (irq != 0) {
        d.irq[index] = irq;
    }
    if (vector != 0) {
        d.vector[index] = vector;
    }
}

UartClass ClassifyUart(uint16_t base, ProbeUart probe) {
    if (probe == ProbeUart::Yes && !UartAnswersAt(base)) {
        return UartClass::None;
    }
    if (!ScratchKeepsAValue(base)) {
        return UartClassOf(IdentifyUartChip(false, 0));
    }
    return UartClassOf(IdentifyUartChip(true, FifoBitsWhenEnabled(base)));
}

void SetUartFifo(uint16_t base, FifoSetting setting, uint8_t triggerLevel) {
    OutPort(base + UartReg::Fcr, Fcr::Enable);
    if (setting == FifoSetting::Disable) {
        OutPort(base + UartReg::Fcr, 0);
        return;
    }
    uint8_t trigger = Fcr::Trigger14;
    if (triggerLevel < 4) {
        trigger = Fcr::Trigger1;
    } else if (triggerLevel < 8) {
        trigger = Fcr::Trigger4;
    } else if (triggerLevel < 14) {
        trigger = Fcr::Trigger8;
    }
    OutPort(base + UartReg::Fcr, Fcr::Enable | trigger);
}

void EnableUartFifoIfPresent(uint16_t base, uint8_t triggerLevel) {
    const UartClass uartClass = ClassifyUart(base, ProbeUart::No);
    if (uartClass == UartClass::Uart16550 || uartClass == UartClass::Uart16550A) {
        SetUartFifo(base, FifoSetting::Enable, triggerLevel);
    }
}

void SaveUart(uint16_t base, HardwareState& state) {
    state.interruptEnable = InPort(base + UartReg::Ier);
    state.modemControl = InPort(base + UartReg::Mcr);
    state.lineControl = InPort(base + UartReg::Lcr);
    {
        InterruptGuard guard;
        OutPort(base + UartReg::Lcr, state.lineControl | Lcr::DivisorLatch);
        state.divisorLow = InPort(base + UartReg::Dll);
        state.divisorHigh = InPort(base + UartReg::Dlm);
        OutPort(base + UartReg::Lcr, state.lineControl);
    }
    state.fifoState = 0;
    if (ClassifyUart(base, ProbeUart::No) == UartClass::Uart16550A) {
        state.fifoState = InPort(base + UartReg::Iir);
    }
    state.previousHandler = nullptr;
    for (int i = 0; i < UartTableEntries; ++i) {
        if (g_uartDriver.baseAddress[i] == base) {
            state.previousHandler = GetInterruptVector(g_uartDriver.vector[i]);
            break;
        }
    }
}

void RestoreUart(uint16_t base, const HardwareState& state) {
    OutPort(base + UartReg::Ier, state.interruptEnable);
    OutPort(base + UartReg::Mcr, state.modemControl);
    {
        InterruptGuard guard;
        OutPort(base + UartReg::Lcr, state.lineControl | Lcr::DivisorLatch);
        OutPort(base + UartReg::Dll, state.divisorLow);
        OutPort(base + UartReg::Dlm, state.divisorHigh);
        OutPort(base + UartReg::Lcr, state.lineControl);
    }
    if (ClassifyUart(base, ProbeUart::No) == UartClass::Uart16550A) {
        if ((state.fifoState & Iir::FifoBits) == Iir::FifoBits) {
            SetUartFifo(base, FifoSetting::Enable, 8);
        } else {
            SetUartFifo(base, FifoSetting::Disable, 0);
        }
    }
    for (int i = 0; i < UartTableEntries; ++i) {
        if (g_uartDriver.baseAddress[i] == base) {
            SetInterruptVector(g_uartDriver.vector[i], state.previousHandler);
        }
    }
}

bool IsPs2Machine() {
    if (BiosModelByte() > AtModelByte) {
        return false;
    }
    BiosConfigTable table{};
    // A BIOS without the table is no PS/2.
    if (!BiosSystemConfiguration(table)) {
        return false;
    }
    const uint8_t model = table[BiosConfig::Model];
    const uint8_t submodel = table[BiosConfig::Submodel];
    if ((submodel & NotPs2Submodel) != 0) {
        return false;
    }
    if (model < AtModelByte) {
        return true;
    }
    return model == AtModelByte && submodel > LastAtSubmodel;
}
