#include "platform/uart/Uart.h"

#include <algorithm>
#include <mutex>

#include "platform/clock/Clock.h"
#include "platform/cpu/Pic.h"

namespace {

using Lock = std::lock_guard<BusLock>;

// The wire never holds more than this, whatever the far side does.
constexpr size_t WireHardLimit = 4096;

uint64_t NowMicros() {
    return Clock().MonotonicMicros();
}

} // namespace

Uart::Uart(uint16_t base, int irq, UartChip chip) : m_base(base), m_irq(irq), m_chip(chip) {
    Reset();
}

// Master reset, as the data sheets give it: IER 0, IIR 01, FCR 0, LCR 0, MCR 0, LSR 60h, MSR
// deltas 0. The divisor latch and scratch register are not touched by the reset.
void Uart::Reset() {
    Lock guard(IoBusLock());
    m_ier = 0;
    m_lcr = 0;
    m_mcr = 0;
    m_lsrErrors = 0;
    m_msr = static_cast<uint8_t>(m_msr & ~Msr::DeltaBits);
    m_fcr = 0;
    m_fifoEnabled = false;
    m_thrEmptyPending = false;
    m_timeoutPending = false;
    m_receive.clear();
    m_transmitHolding.clear();
    ModemInputsChanged(m_lineInputs);
    m_msr = static_cast<uint8_t>(m_msr & ~Msr::DeltaBits);
    NotifyLine();
    UpdateInterrupt();
}

// --- register side ---

uint8_t Uart::In(uint16_t port) {
    // Recursive and uncontended when called through InPort, which already holds it.
    Lock guard(IoBusLock());
    uint8_t value = 0xFF;
    switch (port - m_base) {
    case UartReg::Rbr:
        if (m_lcr & Lcr::DivisorLatch) {
            return m_dll;
        }
        value = ReadReceiveBuffer();
        break;
    case UartReg::Ier:
        return (m_lcr & Lcr::DivisorLatch) ? m_dlm : m_ier;
    case UartReg::Iir:
        ShiftOut();
        value = ComputeIir();
        // Reading IIR while it reports the holding register empty clears that interrupt.
        if ((value & (Iir::NoInterrupt | Iir::IdMask | Iir::Timeout)) == Iir::TransmitterEmpty) {
            m_thrEmptyPending = false;
        }
        break;
    case UartReg::Lcr:
        return m_lcr;
    case UartReg::Mcr:
        return m_mcr;
    case UartReg::Lsr:
        ShiftOut();
        value = ComputeLsr();
        m_lsrErrors = 0;
        break;
    case UartReg::Msr:
        value = m_msr;
        m_msr = static_cast<uint8_t>(m_msr & ~Msr::DeltaBits);
        break;
    case UartReg::Scr:
        // The 8250B has no scratch register: the bus floats.
        return Traits().hasScratch ? m_scratch : 0xFF;
    default:
        return 0xFF;
    }
    UpdateInterrupt();
    return value;
}

void Uart::Out(uint16_t port, uint8_t value) {
    Lock guard(IoBusLock());
    switch (port - m_base) {
    case UartReg::Thr:
        if (m_lcr & Lcr::DivisorLatch) {
            m_dll = value;
            NotifyLine();
        } else {
            WriteTransmitHolding(value);
        }
        break;
    case UartReg::Ier:
        if (m_lcr & Lcr::DivisorLatch) {
            m_dlm = value;
            NotifyLine();
        } else {
            uint8_t old = m_ier;
            m_ier = value & Ier::Mask;
            // Enabling the holding-register interrupt while it is empty raises it at once.
            if ((m_ier & Ier::TransmitterEmpty) && !(old & Ier::TransmitterEmpty) &&
                TransmitHoldingEmpty()) {
                m_thrEmptyPending = true;
            }
        }
        break;
    case UartReg::Fcr:
        WriteFcr(value);
        break;
    case UartReg::Lcr:
        m_lcr = value;
        NotifyLine();
        break;
    case UartReg::Mcr:
        WriteMcr(value);
        break;
    case UartReg::Scr:
        if (Traits().hasScratch) {
            m_scratch = value;
        }
        return;
    default:
        // LSR and MSR writes are factory tests; ignored.
        return;
    }
    UpdateInterrupt();
}

