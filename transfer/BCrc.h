#pragma once
// Block checks of the B protocol: the arithmetic checksum and CRC-16 (polynomial 1021 hex,
// most significant bit first). Shared with the simulator's host side.
#include <array>
#include <cstdint>

// CRC-16 table: entry i is the CRC of the byte i shifted through the polynomial.
extern const std::array<uint16_t, 256> CrcTable;

// Folds one byte into the one-byte arithmetic checksum (start at 0): the sum is doubled and
// the byte added, each carry out of the byte wrapped back in as 1.
constexpr uint16_t UpdateChecksum(uint16_t sum, uint8_t byte) {
    sum = static_cast<uint16_t>(sum * 2);
    if (sum > 255) {
        sum = static_cast<uint16_t>((sum & 0xFF) + 1);
    }
    sum = static_cast<uint16_t>(sum + byte);
    if (sum > 255) {
        sum = static_cast<uint16_t>((sum & 0xFF) + 1);
    }
    return sum;
}

namespace bcrc_detail {
constexpr std::array<uint16_t, 256> MakeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<uint16_t>(crc << 1);
        }
        table[i] = crc;
    }
    return table;
}
inline constexpr std::array<uint16_t, 256> ConstCrcTable = MakeCrcTable();
} // namespace bcrc_detail

// Folds one byte into a CRC-16 accumulator (start at FFFF hex; no final exclusive-or).
constexpr uint16_t UpdateCrc(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>((crc << 8) ^
                                 bcrc_detail::ConstCrcTable[((crc >> 8) ^ byte) & 0xFF]);
}
