#pragma once
// The int 14h serial services' register interface, named once for the service, the drivers that
// call it and the tests. Function in AH, port 0..3 in DX; results in AX (AH line status, AL modem
// status for most functions).
#include <atomic>
#include <cstdint>

enum class Int14Fn : uint8_t {
    Initialise = 0x00,         // AL: rate, parity, stop and length bits (Int14Init)
    Send = 0x01,               // AL: the byte
    Receive = 0x02,            // AL: the byte; AH: line status
    Status = 0x03,             // AH: line status, AL: modem status
    ExtendedInitialise = 0x04, // AL break, BH parity, BL stop code, CH length code, CL rate code
    ModemControl = 0x05,       // AL 0: read into BL; AL 1: write BL (Int14ModemLines)
    SendBreak = 0x07,          // AL 0; AH nonzero when refused
    Peek = 0x08,               // AL: the next byte, left waiting; AH FFh when none
    Activate = 0x09,           // the buffered driver takes the port over
    InputCount = 0x0A,         // AX: bytes waiting
    GetLineParams = 0x0C,      // BH parity, BL stop code, CH length code, CL rate code
    ReceiveFlagAddress = 0x0D, // ES:BX: the driver's byte that reads FFh while a byte waits
    PurgeInput = 0x10,
    PurgeOutput = 0x11,
    OutputFree = 0x12,          // AX: free bytes in the transmit buffer, less one
    FlowControl = 0x1E,         // BH: Int14Flow::XonXoff or 0; BL: Int14Handshake bits
    ExtensionProbe = 0xF4,      // AL FFh; AX 0 on return when the extension is there
    ExtensionBreak = 0xFA,      // sends a break
    ExtensionModemLines = 0xFB, // AL: Int14ModemLines
};

constexpr int Int14Ports = 4;

// AH of Send, Receive, Status, ExtendedInitialise and ModemControl.
struct Int14Status {
    static constexpr uint8_t DataReady = 0x01;
    static constexpr uint8_t Overrun = 0x02;
    static constexpr uint8_t Parity = 0x04;
    static constexpr uint8_t Framing = 0x08;
    static constexpr uint8_t Break = 0x10;
    static constexpr uint8_t HoldingEmpty = 0x20;     // a byte can be sent
    static constexpr uint8_t TransmitterEmpty = 0x40; // everything sent
    static constexpr uint8_t TimeOut = 0x80;
    static constexpr uint8_t ReceiveErrors = Overrun | Parity | Framing | Break;
    // A failed send or receive: the BIOS sets the time-out bit with bits 0..2, which is what its
    // callers test; the buffered driver, on a port it has taken over, answers time-out alone.
    static constexpr uint8_t FailureBits = DataReady | Overrun | Parity;
    static constexpr uint8_t BiosFailure = TimeOut | FailureBits;
    static constexpr uint8_t DriverFailure = TimeOut;
    // Peek's AH when nothing waits.
    static constexpr uint8_t NothingWaiting = 0xFF;
};

// AL of Initialise: rate code in bits 5..7, parity in 3..4, two stop bits in 2, length in 0..1.
struct Int14Init {
    static constexpr int RateShift = 5;
    static constexpr uint8_t RateMask = 0xE0;
    static constexpr int ParityShift = 3;
    static constexpr uint8_t ParityMask = 0x18;
    static constexpr uint8_t TwoStopBits = 0x04;
    static constexpr uint8_t LengthMask = 0x03; // data bits - 5
    // Parity field values; 2 also means none.
    static constexpr uint8_t ParityNone = 0;
    static constexpr uint8_t ParityOdd = 1;
    static constexpr uint8_t ParityEven = 3;
};

// BL of ModemControl and AL of ExtensionModemLines.
struct Int14ModemLines {
    static constexpr uint8_t Dtr = 0x01;
    static constexpr uint8_t Rts = 0x02;
    static constexpr uint8_t Read = 0; // ModemControl AL
    static constexpr uint8_t Write = 1;
};

// FlowControl: BH, and the handshake bits of BL (input bits as in the modem status).
struct Int14Flow {
    static constexpr uint8_t Off = 0;
    static constexpr uint8_t XonXoff = 3; // both directions
};
struct Int14Handshake {
    static constexpr uint8_t Dtr = 0x01; // lowered while the receive buffer is nearly full
    static constexpr uint8_t Rts = 0x02;
    static constexpr uint8_t Cts = 0x10; // sending waits while it is low
    static constexpr uint8_t Dsr = 0x20;
    static constexpr uint8_t Outputs = Dtr | Rts;
    static constexpr uint8_t Inputs = Cts | Dsr;
};

// What ES:BX of ReceiveFlagAddress points at: the driver writes it from its interrupt handler
// while the caller reads it, so it is one atomic byte. It reads FFh while a byte waits.
using Int14ReceiveFlag = std::atomic<uint8_t>;
constexpr uint8_t Int14ReceiveFlagWaiting = 0xFF;
constexpr uint8_t Int14ExtensionProbeAl = 0xFF;
constexpr uint16_t Int14ExtensionPresent = 0;
constexpr uint8_t Int14BreakAl = 0;

struct Int14RateCode {
    int32_t baud;
    uint8_t code;
};

// Rate codes of Initialise (0..7 only) and of the BIOS's ExtendedInitialise (0..11).
constexpr Int14RateCode Int14BiosRates[] = {
    {110, 0},  {150, 1},  {300, 2},   {600, 3},   {1200, 4},   {2400, 5},
    {4800, 6}, {9600, 7}, {19200, 8}, {38400, 9}, {57600, 10}, {115200, 11},
};
constexpr uint8_t Int14StandardRateCodes = 8;

// Rate codes of the buffered driver (ExtendedInitialise once it owns the port, GetLineParams).
constexpr Int14RateCode Int14DriverRates[] = {
    {110, 0},     {150, 1},  {300, 2},   {600, 3},   {1200, 4},   {2400, 5},
    {4800, 6},    {9600, 7}, {19200, 8}, {38400, 9}, {57600, 10}, {76800, 11},
    {115200, 12}, {50, 13},  {75, 14},   {134, 15},  {200, 16},   {1800, 17},
};
