#pragma once
// Setting the machine up, like cabling a PC: UARTs at their addresses and IRQs, each with a host
// endpoint behind it, then the machine thread started.
//
// From the environment (the program):
//   CORVID_COM1 .. CORVID_COM4  endpoint behind 3F8h/IRQ 4, 2F8h/IRQ 3, 3E8h/IRQ 4, 2E8h/IRQ 3
//                               (default /dev/ttyS0 .. /dev/ttyS3; see platform/line/Line.h for forms)
//   CORVID_UART_CLASS           8250B, 16450, 16550 or 16550A (default 16550A)
//   CORVID_LINE_PACING          off runs stream lines unpaced, for benchmarks (default on)
//   CORVID_INT14_EXT            yes or no: the int 14h modem-line extension is there (default yes)
//   CORVID_NET0, CORVID_NET1 .. endpoint behind int 6Bh port 0, 1, ... (default: none)
// The int 14h service (platform/bios/BiosInt14.h) reaches ports 0..3 through the UARTs above.
//
// In a test:
//   ScopedMachine machine;                                   // resets everything on both ends
//   MemoryLine line = MakeMemoryLine();
//   Uart* uart = AttachUart(0x3F8, 4, UartChip::Uart16550A, std::move(line.endpoint));
//   StartMachine();                                          // thread moves bytes, raises IRQs
//   line.far->Write("ATZ\r");                                // bytes arrive at the UART
//   ... open the port at index 0, read, write ...
//   EXPECT_EQ(line.far->ReadAll(), "OK\r\n");
//   // ~ScopedMachine: StopMachine(); ResetMachine();
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/line/Line.h"
#include "platform/uart/Uart.h"
#include "platform/uart/UartChips.h"
#include "platform/uart/UartPositions.h"

// The state a UART is attached in.
enum class UartStartState : uint8_t {
    PowerOn,    // chip reset: MCR 0 (DTR, RTS off), LCR 0, divisor 12
    LeftByHost, // as a terminal program leaves a live connection: 9600 8N1, DTR and RTS on
};

// Puts a UART model of a chip at base/irq with an endpoint behind it (nullptr: a dead line).
// Replaces a UART already there. Returns the model (owned by the machine). Call while stopped.
Uart* AttachUart(uint16_t base, int irq, UartChip chip, std::unique_ptr<LineEndpoint> endpoint,
                 UartStartState start = UartStartState::LeftByHost);
// The UART at a base address, or nullptr.
Uart* UartAt(uint16_t base);
// The endpoint behind the UART at a base address, or nullptr.
LineEndpoint* EndpointAt(uint16_t base);

// Parses a chip name ("8250B", "16450", "16550", "16550A", any case).
std::optional<UartChip> ParseUartChip(const std::string& name);
// The chip's name as above.
const char* UartChipName(UartChip chip);
// Every chip's name, for a message: "8250B, 16450, 16550 or 16550A".
std::string UartChipNameList();

// Int 6Bh port numbers the environment can wire (CORVID_NET0 .. CORVID_NET255).
constexpr int NetworkPortCount = 256;

// Wires COM1..COM4 and the network ports from the environment. An endpoint named explicitly that
// cannot be opened is an error (false, with the reason); a default device that is missing leaves a
// dead line.
bool WireFromEnvironment(std::string& error);

// Starts and stops the machine thread. Stop waits for a running handler to finish.
void StartMachine();
void StopMachine();
bool MachineRunning();

// Stops the thread, removes every UART and endpoint, and resets the CPU, PICs, BIOS and bus.
void ResetMachine();

// Resets the machine on construction and again on destruction (a test's lifetime).
class ScopedMachine {
  public:
    ScopedMachine() { ResetMachine(); }
    ~ScopedMachine() { ResetMachine(); }
    ScopedMachine(const ScopedMachine&) = delete;
    ScopedMachine& operator=(const ScopedMachine&) = delete;
};
