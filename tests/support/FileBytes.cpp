/*
 * Whole files read and written in binary mode, so line ends and other bytes pass unchanged.
 */
#include "tests/support/FileBytes.h"

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) {
        std::error_code ignored;
        // Errors making the folders are ignored; opening then fails and nothing is written.
        fs::create_directories(path.parent_path(), ignored);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}
