// TLINFO.DAT: any 383 bytes decode to a record, and that record survives a round trip.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "hostinfo/HostInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HostInfoBytes bytes{};
    std::copy(data, data + std::min(size, bytes.size()), bytes.begin());
    const HostInfoRecord record = DecodeHostInfo(bytes);
    // Texts are cut to their capacity on reading, so writing them back loses nothing.
    if (!(DecodeHostInfo(EncodeHostInfo(record)) == record)) {
        std::abort();
    }
    return 0;
}
