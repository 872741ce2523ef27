#pragma once
// Copies of line-sized runs of bytes. Where the compiler can tell that a copy is short (a line
// is at most 255 bytes) it expands memcpy into rep movs, which costs several times the
// library's copy for lines of a few dozen bytes; this call, compiled apart from its callers,
// keeps the library's copy.
#include <cstddef>

void CopyBytes(void* to, const void* from, std::size_t count);
