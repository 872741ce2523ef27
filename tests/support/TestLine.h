#pragma once
// A working UART port over an in-memory line, for tests of comm/ and the layers above:
//     TestLine line;                                  // fresh machine, 16550A at 3F8h/IRQ 4
//     std::unique_ptr<UartPort> port = line.Open();   // 9600 8N1, 4096-byte rings, lines raised
//     line.Feed("HOST NAME:");                        // bytes arriving from the far end
//     line.Pump();                                    // let the machine deliver them
//     std::string sent = line.TakeSent();             // bytes the port has transmitted
// By default no machine thread runs: Pump() moves bytes and runs the interrupt handler on the
// calling thread, so a test is deterministic. StartThread() runs the machine for real instead.
// Destroy the port before the TestLine (declare the TestLine first).
#include <cstdint>
#include <memory>
#include <string>

#include "comm/CommPort.h"
#include "comm/UartPort.h"
#include "platform/line/Line.h"
#include "platform/uart/Uart.h"
#include "platform/uart/UartChips.h"
#include "platform/uart/UartPositions.h"

class TestLine {
  public:
    explicit TestLine(UartChip chip = UartChip::Uart16550A, uint16_t base = ComPositions[0].base,
                      int irq = ComPositions[0].irq, size_t lineCapacity = 1 << 20);
    ~TestLine();
    TestLine(const TestLine&) = delete;
    TestLine& operator=(const TestLine&) = delete;

    // A UartPort on the table index whose base is this line's (index 0 for 3F8h).
    std::unique_ptr<UartPort> Open(int32_t baud = 9600,
                                   uint16_t options = OptRestoreOnClose | OptRaiseLinesOnOpen,
                                   uint16_t ringSize = 4096, uint8_t portIndex = 0);

    // Bytes from the far end towards the UART; returns how many the line took.
    size_t Feed(const std::string& bytes);
    // Runs the machine's passes until nothing moves (or a bound is reached); needs no thread.
    void Pump();
    // Everything transmitted so far (after a Pump when no thread runs).
    std::string TakeSent();
    void SetModemInputs(const ModemInputs& inputs);
    ModemOutputs GetModemOutputs();
    LineSettings GetSettings();

    void StartThread();
    void StopThread();

    Uart& Model() { return *m_uart; }
    MemoryLineFarEnd& Far() { return *m_far; }

  private:
    Uart* m_uart = nullptr;
    std::shared_ptr<MemoryLineFarEnd> m_far;
};
