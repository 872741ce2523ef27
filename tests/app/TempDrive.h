#pragma once
// A temporary host folder mapped as drive C: and made the current directory, so that tests of
// the start-up run on DOS paths without touching anything outside it.
#include <filesystem>
#include <string>

class TempDrive {
  public:
    TempDrive();
    ~TempDrive();
    TempDrive(const TempDrive&) = delete;
    TempDrive& operator=(const TempDrive&) = delete;

    const std::filesystem::path& Root() const { return m_root; }
    // Writes a host file below the root (directories are made as needed).
    void Write(const std::string& relative, const std::string& bytes) const;
    std::string Read(const std::string& relative) const;
    bool Exists(const std::string& relative) const;

  private:
    std::filesystem::path m_root;
};