uint8_t Uart::ReadReceiveBuffer() {
    if (m_receive.empty()) {
        // An empty holding register reads the last byte again on the chip; 0 is as good here.
        return m_lastReceived;
    }
    uint8_t value = m_receive.front().value;
    m_lastReceived = value;
    bool wasFull = m_receive.size() >= ReceiveCapacity();
    m_receive.pop_front();
    m_timeoutPending = false;
    // In FIFO mode the next byte's errors show in LSR once it reaches the top.
    if (!m_receive.empty()) {
        m_lsrErrors |= m_receive.front().errors;
    }
    if (wasFull) {
        NotifyLine(); // the machine holds bytes back only while there is no room
    }
    return value;
}

uint8_t Uart::ComputeLsr() {
    uint8_t lsr = m_lsrErrors;
    if (!m_receive.empty()) {
        lsr |= Lsr::DataReady;
    }
    if (TransmitHoldingEmpty()) {
        lsr |= Lsr::HoldingEmpty;
        // Bytes the machine has taken have left. A wire the machine empties at the line's rate
        // is the shift register itself; otherwise a byte still on it leaves within a character
        // time.
        if (m_wire.empty() || (m_wireTaking == WireTaking::AsSent &&
                               NowMicros() - m_lastShiftMicros >= CharacterMicros())) {
            lsr |= Lsr::TransmitterEmpty;
        }
    }
    if (FifoUsable()) {
        for (const ReceivedByte& byte : m_receive) {
            if (byte.errors) {
                lsr |= Lsr::FifoError;
                break;
            }
        }
    }
    return lsr;
}

// Sources in the chip's priority order: line status, received data, character time-out,
// holding register empty, modem status.
uint8_t Uart::ComputeIir() {
    const uint8_t fifoBits = m_fifoEnabled ? Traits().iirFifoBits : 0;
    uint8_t id = Iir::NoInterrupt;
    if ((m_ier & Ier::LineStatus) && (m_lsrErrors & (Lsr::OverrunError | Lsr::ParityError |
                                                     Lsr::FramingError | Lsr::BreakInterrupt))) {
        id = Iir::LineStatus;
    } else if ((m_ier & Ier::ReceivedData) && !m_receive.empty() &&
               m_receive.size() >= TriggerLevel()) {
        id = Iir::ReceivedData;
    } else if ((m_ier & Ier::ReceivedData) && m_timeoutPending && !m_receive.empty()) {
        id = Iir::ReceivedData | Iir::Timeout;
    } else if ((m_ier & Ier::TransmitterEmpty) && m_thrEmptyPending) {
        id = Iir::TransmitterEmpty;
    } else if ((m_ier & Ier::ModemStatus) && (m_msr & Msr::DeltaBits)) {
        id = Iir::ModemStatus;
    }
    return static_cast<uint8_t>(id | fifoBits);
}

void Uart::UpdateInterrupt() {
    // On a PC board OUT2 gates the UART's interrupt output onto the bus.
    const uint8_t iir = ComputeIir();
    bool high = (m_mcr & Mcr::Out2) && !(iir & Iir::NoInterrupt);
    if (high != m_irqLine) {
        m_irqLine = high;
        if (high) {
            CountRaised(iir);
        }
        SetIrqLine(m_irq, high ? IrqLevel::High : IrqLevel::Low);
    }
}

void Uart::CountRaised(uint8_t iir) {
    switch (iir & (Iir::IdMask | Iir::Timeout)) {
    case Iir::LineStatus:
        ++m_raised.lineStatus;
        break;
    case Iir::ReceivedData:
        ++m_raised.receivedData;
        break;
    case Iir::ReceivedData | Iir::Timeout:
        ++m_raised.characterTimeout;
        break;
    case Iir::TransmitterEmpty:
        ++m_raised.transmitterEmpty;
        break;
    default:
        ++m_raised.modemStatus;
        break;
    }
}

