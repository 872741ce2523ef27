#pragma once
// The int 6Bh asynchronous communication service's register interface and parameter block,
// named once for the service, the network drivers and the tests. Function in AH, port in AL;
// failure is the carry flag.
#include <cstddef>
#include <cstdint>

enum class Int6BFn : uint8_t {
    SetParameters = 0x16, // ES:BX -> the 15-byte parameter block
    Write = 0x18,         // ES:BX -> bytes, CX count; CX returned: bytes accepted
    Read = 0x19,          // ES:BX -> buffer, CX room; CX returned: bytes delivered
    InputStatus = 0x1A,   // AL nonzero: bytes are waiting
    OutputStatus = 0x1B,  // AL NetOutputBusy: nothing can be written now
    PurgeInput = 0x1C,
    PurgeOutput = 0x1D,
    Control = 0x1E,     // CL: NetControl
    ModemStatus = 0x1F, // AL: NetModemStatus bits
};

constexpr uint8_t NetOutputBusy = 1;

struct NetControl {
    static constexpr uint8_t SendBreak = 2;
};

// AL of ModemStatus: services differ in where they report carrier.
struct NetModemStatus {
    static constexpr uint8_t CarrierAlt = 0x08; // the second variant's carrier bit
    static constexpr uint8_t Carrier = 0x10;
};

constexpr std::size_t NetBlockSize = 15;
constexpr uint16_t NetBlockLength = 14; // the block's first word, as the driver sets it

// Byte offsets in the parameter block.
struct NetBlock {
    static constexpr std::size_t Length = 0; // 16-bit word, low byte first
    static constexpr std::size_t ReceiveRate = 3;
    static constexpr std::size_t ReceiveDataLength = 4;
    static constexpr std::size_t ReceiveStopBits = 5;
    static constexpr std::size_t ReceiveParity = 6;
    static constexpr std::size_t TransmitRate = 7;
    static constexpr std::size_t TransmitDataLength = 8;
    static constexpr std::size_t TransmitStopBits = 9;
    static constexpr std::size_t TransmitParity = 10;
    static constexpr std::size_t Dtr = 11;
    static constexpr std::size_t Rts = 12;
    static constexpr std::size_t Flow = 13;
};

// Codes written into the block.
struct NetCode {
    static constexpr uint8_t LineOn = 1; // DTR and RTS bytes
    static constexpr uint8_t LineOff = 0;
    static constexpr uint8_t FlowXonXoff = 0x01;
    static constexpr uint8_t FlowHardware = 0x02;
    static constexpr uint8_t OneStopBit = 0;
    static constexpr uint8_t TwoStopBits = 2;
    static constexpr uint8_t MinDataBits = 5;   // data-length code = data bits - 5
    static constexpr uint8_t MaxDataLength = 3; // the code of 8 data bits
};

constexpr int32_t NetRates[] = {50,   75,   110,  135,  150,  300,   600,   1200,  1800,  2000,
                                2400, 3600, 4800, 7200, 9600, 19200, 38400, 57600, 115200};
constexpr uint8_t NetRateCodes = sizeof(NetRates) / sizeof(NetRates[0]);
