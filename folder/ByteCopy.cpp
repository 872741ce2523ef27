#include "folder/ByteCopy.h"

#include <cstring>

void CopyBytes(void* to, const void* from, std::size_t count) {
    std::memcpy(to, from, count);
}
