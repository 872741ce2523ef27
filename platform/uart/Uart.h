#pragma once
// A register-level model of the 8250-family UART (8250B, 16450, 16550, 16550A), as the data
// sheets describe it. The register side is an IoDevice on the bus; the line side is driven by the
// machine thread (bytes in and out, modem inputs). Every state-changing access ends in
// UpdateInterrupt(), which recomputes IIR in priority order and the IRQ line (gated by OUT2).
// All members lock the bus themselves, so they may be called from any thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/cpu/Io.h"
#include "platform/line/Line.h"
#include "platform/uart/UartChips.h"
#include "platform/uart/UartRegisters.h"

// How a byte arrived on the wire (for tests that need line errors).
enum class LineByteError : uint8_t { None, Parity, Framing };
// How often the UART raised its interrupt output (each rise of the IRQ line), by the cause that
// raised it: what a trace of the machine summarises.
struct UartInterruptCounts {
    uint64_t lineStatus = 0;
    uint64_t receivedData = 0;
    uint64_t characterTimeout = 0;
    uint64_t transmitterEmpty = 0;
    uint64_t modemStatus = 0;
    uint64_t Total() const {
        return lineStatus + receivedData + characterTimeout + transmitterEmpty + modemStatus;
    }
};

// How the machine takes sent bytes off the UART's wire: as soon as they are there, or one
// character time apart, as a paced line does.
enum class WireTaking : uint8_t { AsSent, AtLineRate };

class Uart : public IoDevice {
  public:
    Uart(uint16_t base, int irq, UartChip chip);

    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;

    // Master reset (the MR pin): IER, IIR, FCR, LCR, MCR, LSR and MSR deltas to their reset
    // values; the divisor and scratch register keep their contents, as on the chip.
    void Reset();

    // --- line side ---
    // True when a byte from the line can be taken without overrun (holding register or FIFO has
    // room). The machine delivers only then, so a host line never loses data to the emulation.
    bool RoomToReceive();
    // A byte arrives on the wire: stored, or an overrun when there is no room, exactly as the
    // chip would. Error marks the byte with a parity or framing error.
    void ReceiveFromLine(uint8_t byte, LineByteError error = LineByteError::None);
    // A break condition arrives: a zero byte with the break flag.
    void ReceiveBreak();
    // The line has nothing more to deliver for now: on the 16550A, bytes left below the trigger
    // level raise the character time-out interrupt (the chip waits four character times).
    void NoteLineIdle();
    // Takes bytes the UART has sent onto the wire (up to max). Room for more appears in THRE.
    size_t TakeTransmitted(uint8_t* buffer, size_t max);
    // Bytes sent but not yet taken by the machine.
    size_t TransmittedWaiting();
    // How many more bytes from the line a program needs before the chip tells it of them: up to
    // the FIFO's trigger level while its received-data interrupt reaches the processor (OUT2
    // on); 1 when the program reads the chip itself and sees every byte. The machine need not
    // wake for bytes nobody can see yet.
    size_t ReceivedUntilReported() {
        std::lock_guard<BusLock> guard(IoBusLock());
        if (!(m_ier & Ier::ReceivedData) || !(m_mcr & Mcr::Out2)) {
            return 1;
        }
        const size_t trigger = TriggerLevel();
        return trigger > m_receive.size() ? trigger - m_receive.size() : 1;
    }
    // The modem inputs from the line; changes set the MSR delta bits.
    void SetModemInputs(const ModemInputs& inputs);
    // DTR and RTS as the MCR drives them (both off in loopback, as the chip forces them).
    ModemOutputs GetModemOutputs();
    // Speed and framing as the divisor and LCR program them (speed 0 when the divisor is 0).
    LineSettings GetLineSettings();
    // How many bytes the wire holds between the UART and the machine: the sender's share of what
    // is in flight. The machine keeps it small on in-memory lines, so that flow control acts in
    // time, and large on host descriptors, whose kernel buffers dwarf it anyway.
    void SetTransmitLineCapacity(size_t bytes);
    // How the machine takes bytes off the wire. At the line's rate (a paced line) the wire is the
    // transmitter's own queue, and a byte on it has not yet left the chip.
    void SetWireTaking(WireTaking taking);

    // Called (with the bus lock held) when the line side needs the machine's attention: bytes
    // were sent, or the outputs, speed or framing changed.
    void SetLineNotifier(std::function<void()> notify);

    // --- observation for tests and the machine ---
    uint16_t Base() const { return m_base; }
    int Irq() const { return m_irq; }
    UartChip Chip() const { return m_chip; }
    uint16_t Divisor();
    bool IrqLineHigh();
    // Registers as they stand, without the side effects of reading them.
    uint8_t PeekIer();
    uint8_t PeekIir();
    uint8_t PeekLcr();
    uint8_t PeekMcr();
    uint8_t PeekLsr();
    uint8_t PeekMsr();
    bool FifoEnabled();
    // Interrupts raised since the UART was made (a reset does not clear them).
    UartInterruptCounts RaisedInterrupts();

  private:
    uint8_t ComputeIir();
    uint8_t ComputeLsr();
    void UpdateInterrupt();
    void CountRaised(uint8_t iir);
    uint8_t ReadReceiveBuffer();
    void WriteTransmitHolding(uint8_t value);
    void WriteFcr(uint8_t value);
    void WriteMcr(uint8_t value);
    void ShiftOut();
    void Store(uint8_t byte, uint8_t errors);
    void ModemInputsChanged(const ModemInputs& inputs);
    void NotifyLine();
    const UartTraits& Traits() const { return UartTraitsOf(m_chip); }
    // FIFOs that hold more than the holding register (the 16550's switch on but do not work).
    bool FifoUsable() const { return m_fifoEnabled && Traits().fifoDepth > 1; }
    bool TransmitHoldingEmpty() const;
    size_t TransmitHoldingCapacity() const;
    size_t ReceiveCapacity() const;
    size_t TriggerLevel() const;
    uint64_t CharacterMicros() const; // one character at the programmed speed and framing

    struct ReceivedByte {
        uint8_t value;
        uint8_t errors; // Lsr error bits that go with this byte
    };

    const uint16_t m_base;
    const int m_irq;
    const UartChip m_chip;

    uint8_t m_ier = 0;
    uint8_t m_lcr = 0;
    uint8_t m_mcr = 0;
    uint8_t m_lsrErrors = 0; // latched error bits, cleared by reading LSR
    uint8_t m_msr = 0;       // lines in bits 4..7, deltas in bits 0..3
    uint8_t m_scratch = 0;
    uint8_t m_dll = UartBaseRate / 9600; // 9600 bps until programmed
    uint8_t m_dlm = 0x00;
    uint8_t m_fcr = 0; // trigger and DMA bits as last written
    uint8_t m_lastReceived = 0;
    bool m_fifoEnabled = false;
    bool m_thrEmptyPending = false; // THRE interrupt latched; cleared by reading IIR or writing THR
    bool m_timeoutPending = false;  // 16550A character time-out
    bool m_irqLine = false;
    UartInterruptCounts m_raised;
    std::deque<ReceivedByte> m_receive;    // RBR (one byte) or the receive FIFO
    std::deque<uint8_t> m_transmitHolding; // THR (one byte) or the transmit FIFO
    std::deque<uint8_t> m_wire;            // sent, not yet taken by the machine
    size_t m_wireCapacity = 64;
    WireTaking m_wireTaking = WireTaking::AsSent;
    uint64_t m_lastShiftMicros = 0; // when the last byte left the holding register
    ModemInputs m_lineInputs;       // from the line, kept while in loopback
    std::function<void()> m_lineNotify;
};
