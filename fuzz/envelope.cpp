// The received-envelope conversion: envelope lines up to an empty line, then text lines, into
// a message header and text as the incoming folder would take them.
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "session/Engine.h"
#include "session/MciConvert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ScratchFolder();
    ResetSession();
    ResetMciConversion();
    if (!MciStartMessage()) {
        return 0;
    }
    fuzz::Cursor cursor(data, size);
    bool inText = false;
    while (!cursor.Empty()) {
        const std::string line = cursor.Until('\n');
        if (!inText && line.empty()) {
            inText = true;
        } else if (inText) {
            MciTextLine(line);
        } else {
            MciEnvelopeLine(line);
        }
    }
    Session().CurrentMessage.reset();
    ResetMciConversion();
    return 0;
}
