// The MCI Mail batch protocol's reader: lines, commands and blocks with their checksums and
// unescaping, read from a port that holds the input; block contents go to the message
// conversion as in a session.
#include <cstdint>

#include "fuzz/FuzzPort.h"
#include "fuzz/FuzzSupport.h"
#include "hostinfo/HostInfo.h"
#include "platform/terminal/Terminal.h"
#include "platform/terminal/TerminalMemory.h"
#include "session/Engine.h"
#include "session/MciConvert.h"
#include "session/MepLink.h"
#include "session/MepWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemoryTerminal terminal;
    static ScopedTerminal installed(terminal);
    fuzz::ScratchFolder();
    fuzz::UseFakeClock();
    ResetSession();
    ResetMep();
    ResetMciConversion();

    // A UART port reports its carrier, so the reads end when the input does.
    Parameters().HostInfo.PortType = 1;
    fuzz::FuzzPort port(data, size);
    Session().Port = &port;
    MciStartMessage();
    for (int commands = 0; commands < 10000 && MepReadCommand(); ++commands) {
        if (Mep().CommandPending && !MepReadBlock()) {
            break;
        }
    }
    Session().Port = nullptr;
    Session().CurrentMessage.reset();
    ResetMciConversion();

    // The pure text operations on the input as one line.
    const std::string line(reinterpret_cast<const char*>(data), size);
    MepUnescape(line, MepLineEnd::Add);
    MepUnescape(line, MepLineEnd::Omit);
    MepWord(1, line);
    MepWord(3, line);
    return 0;
}
