#pragma once
// The misbehaviours the MCI Mail simulator can be asked for, and their command-line form.
#include <cstdint>
#include <string>

enum class MciFaultKind {
    Checksum,    // the n-th command or block the simulator sends carries a wrong checksum
    Hdr,         // an HDR block follows the envelope of the n-th message delivered
    Busy,        // the n-th envelope received is answered with BUSY first
    Term402,     // the first TERM is answered with code 402
    Silence,     // nothing more is said after the n-th command received (0: after log-in)
    DropCarrier, // the line is hung up right after the n-th command or block sent
};

// Commands and blocks are counted from 1 over the session, the greeting block included,
// resends included. Each fault fires once.
struct MciFault {
    MciFaultKind kind = MciFaultKind::Checksum;
    uint32_t nth = 1;
};

// "checksum:N", "hdr[:N]", "busy[:N]", "term402", "silence[:N]", "drop-carrier:N".
bool ParseMciFault(const std::string& text, MciFault& fault);
