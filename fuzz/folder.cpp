// The folder reader: the index scan over a whole file, then the header lines and the body of
// every record it found.
#include <cstdint>
#include <vector>

#include "folder/FolderFormat.h"
#include "folder/LineList.h"
#include "folder/TextFile.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteScratchFile("FUZZ.IN", data, size);
    TextFile file;
    if (file.Reset("FUZZ.IN") != 0) {
        return 0;
    }
    std::vector<int32_t> positions;
    ScanFolder(file, [&](const ScannedRecord& record) {
        positions.push_back(record.entry.Position);
        return positions.size() < 64;
    });
    for (const int32_t position : positions) {
        if (!SeekText(file, position)) {
            break;
        }
        MessageHeader header;
        ReadHeader(file, header);
        LineList text(16, 16);
        ReadBody(file, text);
    }
    file.Close();
    return 0;
}