UartInterruptCounts Uart::RaisedInterrupts() {
    Lock guard(IoBusLock());
    return m_raised;
}

void Uart::WriteFcr(uint8_t value) {
    if (!Traits().hasFifoControl) {
        return; // no FIFO control register: IIR is read-only
    }
    bool enable = (value & Fcr::Enable) != 0;
    if (enable != m_fifoEnabled) {
        // Switching the FIFOs on or off empties them.
        m_receive.clear();
        m_transmitHolding.clear();
        m_timeoutPending = false;
        if (!TransmitHoldingEmpty()) {
            m_thrEmptyPending = false;
        } else {
            m_thrEmptyPending = true;
        }
    }
    m_fifoEnabled = enable;
    if (!enable) {
        m_fcr = 0;
        NotifyLine();
        return;
    }
    // The other bits take effect only while bit 0 is written as 1.
    if (value & Fcr::ClearReceive) {
        m_receive.clear();
        m_timeoutPending = false;
    }
    if (value & Fcr::ClearTransmit) {
        m_transmitHolding.clear();
        m_thrEmptyPending = true;
    }
    m_fcr = static_cast<uint8_t>(value & (Fcr::TriggerMask | Fcr::DmaMode));
    NotifyLine();
}

void Uart::WriteMcr(uint8_t value) {
    bool wasLoopback = (m_mcr & Mcr::Loopback) != 0;
    m_mcr = value & Mcr::Mask;
    bool loopback = (m_mcr & Mcr::Loopback) != 0;
    if (loopback || wasLoopback) {
        // In loopback the modem inputs follow the outputs: CTS = RTS, DSR = DTR, RI = OUT1,
        // DCD = OUT2; leaving it puts the line's inputs back.
        ModemInputsChanged(m_lineInputs);
    }
    NotifyLine();
}

bool Uart::TransmitHoldingEmpty() const {
    return m_transmitHolding.empty();
}

size_t Uart::TransmitHoldingCapacity() const {
    return FifoUsable() ? Traits().fifoDepth : 1;
}

void Uart::WriteTransmitHolding(uint8_t value) {
    m_thrEmptyPending = false;
    if (m_mcr & Mcr::Loopback) {
        // The transmitter feeds the receiver directly; nothing reaches the line.
        Store(value, 0);
        m_thrEmptyPending = true;
        return;
    }
    if (m_transmitHolding.size() >= TransmitHoldingCapacity()) {
        return; // written while full: the byte is lost, as on the chip
    }
    m_transmitHolding.push_back(value);
    ShiftOut();
}

// Bytes move from the holding register onto the wire while the wire has room. When the far side
// does not take them, the transmitter still shifts one byte per character time, so a program that
// waits for the holding register never waits longer than it would on the chip.
void Uart::ShiftOut() {
    bool moved = false;
    bool wireWasEmpty = m_wire.empty();
    while (!m_transmitHolding.empty()) {
        uint64_t now = NowMicros();
        bool room = m_wire.size() < m_wireCapacity;
        bool shifted = m_wireTaking == WireTaking::AsSent && m_wire.size() < WireHardLimit &&
                       now - m_lastShiftMicros >= CharacterMicros();
        if (!room && !shifted) {
            break;
        }
        m_wire.push_back(m_transmitHolding.front());
        m_transmitHolding.pop_front();
        m_lastShiftMicros = now;
        moved = true;
    }
    if (moved) {
        if (m_transmitHolding.empty()) {
            m_thrEmptyPending = true;
        }
        // The machine empties the wire once it looks; it needs a call only to start looking.
        if (wireWasEmpty) {
            NotifyLine();
        }
    }
}

