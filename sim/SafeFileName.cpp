/*
 * Reduces an announced name to its last path part and replaces characters the chosen rule rejects
 * with underscores.
 */
#include "sim/SafeFileName.h"

namespace {

bool Kept(unsigned char c, NameCharacters keep) {
    if (keep == NameCharacters::Printable) {
        return c >= 0x20 && c != 0x7F;
    }
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '_' || c == '-';
}

} // namespace

// C:\dir\a b?.txt becomes a_b_.txt with Plain and "a b?.txt" with Printable; "x/" becomes UNNAMED.
std::string SafeFileName(const std::string& announced, NameCharacters keep) {
    const size_t cut = announced.find_last_of("\\/:");
    std::string name = cut == std::string::npos ? announced : announced.substr(cut + 1);
    for (char& c : name) {
        if (!Kept(static_cast<unsigned char>(c), keep)) {
            c = '_';
        }
    }
    if (name.size() > 64) {
        name.resize(64);
    }
    if (name.empty() || name == "." || name == "..") {
        name = "UNNAMED";
    }
    return name;
}
