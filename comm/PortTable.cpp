// The records' lifetime, the table of open records and the exit procedure that closes them.
#include <cstdlib>
#include <mutex>
#include <new>

#include "comm/PortMemory.h"
#include "comm/PortRecord.h"
#include "platform/state/StateReset.h"

PortRecord* PortTable[PortTableSlots] = {};

PortRecord* NewPortRecord() {
    void* block = nullptr;
    if (!GetMemChecked(block, sizeof(PortRecord))) {
        return nullptr;
    }
    return new (block) PortRecord();
}

void DeletePortRecord(PortRecord*& variable) {
    PortRecord* record = variable;
    if (record == nullptr) {
        return;
    }
    variable = nullptr;
    if (record->tableSlot != 0) {
        PortTable[record->tableSlot - 1] = nullptr;
    }
    if (record->ownerVariable != nullptr) {
        *record->ownerVariable = nullptr;
    }
    record->~PortRecord();
    void* block = record;
    FreeMemChecked(block);
}

namespace {
// Forgotten, not closed: a record still in the table belongs to a port that is gone.
const StateReset g_tableReset(CORVID_THIS_LIBRARY, "port table", [] {
    for (PortRecord*& entry : PortTable) {
        entry = nullptr;
    }
});
} // namespace

bool NeverAbort() {
    return false;
}

int FindFreePortSlot() {
    for (int slot = 1; slot <= PortTableSlots; ++slot) {
        if (PortTable[slot - 1] == nullptr) {
            return slot;
        }
    }
    return 0;
}

void CloseOpenPorts() {
    for (int slot = 1; slot <= PortTableSlots; ++slot) {
        PortRecord*& entry = PortTable[slot - 1];
        if (entry != nullptr && entry->CloseProc != nullptr) {
            entry->CloseProc(entry);
        }
        entry = nullptr;
    }
}

// Chained when the first port opens rather than at static start-up, so that it runs before the
// machine's own objects (created by then) are torn down.
void ChainPortExitProcedure() {
    static std::once_flag chained;
    std::call_once(chained, [] { std::atexit(CloseOpenPorts); });
}
