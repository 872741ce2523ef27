#pragma once
// The chips of the 8250 family a UART position can hold, and what tells them apart, as one table
// read by the model (platform/Uart), the wiring's chip names and the driver's classification:
//   if (UartTraitsOf(chip).hasScratch) ...
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "platform/uart/UartRegisters.h"

// The chip fitted at a UART position (a setting of the wiring); indexes UartChipTraits.
enum class UartChip : uint8_t {
    Uart8250B,
    Uart16450,
    Uart16550,
    Uart16550A,
};

struct UartTraits {
    UartChip chip;
    const char* name;      // as the wiring names it
    const char* className; // as the driver reports the class it finds
    bool hasScratch;       // register 7 keeps what is written (it floats otherwise)
    bool hasFifoControl;   // FCR exists: IIR shows iirFifoBits while the FIFOs are on
    uint8_t iirFifoBits;   // IIR bits 6..7 while the FIFOs are on
    uint8_t fifoDepth;     // bytes each working FIFO holds; 1: the single holding register
};

inline constexpr UartTraits UartChipTraits[] = {
    {UartChip::Uart8250B, "8250B", "8250B", false, false, 0, 1},
    {UartChip::Uart16450, "16450", "8250A/16450", true, false, 0, 1},
    // The 16550's FIFOs switch on but do not work.
    {UartChip::Uart16550, "16550", "16550", true, true, Iir::FifoBroken, 1},
    {UartChip::Uart16550A, "16550A", "16550A", true, true, Iir::FifoEnabled, 16},
};
inline constexpr std::size_t UartChipCount = std::size(UartChipTraits);

constexpr const UartTraits& UartTraitsOf(UartChip chip) {
    return UartChipTraits[static_cast<std::size_t>(chip)];
}

// The chip whose traits a program can see: whether the scratch register keeps a value, and the
// IIR FIFO bits after it enabled the FIFOs. Bits that name no FIFO (01 comes from no real chip)
// give the chip without FIFO control.
constexpr UartChip IdentifyUartChip(bool scratchKeeps, uint8_t iirFifoBits) {
    for (const UartTraits& traits : UartChipTraits) {
        if (traits.hasScratch == scratchKeeps && traits.hasFifoControl &&
            traits.iirFifoBits == iirFifoBits) {
            return traits.chip;
        }
    }
    for (const UartTraits& traits : UartChipTraits) {
        if (traits.hasScratch == scratchKeeps && !traits.hasFifoControl) {
            return traits.chip;
        }
    }
    return UartChip::Uart16450;
}

namespace uart_chips_detail {
constexpr bool TableInEnumOrder() {
    for (std::size_t i = 0; i < UartChipCount; ++i) {
        if (static_cast<std::size_t>(UartChipTraits[i].chip) != i) {
            return false;
        }
    }
    return true;
}
} // namespace uart_chips_detail
static_assert(uart_chips_detail::TableInEnumOrder(), "UartChipTraits is indexed by UartChip");
static_assert(UartChipCount == static_cast<std::size_t>(UartChip::Uart16550A) + 1,
              "every UartChip has a row");
