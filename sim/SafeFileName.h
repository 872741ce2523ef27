#pragma once
// A file name a caller announced, made into one name that stays in the folder it is stored in.
#include <string>

enum class NameCharacters {
    // Everything but control characters, which become "_" (the B host keeps the terminal's
    // name as it was meant, blanks and all).
    Printable,
    // Only letters, digits and "._-"; anything else becomes "_" (MCI Mail attachment names
    // arrive as free text).
    Plain,
};

// The last part after any "/", "\" or ":", its characters kept as the rule says, cut to 64
// characters; "UNNAMED" when that leaves "", "." or "..".
std::string SafeFileName(const std::string& announced, NameCharacters keep);
