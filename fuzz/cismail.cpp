// The splitter of downloaded CompuServe mail: the listing layout, one line at a time (CR LF or
// LF ends a line, as the text file reader gives them), into messages for the incoming folder.
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "session/CisConvert.h"
#include "session/Engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ScratchFolder();
    ResetSession();
    IncomingSplitter splitter;
    fuzz::Cursor cursor(data, size);
    while (!cursor.Empty()) {
        std::string line = cursor.Until('\n');
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        splitter.Line(line);
    }
    splitter.Finish();
    for (const FolderMessagePtr& message : splitter.Finished) {
        if (message) {
            (void)message->LineCount();
        }
    }
    return 0;
}
