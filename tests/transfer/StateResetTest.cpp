/*
 * Checks that the transfer state reset restores the protocol name table, the B block size and the
 * resume offer after something changes them.
 */
#include <gtest/gtest.h>

#include "tests/support/StateResetCheck.h"
#include "tests/transfer/MemoryPort.h"
#include "transfer/BProtocol.h"
#include "transfer/TransferProtocol.h"

namespace {

TEST(TransferStateReset, PutsTheProtocolNamesAndTheBOfferBack) {
    const auto namesAtStart = ProtocolNames;
    const uint8_t blockSizeAtStart = OurBlockSize;
    const uint8_t resumeAtStart = OurResume;
    ExpectResetPutsBack({
        {"protocol names and block size from a slow line",
         [] {
             // Building a B protocol over a 300 baud port is the change under test; the object
             // goes out of scope at once.
             MemoryPort slowLine(300);
             BProtocol protocol(slowLine, ExistsOverwrite);
         },
         [&] { return ProtocolNames == namesAtStart && OurBlockSize == blockSizeAtStart; }},
        {"resume offer", [] { OurResume = 0; }, [&] { return OurResume == resumeAtStart; }},
    });
}

} // namespace
