#pragma once
// The 8250-family UART's registers and bits, named once for the model, the driver and the tests:
//   OutPort(base + UartReg::Lcr, Lcr::DivisorLatch);
#include <cstdint>

// Register offsets from the UART's base address.
struct UartReg {
    static constexpr uint16_t Rbr = 0; // receive buffer (read)
    static constexpr uint16_t Thr = 0; // transmit holding (write)
    static constexpr uint16_t Dll = 0; // divisor latch low byte (while Lcr::DivisorLatch)
    static constexpr uint16_t Ier = 1; // interrupt enable
    static constexpr uint16_t Dlm = 1; // divisor latch high byte (while Lcr::DivisorLatch)
    static constexpr uint16_t Iir = 2; // interrupt identification (read)
    static constexpr uint16_t Fcr = 2; // FIFO control (write)
    static constexpr uint16_t Lcr = 3; // line control
    static constexpr uint16_t Mcr = 4; // modem control
    static constexpr uint16_t Lsr = 5; // line status
    static constexpr uint16_t Msr = 6; // modem status
    static constexpr uint16_t Scr = 7; // scratch (absent on the 8250B)
    static constexpr uint16_t Count = 8;
};

// Interrupt enable register.
struct Ier {
    static constexpr uint8_t ReceivedData = 0x01;     // data available (or FIFO time-out)
    static constexpr uint8_t TransmitterEmpty = 0x02; // holding register empty
    static constexpr uint8_t LineStatus = 0x04;       // overrun, parity, framing, break
    static constexpr uint8_t ModemStatus = 0x08;      // any MSR delta bit
    static constexpr uint8_t Mask = 0x0F;
};

// Interrupt identification register.
struct Iir {
    static constexpr uint8_t NoInterrupt = 0x01; // bit 0 set: nothing pending
    static constexpr uint8_t IdMask = 0x06;      // bits 1..2: the source, below
    static constexpr uint8_t ModemStatus = 0x00;
    static constexpr uint8_t TransmitterEmpty = 0x02;
    static constexpr uint8_t ReceivedData = 0x04;
    static constexpr uint8_t LineStatus = 0x06;
    static constexpr uint8_t Timeout = 0x08;     // 16550A: characters waiting, FIFO below trigger
    static constexpr uint8_t AlwaysZero = 0x30;  // bits 4..5
    static constexpr uint8_t FifoBits = 0xC0;    // bits 6..7: FIFO state
    static constexpr uint8_t FifoBroken = 0x80;  // 16550: FIFOs on but unusable (bits read 10)
    static constexpr uint8_t FifoEnabled = 0xC0; // 16550A: FIFOs on (bits read 11)
};

// FIFO control register (write-only; 16550 family).
struct Fcr {
    static constexpr uint8_t Enable = 0x01;
    static constexpr uint8_t ClearReceive = 0x02;
    static constexpr uint8_t ClearTransmit = 0x04;
    static constexpr uint8_t DmaMode = 0x08;
    static constexpr uint8_t TriggerMask = 0xC0;
    static constexpr uint8_t Trigger1 = 0x00;
    static constexpr uint8_t Trigger4 = 0x40;
    static constexpr uint8_t Trigger8 = 0x80;
    static constexpr uint8_t Trigger14 = 0xC0;
};

// Line control register.
struct Lcr {
    static constexpr uint8_t WordLengthMask = 0x03; // data bits - MinDataBits
    static constexpr uint8_t MinDataBits = 5;
    static constexpr uint8_t Data5 = 0x00;
    static constexpr uint8_t Data6 = 0x01;
    static constexpr uint8_t Data7 = 0x02;
    static constexpr uint8_t Data8 = 0x03;
    static constexpr uint8_t TwoStopBits = 0x04;
    static constexpr uint8_t ParityMask = 0x38; // bits 3..5
    static constexpr uint8_t ParityEnable = 0x08;
    static constexpr uint8_t ParityNone = 0x00;
    static constexpr uint8_t ParityOdd = 0x08;
    static constexpr uint8_t ParityEven = 0x18;
    static constexpr uint8_t ParityMark = 0x28;
    static constexpr uint8_t ParitySpace = 0x38;
    static constexpr uint8_t Break = 0x40;
    static constexpr uint8_t DivisorLatch = 0x80; // DLAB
};

// Modem control register.
struct Mcr {
    static constexpr uint8_t Dtr = 0x01;
    static constexpr uint8_t Rts = 0x02;
    static constexpr uint8_t Out1 = 0x04;
    static constexpr uint8_t Out2 = 0x08; // gates the UART's interrupt line on a PC
    static constexpr uint8_t Loopback = 0x10;
    static constexpr uint8_t Mask = 0x1F;       // the bits that exist
    static constexpr uint8_t AlwaysZero = 0xE0; // bits 5..7
};

// Line status register.
struct Lsr {
    static constexpr uint8_t DataReady = 0x01;
    static constexpr uint8_t OverrunError = 0x02;
    static constexpr uint8_t ParityError = 0x04;
    static constexpr uint8_t FramingError = 0x08;
    static constexpr uint8_t BreakInterrupt = 0x10;
    static constexpr uint8_t HoldingEmpty = 0x20;     // THRE: may write the next byte
    static constexpr uint8_t TransmitterEmpty = 0x40; // TEMT: holding and shift register empty
    static constexpr uint8_t FifoError = 0x80;        // 16550A: an error byte is in the FIFO
    static constexpr uint8_t ErrorBits = 0x1E;        // cleared by reading LSR
};

// Modem status register.
struct Msr {
    static constexpr uint8_t DeltaCts = 0x01;
    static constexpr uint8_t DeltaDsr = 0x02;
    static constexpr uint8_t TrailingEdgeRi = 0x04; // RI went from on to off
    static constexpr uint8_t DeltaDcd = 0x08;
    static constexpr uint8_t DeltaBits = 0x0F; // cleared by reading MSR
    static constexpr uint8_t LineBits = 0xF0;  // the inputs as they stand
    static constexpr uint8_t Cts = 0x10;
    static constexpr uint8_t Dsr = 0x20;
    static constexpr uint8_t Ri = 0x40;
    static constexpr uint8_t Dcd = 0x80;
};

// The divisor latch runs from a 1.8432 MHz clock: divisor = 115200 / bits per second.
constexpr uint32_t UartBaseRate = 115200;
// A divisor of 0 divides by 65536.
constexpr uint32_t UartDivisorOfZero = 0x10000;
