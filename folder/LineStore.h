#pragma once
// Where the blocks of message lines come from. The four operations are replaceable (a test or
// another storage may install its own); the defaults use the heap under the memory failure rule.
#include <cstdint>

using LineHandle = void*;

struct LineStore {
    // Obtains a block of size bytes into handle; false when none can be had.
    bool (*allocate)(LineHandle& handle, uint16_t size);
    // Gives a block back and clears the handle.
    void (*release)(LineHandle& handle, uint16_t size);
    // Makes a block addressable.
    uint8_t* (*addressOf)(LineHandle handle);
    // Ends addressing a block.
    void (*doneWith)(LineHandle handle);
};

LineStore& CurrentLineStore();
// Puts the default operations back.
void InstallDefaultLineStore();
