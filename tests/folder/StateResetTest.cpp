/*
 * Checks that the state reset puts back each piece of shared folder state a test may change: the
 * heap rule's grants and refusal tally, the text file fault counters, and the line store's
 * allocate hook. Each entry gives a label, a step that changes the state, and the condition the
 * reset state must meet.
 */
#include <gtest/gtest.h>

#include "folder/HeapRule.h"
#include "folder/LineStore.h"
#include "folder/TextFile.h"
#include "tests/support/StateResetCheck.h"

namespace {

// An allocate hook that refuses every block, so the check can see that the reset installed a
// different one.
bool RefuseAll(LineHandle&, uint16_t) {
    return false;
}

TEST(FolderStateReset, PutsTheHeapRuleTextFaultsAndLineStoreBack) {
    ExpectResetPutsBack({
        {"heap rule",
         [] {
             HeapRule().grantsLeft = 0;
             HeapFree(HeapGet(16));
         },
         [] { return HeapRule().grantsLeft < 0 && HeapRule().refused == 0; }},
        {"text file faults",
         [] {
             TextFaults().writeBytesLeft = 10;
             TextFaults().readsLeft = 2;
         },
         [] { return TextFaults().writeBytesLeft < 0 && TextFaults().readsLeft < 0; }},
        {"line store", [] { CurrentLineStore().allocate = &RefuseAll; },
         [] { return CurrentLineStore().allocate != &RefuseAll; }},
    });
}

} // namespace
