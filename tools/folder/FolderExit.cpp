/*
 * Holds two helpers the corvid-folder commands share: a usage-error printer that returns
 * ExitUsage, and a reader of a whole host file as raw bytes.
 */
#include "tools/folder/FolderExit.h"

#include <cstdio>
#include <fstream>
#include <iterator>

int UsageError(const std::string& why) {
    std::fprintf(stderr, "corvid-folder: %s\n(corvid-folder --help explains)\n", why.c_str());
    return ExitUsage;
}

bool ReadHostFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    // Reaching end of file sets eof and fail but not bad, so only a real read error makes this
    // false.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}
