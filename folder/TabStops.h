#pragma once
// Tab expansion of a body line without building strings, as ExpandTabs does it.
#include <cstddef>
#include <cstdint>
#include <string_view>

// Writes text with every tab replaced by blanks up to the next multiple of size into room and
// returns the result (at most 255 characters: a tab whose stop lies beyond ends the text there).
std::string_view ExpandTabsInto(std::string_view text, uint8_t size, char (&room)[255]);
