#include "platform/TerminalHeadless.h"

#include "platform/Cp437.h"

void HeadlessTerminal::PlainLine(const std::string& text) {
    std::string line = Cp437ToPlainUtf8(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), m_out);
    // Readers of a pipe or a log want each line as it happens.
    std::fflush(m_out);
}
