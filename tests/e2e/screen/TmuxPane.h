#pragma once
// A tmux pane of 80 by 25 on a server of the test's own, started with a shell command and read
// back row by row as the terminal shows it.
#include <string>
#include <vector>

class TmuxPane {
  public:
    // name: the server's socket name, made unique to this test process.
    explicit TmuxPane(const std::string& name);
    ~TmuxPane();
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    // Opens the pane running the shell command.
    void Start(const std::string& command);
    // What tmux prints for these arguments (its complaints are dropped).
    std::string Tmux(const std::string& arguments);
    void SendKeys(const std::string& keys);
    std::vector<std::string> Rows();
    // Waits (bounded) until some row holds the text.
    bool WaitFor(const std::string& text);

  private:
    std::string m_socket;
};

bool TmuxIsInstalled();

// A row split into its cells: tmux shows one UTF-8 glyph per cell.
std::vector<std::string> SplitCells(const std::string& row);
