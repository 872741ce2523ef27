#pragma once
// One port of the int 14h service: the resident driver's hold on a UART, its buffers and flow
// control, and its interrupt handler. The main line changes a port's state only with interrupts
// disabled; the handler runs on the machine thread under the CPU's interrupt flag.
#include <array>
#include <atomic>
#include <cstdint>

#include "platform/bios/BiosInt14.h"

// A fixed ring of Int14BufferSize bytes.
class Int14Ring {
  public:
    uint16_t Count() const { return m_count; }
    uint16_t Room() const { return static_cast<uint16_t>(Int14BufferSize - m_count); }
    void Push(uint8_t byte);
    uint8_t Front() const { return m_bytes[m_tail]; }
    uint8_t Pop();
    void Clear() { m_tail = m_count = 0; }

  private:
    std::array<uint8_t, Int14BufferSize> m_bytes{};
    uint16_t m_tail = 0;
    uint16_t m_count = 0;
};

// Whose conventions a port answers with (see platform/bios/BiosInt14.h).
enum class Int14Owner : uint8_t { Bios, Driver };

struct Int14Line {
    bool installed = false;
    Int14Owner owner = Int14Owner::Bios;
    uint16_t base = 0;
    int irq = 0;
    Int14Ring receive;
    Int14Ring transmit;
    // The byte function 0Dh hands out: read by the caller without a call, so it is atomic.
    Int14ReceiveFlag receiveFlag{0};
    uint8_t errors = 0;      // receive error bits since the last Receive
    uint8_t modemStatus = 0; // lines as last read, change bits accumulated until Status
    bool xonXoff = false;
    bool remoteXoff = false;
    bool xoffSent = false;
    uint8_t handshake = 0; // Int14Handshake bits
    bool outputsDropped = false;
    bool receiveHeld = false; // buffer full: the UART keeps the bytes and the line waits
    int rateCode = -1;        // last code of the driver's table set, -1 when set otherwise
};

// The port's line, taking its UART over on first use; nullptr when no UART is there.
Int14Line* Int14Port(int port);
// Forgets every port (vectors are the machine's to reset).
void Int14ForgetPorts();

// Main line, interrupts disabled by the caller: start sending what is queued; put flow control
// and a held receiver back once the buffer has room again.
void Int14KickTransmit(Int14Line& line);
void Int14ReleaseReceive(Int14Line& line);
// The UART's current line status and modem status, folded into the port's.
uint8_t Int14LineStatus(Int14Line& line);
uint8_t Int14ReadModemStatus(Int14Line& line);
