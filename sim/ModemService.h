#pragma once
// The service behind corvid-sim modem: for each call a child process playing corvid-sim cis or
// mci on one end of a socket pair, the modem holding the other. It sees only the bytes after
// CONNECT; either side closing its end is the hang-up.
#include <string>
#include <sys/types.h>
#include <vector>

class ModemService {
  public:
    // words: the service ("cis" or "mci") and its options, as after corvid-sim.
    explicit ModemService(std::vector<std::string> words) : m_words(std::move(words)) {}
    ~ModemService();
    ModemService(const ModemService&) = delete;
    ModemService& operator=(const ModemService&) = delete;

    // Checks the words: a service named, and no --line of its own. False with the reason.
    bool Check(std::string& error) const;
    bool Start();
    bool Running() const { return m_pid > 0; }
    // The modem's end of the line while the service runs, else -1.
    int Fd() const { return m_fd; }
    // Hangs up (or takes the service's hang-up) and waits for it to end: its exit code, or
    // 128 and the signal that ended it.
    int End();

  private:
    std::vector<std::string> m_words;
    pid_t m_pid = -1;
    int m_fd = -1;
};

// Splits --then's text into words at blanks; '...' and "..." keep blanks within a word. False
// for an unclosed quote.
bool SplitServiceWords(const std::string& text, std::vector<std::string>& words);
