#pragma once
// A built program run as a child process in a folder of its own, with standard output and
// error collected in files there, and no keyboard.
#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

class Child {
  public:
    Child(const std::string& program, const std::vector<std::string>& arguments,
          const std::filesystem::path& workingDir,
          const std::map<std::string, std::string>& environment = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return m_pid > 0; }
    void Signal(int signalNumber);
    // Waits for the end; the exit code, or -1 when the program did not exit normally. A program
    // still running after the given seconds is interrupted first (and then reports -2), so a
    // session that never ends fails the test instead of hanging it.
    int Wait(int seconds = 60);
    std::string Out() const;
    std::string Err() const;

  private:
    pid_t m_pid = -1;
    std::filesystem::path m_out;
    std::filesystem::path m_err;
};

std::string BuiltProgram(const std::string& name);
std::string ReadWhole(const std::filesystem::path& path);

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& relative) const { return m_path / relative; }

  private:
    std::filesystem::path m_path;
};
