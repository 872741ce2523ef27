#pragma once
// The BIOS facts the serial driver reads: the model byte at F000:FFFE and the system
// configuration table returned by int 15h function C0h. An AT-class machine by default.
#include <array>
#include <cstdint>

#include "platform/bios/Int6BCodes.h"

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
    // The int 14h modem-line and break extension (functions F4h, FAh, FBh) is answered.
    bool int14Extension = true;
    // The bits the int 6Bh service sets in its modem status while a line has carrier (some
    // services report it in bit 4, others in bit 3; by default both are set).
    uint8_t netCarrierBits = NetModemStatus::Carrier | NetModemStatus::CarrierAlt;
};

// The registers of a software-interrupt call. Where a service takes or returns an address
// (ES:BX), it is a host pointer: the program and its resident services share one memory.
struct Registers {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    void* esBx = nullptr;
    bool carry = false;

    uint8_t Ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t Al() const { return static_cast<uint8_t>(ax & 0xFF); }
    uint8_t Bh() const { return static_cast<uint8_t>(bx >> 8); }
    uint8_t Bl() const { return static_cast<uint8_t>(bx & 0xFF); }
    uint8_t Ch() const { return static_cast<uint8_t>(cx >> 8); }
    uint8_t Cl() const { return static_cast<uint8_t>(cx & 0xFF); }
    uint8_t Dl() const { return static_cast<uint8_t>(dx & 0xFF); }
    void SetAh(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
    void SetAl(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
    void SetAhAl(uint8_t ah, uint8_t al) { ax = static_cast<uint16_t>((ah << 8) | al); }
    void SetBhBl(uint8_t bh, uint8_t bl) { bx = static_cast<uint16_t>((bh << 8) | bl); }
    void SetChCl(uint8_t ch, uint8_t cl) { cx = static_cast<uint16_t>((ch << 8) | cl); }
};

// The model byte at F000:FFFE.
uint8_t BiosModelByte();
// int 15h, AX = C000h: false (carry set) when the BIOS has no table; otherwise the table ES:BX
// points at.
bool BiosSystemConfiguration(BiosConfigTable& table);

// The settings in force; change them before the driver looks.
BiosSettings& Bios();
// Back to the AT-class defaults, with the int 14h and int 6Bh services' lines released
// (between tests).
void ResetBios();
