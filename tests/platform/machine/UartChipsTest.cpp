// The chip table: what a program sees of a chip names the chip, and the wiring's names come from
// it.
#include <gtest/gtest.h>

#include <string>

#include "platform/machine/Wiring.h"
#include "platform/uart/UartChips.h"

namespace {

// Each row gives the two results IdentifyUartChip works from: whether the scratch register keeps
// what is written, and IIR bits 6..7 after the FIFO is switched on. Without a scratch register the
// answer is 8250B whatever IIR shows; with one, 00 and 01 give 16450, 10 gives 16550 and 11 gives
// 16550A.
TEST(UartChips, WhatAProgramSeesNamesTheChip) {
    struct Row {
        const char* label;
        bool scratchKeeps;
        uint8_t iirFifoBits;
        UartChip chip;
    };
    const Row rows[] = {
        {"no scratch register", false, 0x00, UartChip::Uart8250B},
        {"no scratch register, whatever IIR shows", false, Iir::FifoEnabled, UartChip::Uart8250B},
        {"scratch, FIFO bits stay 00", true, 0x00, UartChip::Uart16450},
        {"scratch, FIFO bits 01 (no real chip)", true, 0x40, UartChip::Uart16450},
        {"scratch, FIFO bits 10", true, Iir::FifoBroken, UartChip::Uart16550},
        {"scratch, FIFO bits 11", true, Iir::FifoEnabled, UartChip::Uart16550A},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(IdentifyUartChip(row.scratchKeeps, row.iirFifoBits), row.chip) << row.label;
    }
}

// The loop walks every entry of UartChipTraits, so any chip in the table other than the 16550A
// with a FIFO deeper than one byte fails here.
TEST(UartChips, OnlyThe16550AFifoHoldsMoreThanOneByte) {
    EXPECT_EQ(UartTraitsOf(UartChip::Uart16550A).fifoDepth, 16);
    for (const UartTraits& traits : UartChipTraits) {
        if (traits.chip != UartChip::Uart16550A) {
            EXPECT_EQ(traits.fifoDepth, 1) << traits.name;
        }
    }
}

// The joined list is checked word for word. Then each table entry must round-trip: its name parses
// back to its chip, and its chip gives back the same name.
TEST(UartChips, TheWiringNamesEveryChipOfTheTable) {
    EXPECT_EQ(UartChipNameList(), "8250B, 16450, 16550 or 16550A");
    for (const UartTraits& traits : UartChipTraits) {
        EXPECT_EQ(ParseUartChip(traits.name), traits.chip) << traits.name;
        EXPECT_STREQ(UartChipName(traits.chip), traits.name);
    }
}

} // namespace