uint64_t Uart::CharacterMicros() const {
    uint32_t divisor = static_cast<uint32_t>(m_dll) | (static_cast<uint32_t>(m_dlm) << 8);
    if (divisor == 0) {
        divisor = UartDivisorOfZero;
    }
    uint32_t bits = 1 + Lcr::MinDataBits + (m_lcr & Lcr::WordLengthMask) +
                    ((m_lcr & Lcr::ParityEnable) ? 1 : 0) + ((m_lcr & Lcr::TwoStopBits) ? 2 : 1);
    return static_cast<uint64_t>(bits) * divisor * 1000000ULL / UartBaseRate;
}

size_t Uart::ReceiveCapacity() const {
    return FifoUsable() ? Traits().fifoDepth : 1;
}

size_t Uart::TriggerLevel() const {
    if (!FifoUsable()) {
        return 1;
    }
    switch (m_fcr & Fcr::TriggerMask) {
    case Fcr::Trigger4:
        return 4;
    case Fcr::Trigger8:
        return 8;
    case Fcr::Trigger14:
        return 14;
    default:
        return 1;
    }
}

void Uart::Store(uint8_t byte, uint8_t errors) {
    if (m_receive.size() >= ReceiveCapacity()) {
        // Overrun: the byte in the shift register is lost; what is held stays.
        m_lsrErrors |= Lsr::OverrunError;
        return;
    }
    if (m_receive.empty()) {
        m_lsrErrors |= errors;
    }
    m_receive.push_back({byte, errors});
}

void Uart::ModemInputsChanged(const ModemInputs& inputs) {
    m_lineInputs = inputs;
    uint8_t lines = 0;
    if (m_mcr & Mcr::Loopback) {
        lines = static_cast<uint8_t>(
            ((m_mcr & Mcr::Rts) ? Msr::Cts : 0) | ((m_mcr & Mcr::Dtr) ? Msr::Dsr : 0) |
            ((m_mcr & Mcr::Out1) ? Msr::Ri : 0) | ((m_mcr & Mcr::Out2) ? Msr::Dcd : 0));
    } else {
        lines = static_cast<uint8_t>(
            (inputs.clearToSend ? Msr::Cts : 0) | (inputs.dataSetReady ? Msr::Dsr : 0) |
            (inputs.ringIndicator ? Msr::Ri : 0) | (inputs.carrier ? Msr::Dcd : 0));
    }
    uint8_t old = m_msr;
    uint8_t changed = static_cast<uint8_t>((old ^ lines) & Msr::LineBits);
    uint8_t deltas = static_cast<uint8_t>(old & Msr::DeltaBits);
    if (changed & Msr::Cts) {
        deltas |= Msr::DeltaCts;
    }
    if (changed & Msr::Dsr) {
        deltas |= Msr::DeltaDsr;
    }
    // Only the ring's trailing edge (on to off) is reported.
    if ((changed & Msr::Ri) && !(lines & Msr::Ri)) {
        deltas |= Msr::TrailingEdgeRi;
    }
    if (changed & Msr::Dcd) {
        deltas |= Msr::DeltaDcd;
    }
    m_msr = static_cast<uint8_t>(lines | deltas);
}

void Uart::NotifyLine() {
    if (m_lineNotify) {
        m_lineNotify();
    }
}

// --- line side ---

bool Uart::RoomToReceive() {
    Lock guard(IoBusLock());
    return (m_mcr & Mcr::Loopback) == 0 && m_receive.size() < ReceiveCapacity();
}

void Uart::ReceiveFromLine(uint8_t byte, LineByteError error) {
    Lock guard(IoBusLock());
    if (m_mcr & Mcr::Loopback) {
        return; // the receiver listens to the transmitter only
    }
    uint8_t errors = 0;
    if (error == LineByteError::Parity) {
        errors = Lsr::ParityError;
    } else if (error == LineByteError::Framing) {
        errors = Lsr::FramingError;
    }
    Store(byte, errors);
    m_timeoutPending = false;
    UpdateInterrupt();
}

void Uart::ReceiveBreak() {
    Lock guard(IoBusLock());
    if (m_mcr & Mcr::Loopback) {
        return;
    }
    Store(0, Lsr::BreakInterrupt);
    UpdateInterrupt();
}

