/*
 * Checks that the comm state reset restores four pieces of shared state: the port status, the port
 * table, the port-memory allocation rule and the UART driver table. ExpectResetPutsBack gets one
 * entry per piece. Each entry has a name, a step that changes that state, and a check that passes
 * only once the state is back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "comm/CommStatus.h"
#include "comm/PortMemory.h"
#include "comm/PortRecord.h"
#include "comm/UartDriver.h"
#include "tests/support/StateResetCheck.h"

namespace {

// Gets and frees an 8-byte block. It returns true only if the allocation worked, which shows that
// the failing rule set by FailMemAfter(0) was lifted.
bool CanAllocate() {
    void* block = nullptr;
    const bool got = GetMemChecked(block, 8);
    FreeMemChecked(block);
    return got;
}

TEST(CommStateReset, PutsStatusPortTableMemoryRuleAndUartDriverBack) {
    // These are static so the capture-less lambdas can reach them. leftOpen must outlive the check
    // that reads PortTable.
    static PortRecord leftOpen;
    static void* heldBlock = nullptr;
    // The first UART base address is read before any change, so the check compares against the
    // starting entry.
    const uint16_t firstBase = UartDriver().baseAddress[0];
    ExpectResetPutsBack({
        {"port status", [] { CommStatus = 8003; }, [] { return CommStatus == 0; }},
        {"port table", [] { PortTable[3] = &leftOpen; },
         [] {
             return std::all_of(std::begin(PortTable), std::end(PortTable),
                                [](const PortRecord* entry) { return entry == nullptr; });
         }},
        {"port memory",
         [] {
             GetMemChecked(heldBlock, 16);
             FailMemAfter(0);
         },
         [] { return HeldMemBlocks() == 0 && CanAllocate(); }},
        {"UART driver table", [] { SetUartTableEntry(0, 0x4220, 3, 0x0B); },
         [firstBase] { return UartDriver().baseAddress[0] == firstBase; }},
    });
    std::free(heldBlock);
}

} // namespace
