/*
 * Makes a unique temporary folder and removes it recursively on destruction.
 */
#include "tests/support/ScratchFolder.h"

#include <stdlib.h>

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "corvid-test-XXXXXX").string();
    // mkdtemp fills in the Xs in place; on failure the path stays empty.
    if (mkdtemp(pattern.data()) != nullptr) {
        m_path = pattern;
    }
}

ScratchFolder::~ScratchFolder() {
    if (!m_path.empty()) {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
}
