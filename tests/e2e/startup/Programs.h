#pragma once
// Runs the built programs as child processes in a folder of their own, with a chosen
// environment, and collects what they write.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct ProgramResult {
    int exitCode = -1; // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// A program started now and finished by Wait(), so several can run side by side.
class RunningProgram {
  public:
    // environment: variables to set; a value of nullopt removes the variable.
    RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& workingDir,
                   const std::map<std::string, std::optional<std::string>>& environment = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    ProgramResult Wait();

  private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
};

ProgramResult RunProgram(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingDir,
                         const std::map<std::string, std::optional<std::string>>& environment = {});

std::filesystem::path BinPath(const std::string& name);

// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& relative) const { return m_path / relative; }

  private:
    std::filesystem::path m_path;
};

void WriteHostFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadHostFile(const std::filesystem::path& path);
// The DOS spelling of a host path under the default drive map (C: is the host root).
std::string DosPathOf(const std::filesystem::path& hostPath);
