/*
 * Makes a unique folder under the system temp directory, maps it through the DOS layer for the
 * test's lifetime, and deletes it with all its contents on destruction. Write, Read and Exists
 * resolve their paths below that root.
 */
#include "tests/app/TempDrive.h"

#include "platform/dos/Dos.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

TempDrive::TempDrive() {
    std::string pattern = (fs::temp_directory_path() / "corvid-app-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of pattern's own buffer; on failure it returns null and the root
    // stays an empty path.
    char* made = mkdtemp(pattern.data());
    m_root = made ? fs::path(made) : fs::path();
    DosConfigure("C=" + m_root.string(), m_root.string());
}

TempDrive::~TempDrive() {
    // Drops the mapping before the folder it points at is removed.
    DosConfigure("", "");
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(m_root, error);
}

void TempDrive::Write(const std::string& relative, const std::string& bytes) const {
    fs::path target = m_root / relative;
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string TempDrive::Read(const std::string& relative) const {
    // A missing file leaves the stream failed, so the result is an empty string.
    std::ifstream in(m_root / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDrive::Exists(const std::string& relative) const {
    std::error_code error;
    // On a filesystem error this returns false instead of throwing.
    return fs::exists(m_root / relative, error);
}
