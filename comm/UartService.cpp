// The UART driver's service routines: address tables, chip classification, FIFO control, saving
// and restoring a UART, and the PS/2 test.
#include "comm/UartPort.h"
#include "platform/Bios.h"
#include "platform/Cpu.h"
#include "platform/Io.h"
#include "platform/UartRegisters.h"

const char* const UartClassNames[5] = {"No UART", "8250B", "8250A/16450", "16550", "16550A"};

namespace {

UartDriverState g_uartDriver;

} // namespace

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
    d.Ps2AddressMode = fresh.Ps2AddressMode;
    for (int i = 0; i < UartEntryPoints; ++i) {
        d.HandlerInUse[i] = false;
        d.handlerRecord[i] = nullptr;
    }
}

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

uint8_t ClassifyUart(uint16_t base, ProbeUart probe) {
    if (probe == ProbeUart::Yes) {
        const uint8_t iir = InPort(base + UartReg::Iir);
        const uint8_t mcr = InPort(base + UartReg::Mcr);
        if ((iir & 0x30) != 0 || (mcr & 0xE0) != 0) {
            return UartClassNone;
        }
        const uint8_t oldIer = InPort(base + UartReg::Ier);
        OutPort(base + UartReg::Ier, 0);
        const bool ierWorks = InPort(base + UartReg::Ier) == 0;
        OutPort(base + UartReg::Ier, oldIer);
        if (!ierWorks) {
            return UartClassNone;
        }
    }
    const uint8_t scratch = InPort(base + UartReg::Scr);
    OutPort(base + UartReg::Scr, 0xF0);
    if (InPort(base + UartReg::Scr) != 0xF0) {
        return UartClass8250B;
    }
    OutPort(base + UartReg::Scr, scratch);

    const uint8_t oldIir = InPort(base + UartReg::Iir);
    OutPort(base + UartReg::Fcr, Fcr::Enable | Fcr::Trigger14);
    const uint8_t newIir = InPort(base + UartReg::Iir);
    if ((oldIir & Iir::FifoBits) != Iir::FifoBits) {
        OutPort(base + UartReg::Fcr, Fcr::Enable);
        OutPort(base + UartReg::Fcr, 0);
    }
    switch (newIir & Iir::FifoBits) {
    case Iir::FifoEnabled:
        return UartClass16550A;
    case Iir::FifoBroken:
        return UartClass16550;
    default:
        // Bits 01 come from no real chip; without a usable FIFO it counts as a 16450.
        return UartClass16450;
    }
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
    if (ClassifyUart(base, ProbeUart::No) == UartClass16550A) {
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
    if (ClassifyUart(base, ProbeUart::No) == UartClass16550A) {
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
    if (BiosModelByte() > 0xFC) {
        return false;
    }
    BiosConfigTable table{};
    // A BIOS without the table is no PS/2.
    if (!BiosSystemConfiguration(table)) {
        return false;
    }
    const uint8_t model = table[BiosConfig::Model];
    const uint8_t submodel = table[BiosConfig::Submodel];
    if ((submodel & 0x80) != 0) {
        return false;
    }
    if (model < 0xFC) {
        return true;
    }
    return model == 0xFC && submodel > 3;
}
