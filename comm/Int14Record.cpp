#include "comm/Int14Record.h"

#include <new>

#include "comm/PortMemory.h"
#include "platform/BiosInt14.h"

void OpenInt14Record(PortRecord*& variable, uint8_t port) {
    CommStatus = 0;
    void* block = nullptr;
    if (!GetMemChecked(block, sizeof(PortRecord))) {
        CommStatus = ErrNoMemory;
        return;
    }
    const int slot = FindFreePortSlot();
    if (slot == 0) {
        FreeMemChecked(block);
        CommStatus = ErrNoPortSlot;
        return;
    }
    PortRecord* record = new (block) PortRecord();
    record->portIndex = port;
    record->inputSize = ServiceBufferSize;
    record->outputSize = ServiceBufferSize;
    record->portOptions = DefaultPortOptions;
    record->CloseProc = &CloseInt14Record;
    record->ownerVariable = &variable;
    record->tableSlot = static_cast<uint8_t>(slot);
    PortTable[slot - 1] = record;
    variable = record;
    ChainPortExitProcedure();
}

void CloseInt14Record(PortRecord*& variable) {
    PortRecord* record = variable;
    if (record == nullptr) {
        return;
    }
    // The table slot may be the very variable we were given: release through a copy.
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

Registers CallInt14(const PortRecord& record, Int14Fn function, Registers registers) {
    registers.SetAh(static_cast<uint8_t>(function));
    registers.dx = record.portIndex;
    Int14(registers);
    return registers;
}

bool FramingExpressible(uint8_t dataBits, uint8_t stopBits) {
    return dataBits >= 5 && dataBits <= 8 && (stopBits == 1 || stopBits == 2);
}
