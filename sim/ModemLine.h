#pragma once
// The terminal's side of corvid-sim modem: a new pseudo-terminal (whose device a terminal
// program opens), standard input and output, an inherited descriptor, or a listening socket
// taking one terminal after another. It tells whether a terminal holds the line, the modem's
// view of DTR: on a pseudo-terminal DTR cannot be seen, so the device closed by every holder, or
// its speed set to 0 (the POSIX hang-up), is taken as DTR dropped.
#include <string>

class ModemLine {
  public:
    ModemLine() = default;
    ~ModemLine();
    ModemLine(const ModemLine&) = delete;
    ModemLine& operator=(const ModemLine&) = delete;

    // "pty", "pty:LINK" (LINK made a symbolic link to the device, removed at the end), "stdio",
    // "fd:N", "tcp-listen:[HOST:]PORT", "unix-listen:PATH". False with the reason.
    bool Open(const std::string& spec, std::string& error);
    // A pseudo-terminal's device ("" for other lines).
    const std::string& DevicePath() const { return m_devicePath; }

    // Looks at the line: true while a terminal holds it.
    bool Watch();
    // True once a line that takes no other terminal (stdio, fd:N) has lost its one.
    bool Over() const { return m_over; }
    // A pseudo-terminal's holders and speed are looked at every few milliseconds: they give no
    // event of their own.
    bool NeedsWatching() const { return m_master >= 0; }

    // The terminal's descriptors while one holds the line, else -1.
    int ReadFd() const;
    int WriteFd() const;
    // A listening line's socket while it waits for a terminal, else -1; TakeCaller accepts one.
    int ListenFd() const;
    void TakeCaller();
    // The terminal's input ended or failed.
    void LetGo();
    // Drops what the modem wrote and no terminal read, so that the next one does not find a
    // stale result first.
    void DiscardStale();

  private:
    int m_readFd = -1;
    int m_writeFd = -1;
    int m_master = -1;
    int m_listener = -1;
    int m_caller = -1;
    bool m_over = false;
    std::string m_devicePath;
    std::string m_linkPath;
    std::string m_unixPath;
    int m_savedReadFlags = -1;
    int m_savedWriteFlags = -1;
};
