#pragma once
// The direct UART driver's global state and its services that need no open port: the address
// table, the PS/2 address choice, classifying the chip at an address, the FIFO switch, and saving
// and restoring a UART.
#include <atomic>
#include <cstdint>

#include "comm/HardwareState.h"
#include "platform/uart/UartChips.h"

struct PortRecord;

constexpr int UartTableEntries = 8;
constexpr int UartEntryPoints = 4;

// A port's address and interrupt line in the table.
struct UartTableEntry {
    uint16_t base;
    uint8_t irq;
};
// The table as the driver starts: the four standard positions, then four more ports on IRQ 3.
extern const UartTableEntry DefaultUartTable[UartTableEntries];
// Where a PS/2 puts the ports of entries 2 and 3.
extern const UartTableEntry Ps2UartTable[2];

// Which addresses entries 2 and 3 get when a port there opens.
enum class Ps2AddressMode : uint8_t {
    Ps2 = 0,        // always the PS/2's
    Standard = 1,   // always the standard ones
    AskMachine = 2, // as IsPs2Machine says
};

// What ClassifyUart finds: nothing, or a chip, numbered after the chip table's order.
enum class UartClass : uint8_t { None, Uart8250B, Uart16450, Uart16550, Uart16550A };
constexpr UartClass UartClassOf(UartChip chip) {
    return static_cast<UartClass>(static_cast<uint8_t>(chip) + 1);
}
static_assert(UartClassOf(UartChip::Uart16550A) == UartClass::Uart16550A);
// "No UART", or the chip table's class name.
const char* UartClassName(UartClass uartClass);

// The driver's global state: the address table, the PS/2 address setting and the entry points.
struct UartDriverState {
    UartDriverState();
    // Stores an entry with the vector its IRQ is delivered to.
    void SetEntry(int index, UartTableEntry entry);

    uint16_t baseAddress[UartTableEntries];
    uint8_t irq[UartTableEntries];
    uint8_t vector[UartTableEntries];
    Ps2AddressMode ps2AddressMode = Ps2AddressMode::AskMachine;
    bool HandlerInUse[UartEntryPoints] = {false, false, false, false};
    // The record each entry point serves.
    std::atomic<PortRecord*> handlerRecord[UartEntryPoints] = {};
};
UartDriverState& UartDriver();
// Back to the initial tables with no entry point claimed (between tests).
void ResetUartDriver();

// Stores each nonzero value into the table entry for the index.
void SetUartTableEntry(uint8_t index, uint16_t baseAddress, uint8_t irq, uint8_t vector);
enum class ProbeUart { No, Yes };
// The class of the UART at base; with a probe, an address without a UART gives None.
UartClass ClassifyUart(uint16_t base, ProbeUart probe);
enum class FifoSetting { Disable, Enable };
void SetUartFifo(uint16_t base, FifoSetting setting, uint8_t triggerLevel);
// Turns the receive FIFO on at the trigger level when the chip at base has a usable one, so that
// it interrupts per burst rather than per byte.
void EnableUartFifoIfPresent(uint16_t base, uint8_t triggerLevel);
void SaveUart(uint16_t base, HardwareState& state);
void RestoreUart(uint16_t base, const HardwareState& state);
bool IsPs2Machine();