void Uart::NoteLineIdle() {
    Lock guard(IoBusLock());
    // The 16550A reports characters left below the trigger level once the line goes quiet.
    if (FifoUsable() && !m_receive.empty() && m_receive.size() < TriggerLevel() &&
        !m_timeoutPending) {
        m_timeoutPending = true;
        UpdateInterrupt();
    }
}

size_t Uart::TakeTransmitted(uint8_t* buffer, size_t max) {
    Lock guard(IoBusLock());
    size_t count = std::min(max, m_wire.size());
    std::copy_n(m_wire.begin(), count, buffer);
    m_wire.erase(m_wire.begin(), m_wire.begin() + static_cast<std::ptrdiff_t>(count));
    if (count > 0) {
        ShiftOut();
        UpdateInterrupt();
    }
    return count;
}

size_t Uart::TransmittedWaiting() {
    Lock guard(IoBusLock());
    return m_wire.size();
}

void Uart::SetModemInputs(const ModemInputs& inputs) {
    Lock guard(IoBusLock());
    ModemInputsChanged(inputs);
    UpdateInterrupt();
}

ModemOutputs Uart::GetModemOutputs() {
    Lock guard(IoBusLock());
    if (m_mcr & Mcr::Loopback) {
        return {}; // the chip holds its output pins inactive in loopback
    }
    return {(m_mcr & Mcr::Dtr) != 0, (m_mcr & Mcr::Rts) != 0};
}

LineSettings Uart::GetLineSettings() {
    Lock guard(IoBusLock());
    LineSettings settings;
    uint32_t divisor = static_cast<uint32_t>(m_dll) | (static_cast<uint32_t>(m_dlm) << 8);
    settings.bitsPerSecond = divisor ? UartBaseRate / divisor : 0;
    settings.dataBits = Lcr::MinDataBits + (m_lcr & Lcr::WordLengthMask);
    settings.stopBits = (m_lcr & Lcr::TwoStopBits) ? 2 : 1;
    switch (m_lcr & Lcr::ParityMask) {
    case Lcr::ParityOdd:
        settings.parity = LineParity::Odd;
        break;
    case Lcr::ParityEven:
        settings.parity = LineParity::Even;
        break;
    case Lcr::ParityMark:
        settings.parity = LineParity::Mark;
        break;
    case Lcr::ParitySpace:
        settings.parity = LineParity::Space;
        break;
    default:
        settings.parity = LineParity::None; // parity-enable bit clear
        break;
    }
    settings.breakOn = (m_lcr & Lcr::Break) != 0;
    return settings;
}

void Uart::SetTransmitLineCapacity(size_t bytes) {
    Lock guard(IoBusLock());
    m_wireCapacity = std::clamp<size_t>(bytes, 1, WireHardLimit);
}

void Uart::SetWireTaking(WireTaking taking) {
    Lock guard(IoBusLock());
    m_wireTaking = taking;
}

void Uart::SetLineNotifier(std::function<void()> notify) {
    Lock guard(IoBusLock());
    m_lineNotify = std::move(notify);
}

// --- observation ---

uint16_t Uart::Divisor() {
    Lock guard(IoBusLock());
    return static_cast<uint16_t>(m_dll | (m_dlm << 8));
}

bool Uart::IrqLineHigh() {
    Lock guard(IoBusLock());
    return m_irqLine;
}

uint8_t Uart::PeekIer() {
    Lock guard(IoBusLock());
    return m_ier;
}

uint8_t Uart::PeekIir() {
    Lock guard(IoBusLock());
    return ComputeIir();
}

uint8_t Uart::PeekLcr() {
    Lock guard(IoBusLock());
    return m_lcr;
}

uint8_t Uart::PeekMcr() {
    Lock guard(IoBusLock());
    return m_mcr;
}

uint8_t Uart::PeekLsr() {
    Lock guard(IoBusLock());
    return ComputeLsr();
}

uint8_t Uart::PeekMsr() {
    Lock guard(IoBusLock());
    return m_msr;
}

bool Uart::FifoEnabled() {
    Lock guard(IoBusLock());
    return m_fifoEnabled;
}
