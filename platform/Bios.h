#pragma once
// The BIOS facts the serial driver reads: the model byte at F000:FFFE and the system
// configuration table returned by int 15h function C0h. An AT-class machine by default.
#include <array>
#include <cstdint>

// Bytes of the int 15h C0h configuration table: a 16-bit length (bytes that follow), then model,
// submodel, BIOS revision and five feature-information bytes.
constexpr int BiosConfigTableSize = 10;
using BiosConfigTable = std::array<uint8_t, BiosConfigTableSize>;

// Offsets inside the configuration table.
struct BiosConfig {
    static constexpr int LengthLow = 0;
    static constexpr int LengthHigh = 1;
    static constexpr int Model = 2;
    static constexpr int Submodel = 3;
    static constexpr int Revision = 4;
    static constexpr int Feature1 = 5; // bit 6: second 8259 present; bit 5: real-time clock
};

// What the machine's BIOS answers; tests may change it.
struct BiosSettings {
    uint8_t modelByte = 0xFC;        // byte at F000:FFFE; FCh = AT class
    bool supportsConfigTable = true; // int 15h C0h answered with carry clear
    BiosConfigTable configTable = {8, 0, 0xFC, 0x01, 0x00, 0x70, 0, 0, 0, 0}; // AT, submodel 1
};

// The model byte at F000:FFFE.
uint8_t BiosModelByte();
// int 15h, AX = C000h: false (carry set) when the BIOS has no table; otherwise the table ES:BX
// points at.
bool BiosSystemConfiguration(BiosConfigTable& table);

// The settings in force; change them before the driver looks.
BiosSettings& Bios();
// Back to the AT-class defaults (between tests).
void ResetBios();
