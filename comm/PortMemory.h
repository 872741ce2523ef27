#pragma once
// Memory for records and rings, taken so that running out is a status code, not the end of the
// program.
#include <cstddef>

// Allocation that reports failure instead of stopping the program.
bool GetMemChecked(void*& block, std::size_t size);
// Frees the block unless it is already none, then sets it to none.
void FreeMemChecked(void*& block);
// For tests: the number of blocks currently held, and a countdown after which allocation fails
// (-1 never fails).
long HeldMemBlocks();
void FailMemAfter(int successfulAllocations);
