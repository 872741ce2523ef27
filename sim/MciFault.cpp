/*
 * Turns "name" or "name:N" into an MciFault. The name is looked up in a table that says whether a
 * count is required or allowed, and what nth defaults to.
 */
#include "sim/MciFault.h"

#include <cstdlib>

namespace {

struct FaultName {
    const char* name;
    MciFaultKind kind;
    bool needsCount; // "name:N" only
    bool takesCount; // "name" or "name:N"
    uint32_t defaultNth;
};

// Sorted by name.
const FaultName FaultNames[] = {
    {"busy", MciFaultKind::Busy, false, true, 1},
    {"checksum", MciFaultKind::Checksum, true, true, 1},
    {"drop-carrier", MciFaultKind::DropCarrier, true, true, 1},
    {"hdr", MciFaultKind::Hdr, false, true, 1},
    {"silence", MciFaultKind::Silence, false, true, 0},
    {"term402", MciFaultKind::Term402, false, false, 1},
};

} // namespace

bool ParseMciFault(const std::string& text, MciFault& fault) {
    const size_t colon = text.find(':');
    const std::string name = text.substr(0, colon);
    for (const FaultName& entry : FaultNames) {
        if (name != entry.name) {
            continue;
        }
        MciFault parsed;
        parsed.kind = entry.kind;
        parsed.nth = entry.defaultNth;
        if (colon == std::string::npos) {
            if (entry.needsCount) {
                return false;
            }
            fault = parsed;
            return true;
        }
        const std::string count = text.substr(colon + 1);
        // One to six digits only. This keeps the value within uint32_t, at most 999999, before
        // strtoul runs, and refuses a count on term402.
        if (!entry.takesCount || count.empty() || count.size() > 6 ||
            count.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        parsed.nth = static_cast<uint32_t>(std::strtoul(count.c_str(), nullptr, 10));
        // Only silence takes 0: "silence:0" passes and "checksum:0" fails.
        const uint32_t lowest = entry.kind == MciFaultKind::Silence ? 0 : 1;
        if (parsed.nth < lowest) {
            return false;
        }
        fault = parsed;
        return true;
    }
    // Unknown names fail, as does a known name with blanks around it.
    return false;
}
