#include "folder/HeapRule.h"

#include <cstdlib>

#include "platform/state/StateReset.h"

HeapRuleState& HeapRule() {
    static HeapRuleState state;
    return state;
}

void ResetHeapRule() {
    HeapRule() = HeapRuleState{};
}

namespace {
const StateReset g_heapRuleReset(CORVID_THIS_LIBRARY, "heap rule", &ResetHeapRule);
} // namespace

void* HeapGet(std::size_t size) {
    HeapRuleState& rule = HeapRule();
    if (rule.grantsLeft == 0 || (rule.largestBlock != 0 && size > rule.largestBlock)) {
        ++rule.refused;
        return nullptr;
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        ++rule.refused;
        return nullptr;
    }
    if (rule.grantsLeft > 0) {
        --rule.grantsLeft;
    }
    return block;
}

void HeapFree(void* block) {
    std::free(block);
}

ScopedHeapLimit::ScopedHeapLimit(long grants, std::size_t largestBlock) : m_saved(HeapRule()) {
    HeapRule().grantsLeft = grants;
    HeapRule().largestBlock = largestBlock;
}

ScopedHeapLimit::~ScopedHeapLimit() {
    HeapRule() = m_saved;
}
