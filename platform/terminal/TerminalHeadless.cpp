#include "platform/terminal/TerminalHeadless.h"

#include "platform/dos/Cp437.h"

void HeadlessTerminal::PlainLine(const std::string& text) {
    // A transcript tells each change once: the window redraws its progress line on every
    // packet, mostly with nothing moved.
    if (m_anyLine && text == m_lastLine) {
        return;
    }
    m_anyLine = true;
    m_lastLine = text;
    std::string line = Cp437ToPlainUtf8(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), m_out);
    // Readers of a pipe or a log want each line as it happens.
    std::fflush(m_out);
}
