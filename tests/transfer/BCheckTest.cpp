/*
 * Checks the byte-at-a-time checksum and CRC-16 routines against fixed examples, a bitwise
 * reference and the catalogue check value. Checksum and Crc fold a whole buffer through
 * UpdateChecksum and UpdateCrc, so each case states only input and result.
 */
#include "transfer/BCrc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

uint16_t Checksum(const std::vector<uint8_t>& bytes) {
    uint16_t sum = 0;
    for (uint8_t b : bytes) {
        sum = UpdateChecksum(sum, b);
    }
    return sum;
}

// The default start of 0xFFFF is the register's initial value, as in CrcBitwise; a start of 0 lets
// a single byte read back its table entry.
uint16_t Crc(const std::vector<uint8_t>& bytes, uint16_t start = 0xFFFF) {
    uint16_t crc = start;
    for (uint8_t b : bytes) {
        crc = UpdateCrc(crc, b);
    }
    return crc;
}

// Bitwise CRC-16, independent of the table, to check the table against.
uint16_t CrcBitwise(const std::vector<uint8_t>& bytes) {
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        // The byte enters the high half because this CRC is not reflected: the top bit shifts out
        // first, and 0x1021 is the polynomial.
        crc ^= static_cast<uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

struct ChecksumCase {
    const char* label;
    std::vector<uint8_t> bytes;
    uint16_t expected;
};

TEST(BCheck, ChecksumExamples) {
    const ChecksumCase cases[] = {
        {"empty", {}, 0x00},
        {"letters ABC", Bytes("ABC"), 0xCC},
        {"digit 1, data NA, ETX", {'1', 'N', 'A', 0x03}, 0x48},
        {"carry wraps back in as 1", {0xFF, 0xFF}, 0xFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Checksum(c.bytes), c.expected) << c.label;
    }
}

TEST(BCheck, ChecksumStaysOneByte) {
    uint16_t sum = 0;
    // Multiplying by 37 and truncating gives a varied run of byte values, so the bound is checked
    // over many carries.
    for (int i = 0; i < 5000; ++i) {
        sum = UpdateChecksum(sum, static_cast<uint8_t>(i * 37));
        ASSERT_LE(sum, 0xFF) << "after byte " << i;
    }
}

TEST(BCheck, CrcMatchesStandardCheckValue) {
    // The catalogue check value of CRC-16/CCITT-FALSE over "123456789".
    EXPECT_EQ(Crc(Bytes("123456789")), 0x29B1);
}

TEST(BCheck, CrcTableAgreesWithBitwiseCrc) {
    for (unsigned i = 0; i < 256; ++i) {
        ASSERT_EQ(Crc({static_cast<uint8_t>(i)}), CrcBitwise({static_cast<uint8_t>(i)})) << i;
        // From a zero register, one byte's update must equal that byte's table entry.
        ASSERT_EQ(CrcTable[i], Crc({static_cast<uint8_t>(i)}, 0x0000)) << i;
    }
}

TEST(BCheck, CrcOverMessageAndItsCheckIsZero) {
    const std::vector<uint8_t> packets[] = {Bytes("1NA\x03"), Bytes("0+\x01\x02\x08\x03"),
                                            std::vector<uint8_t>(1024, 0x10)};
    for (const auto& bytes : packets) {
        uint16_t crc = Crc(bytes);
        std::vector<uint8_t> withCheck = bytes;
        // High byte first, matching the non-reflected register, so the CRC over message plus check
        // comes out zero.
        withCheck.push_back(static_cast<uint8_t>(crc >> 8));
        withCheck.push_back(static_cast<uint8_t>(crc & 0xFF));
        EXPECT_EQ(Crc(withCheck), 0) << "length " << bytes.size();
    }
}

} // namespace
