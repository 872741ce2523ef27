/*
 * Wraps malloc and free with a count of held blocks and a test countdown that forces failure; a
 * StateReset puts them back to 0 and -1. With FailMemAfter(2), the first two GetMemChecked calls
 * succeed, and every later one returns false with the block left null.
 */
#include "comm/PortMemory.h"

#include <atomic>
#include <cstdlib>

#include "platform/state/StateReset.h"

namespace {

std::atomic<long> g_heldBlocks{0};
std::atomic<int> g_failAfter{-1};

const StateReset g_memoryReset(CORVID_THIS_LIBRARY, "port memory", [] {
    g_heldBlocks.store(0);
    g_failAfter.store(-1);
});

} // namespace

bool GetMemChecked(void*& block, std::size_t size) {
    block = nullptr;
    int remaining = g_failAfter.load();
    while (remaining >= 0) {
        if (remaining == 0) {
            return false;
        }
        if (g_failAfter.compare_exchange_weak(remaining, remaining - 1)) {
            break;
        }
    }
    // A zero size asks for one byte, so every success yields a block that is not null.
    block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        return false;
    }
    ++g_heldBlocks;
    return true;
}

void FreeMemChecked(void*& block) {
    if (block == nullptr) {
        return;
    }
    std::free(block);
    --g_heldBlocks;
    block = nullptr;
}

long HeldMemBlocks() {
    return g_heldBlocks.load();
}

void FailMemAfter(int successfulAllocations) {
    g_failAfter.store(successfulAllocations);
}
