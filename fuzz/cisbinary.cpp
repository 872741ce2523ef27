// What the service prints before a binary download, read into sender, subject, date, time and
// the 8.3 attachment name.
#include <cstdint>
#include <string>

#include "session/CisConvert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    BinaryHeader header;
    ParseBinaryListing(text, header);
    // The name must stay a bare 8.3 name whatever the subject held.
    if (header.AttachName.size() > 12 ||
        header.AttachName.find_first_of("\\/:*?") != std::string::npos) {
        __builtin_trap();
    }
    (void)BinaryAttachName(text);
    return 0;
}
