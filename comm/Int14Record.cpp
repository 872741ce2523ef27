/*
 * Opens, closes and calls through the records the int 14h drivers use. The record is allocated
 * before a table slot is claimed, so if no slot is free the record is freed and the caller's
 * variable is never set.
 */
#include "comm/Int14Record.h"

#include "platform/bios/BiosInt14.h"

void OpenInt14Record(PortRecord*& variable, uint8_t port) {
    CommStatus = 0;
    PortRecord* record = NewPortRecord();
    if (record == nullptr) {
        CommStatus = ErrNoMemory;
        return;
    }
    const int slot = FindFreePortSlot();
    // Slots count from 1 with 0 meaning none, so slot 3 fills PortTable[2].
    if (slot == 0) {
        DeletePortRecord(record);
        CommStatus = ErrNoPortSlot;
        return;
    }
    record->portIndex = port;
    record->inputSize = ServiceBufferSize;
    record->outputSize = ServiceBufferSize;
    record->portOptions = DefaultPortOptions;
    record->CloseProc = &CloseInt14Record;
    // The record keeps the variable's address so that the close routine can clear it later.
    record->ownerVariable = &variable;
    record->tableSlot = static_cast<uint8_t>(slot);
    PortTable[slot - 1] = record;
    variable = record;
    ChainPortExitProcedure();
}

void CloseInt14Record(PortRecord*& variable) {
    DeletePortRecord(variable);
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
