#pragma once
// Tab expansion of a body line without building strings, as ExpandTabs does it.
#include <cstddef>
#include <cstdint>
#include <string_view>

// Text with every tab replaced by blanks up to the next multiple of size, at most 255
// characters (a tab whose stop lies beyond ends the text there): written into room, or, when
// the text holds no tab, the text itself.
std::string_view ExpandTabsInto(std::string_view text, uint8_t size, char (&room)[255]);
