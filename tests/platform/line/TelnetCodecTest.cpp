// The telnet protocol of telnet: lines, fed as a far end would send it, whole and byte by byte:
// IAC undone, negotiations answered and kept out of the data, the NVT CR rules both ways when the
// far end refuses BINARY, and data held until the far end has answered our offer.
#include <gtest/gtest.h>

#include <string>

#include "platform/line/LineTelnet.h"

namespace {

const std::string Offers = std::string("\xff\xfb\x00\xff\xfd\x00\xff\xfb\x03\xff\xfd\x03", 12);

struct Received {
    std::string data;
    std::string wire; // answers, after our offers
};

Received Feed(TelnetCodec& codec, const std::string& bytes, bool byteByByte) {
    Received got;
    const auto* raw = reinterpret_cast<const uint8_t*>(bytes.data());
    if (byteByByte) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            codec.Receive(raw + i, 1, got.data);
        }
    } else {
        codec.Receive(raw, bytes.size(), got.data);
    }
    got.wire = codec.Wire();
    codec.Wire().clear();
    return got;
}

struct ReceiveCase {
    const char* label;
    std::string arriving;
    std::string data;
    std::string answers;
};

TEST(TelnetCodec, WhatArrivesIsDataOrAnswered) {
    const std::string willBinary("\xff\xfb\x00", 3); // the answer to our DO: none due
    const ReceiveCase cases[] = {
        {"NVT: CR NUL is a CR, CR LF stays, IAC IAC is FFh",
         std::string("A\r\0B\r\nC\xff\xff", 9), "A\rB\r\nC\xff", ""},
        {"BINARY: CR NUL is two bytes", willBinary + std::string("\r\0\xff\xff", 4),
         std::string("\r\0\xff", 3), ""},
        {"a negotiation inside data is refused and left out",
         "ab" + std::string("\xff\xfd\x18", 3) + "cd", "abcd", std::string("\xff\xfc\x18", 3)},
        {"commands and a sub-negotiation carry no data",
         "a\xff\xf1" "b\xff\xf9" "c" + std::string("\xff\xfa\x18\x01\xff\xf0", 6) + "d", "abcd",
         ""},
    };
    for (const ReceiveCase& c : cases) {
        for (const bool byteByByte : {false, true}) {
            TelnetCodec codec;
            ASSERT_EQ(codec.Wire(), Offers);
            codec.Wire().clear();
            const Received got = Feed(codec, c.arriving, byteByByte);
            EXPECT_EQ(got.data, c.data) << c.label << (byteByByte ? " (byte by byte)" : "");
            EXPECT_EQ(got.wire, c.answers) << c.label << (byteByByte ? " (byte by byte)" : "");
        }
    }
}

struct SendCase {
    const char* label;
    std::string answer; // the far end's answer to our WILL BINARY
    std::string wire;   // what "\r\xff\n" becomes
};

TEST(TelnetCodec, DataWaitsForTheAnswerThenGoesInItsMode) {
    const SendCase cases[] = {
        {"agreed: binary, IAC doubled", std::string("\xff\xfd\x00", 3), "\r\xff\xff\n"},
        {"refused: NVT, a CR goes as CR NUL", std::string("\xff\xfe\x00", 3),
         std::string("\r\0\xff\xff\n", 5)},
    };
    const std::string data = "\r\xff\n";
    for (const SendCase& c : cases) {
        TelnetCodec codec;
        codec.Wire().clear();
        codec.Send(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        EXPECT_EQ(codec.Wire(), "") << c.label << ": held until the far end answers";
        EXPECT_EQ(codec.Held(), data.size()) << c.label;
        const Received got = Feed(codec, c.answer, false);
        EXPECT_EQ(got.wire, c.wire) << c.label;
        EXPECT_EQ(codec.Held(), 0u) << c.label;
        EXPECT_EQ(codec.BinaryOut(), c.answer[1] == '\xfd') << c.label;
    }
}

} // namespace
