#pragma once
// The line on standard input and output: bytes in on one descriptor, out on the other, carrier
// while input has not ended. A terminal is put in raw mode for the run and restored afterwards.
#include <termios.h>

#include <string>

#include "platform/line/Line.h"

class StdioLine : public LineEndpoint {
  public:
    StdioLine(int readFd, int writeFd);
    ~StdioLine() override;
    StdioLine(const StdioLine&) = delete;
    StdioLine& operator=(const StdioLine&) = delete;

    size_t Receive(uint8_t* buffer, size_t capacity) override;
    size_t Send(const uint8_t* data, size_t count) override;
    ModemInputs GetModemInputs() override;
    size_t OutputPending() override;
    int PollFd() const override { return m_readFd; }
    std::string Describe() const override { return "stdio"; }

  private:
    int m_readFd;
    int m_writeFd;
    bool m_ended = false;
    bool m_rawSet = false;
    termios m_saved{};
    int m_savedReadFlags = -1;
    int m_savedWriteFlags = -1;
};
