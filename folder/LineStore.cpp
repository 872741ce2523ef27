#include "folder/LineStore.h"

#include "folder/HeapRule.h"
#include "platform/state/StateReset.h"

namespace {

bool HeapAllocate(LineHandle& handle, uint16_t size) {
    handle = HeapGet(size);
    return handle != nullptr;
}

void HeapRelease(LineHandle& handle, uint16_t) {
    HeapFree(handle);
    handle = nullptr;
}

uint8_t* PlainAddress(LineHandle handle) {
    return static_cast<uint8_t*>(handle);
}

void NothingToEnd(LineHandle) {}

constexpr LineStore DefaultLineStore{HeapAllocate, HeapRelease, PlainAddress, NothingToEnd};

} // namespace

LineStore& CurrentLineStore() {
    static LineStore store = DefaultLineStore;
    return store;
}

void InstallDefaultLineStore() {
    CurrentLineStore() = DefaultLineStore;
}

namespace {
const StateReset g_lineStoreReset(CORVID_THIS_LIBRARY, "line store", &InstallDefaultLineStore);
} // namespace
