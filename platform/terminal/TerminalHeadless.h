#pragma once
// The backend when standard output is not a terminal (cron, pipes, CI): nothing is drawn, no
// input arrives, and status lines are written to standard output as plain lines, a line the
// same as the one just written only once (a progress line redrawn without a change).
#include "platform/terminal/Terminal.h"

#include <cstdio>
#include <string>

class HeadlessTerminal : public TerminalBackend {
  public:
    // Lines go to out (standard output by default).
    explicit HeadlessTerminal(std::FILE* out = stdout) : m_out(out) {}

    int Width() const override { return 80; }
    int Height() const override { return 25; }
    ScreenMode Mode() const override { return ScreenMode::Monochrome; }
    bool Draws() const override { return false; }
    void Start() override {}
    void Stop() override {}
    void PutCell(int, int, uint8_t, uint8_t) override {}
    void SetCursor(int, int, bool) override {}
    void Present() override {}
    void PlainLine(const std::string& text) override;

  protected:
    bool ReadInput(TerminalInput&) override { return false; }

  private:
    std::FILE* m_out;
    std::string m_lastLine;
    bool m_anyLine = false;
};
