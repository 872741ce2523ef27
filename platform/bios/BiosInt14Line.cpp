// The int 14h service's resident driver: taking a UART over, its interrupt handler, and the flow
// control it keeps against the far end.
#include "platform/bios/BiosInt14Line.h"

#include "platform/bios/FlowControlChars.h"
#include "platform/cpu/Cpu.h"
#include "platform/cpu/Io.h"
#include "platform/cpu/Pic.h"
#include "platform/uart/Uart.h"
#include "platform/uart/UartPositions.h"
#include "platform/uart/UartRegisters.h"

namespace {

// The far end is held off with a quarter of the buffer to spare, and let go again once the
// caller has read it down to a quarter.
constexpr uint16_t StopLevel = Int14BufferSize / 4 * 3;
constexpr uint16_t ResumeLevel = Int14BufferSize / 4;
constexpr uint8_t ReceiveInterrupts = Ier::ReceivedData | Ier::LineStatus;

std::array<Int14Line, Int14Ports>& Lines() {
    static std::array<Int14Line, Int14Ports> lines;
    return lines;
}

uint8_t HandshakeOutputs(uint8_t handshake) {
    uint8_t outputs = 0;
    if ((handshake & Int14Handshake::Dtr) != 0) {
        outputs |= Mcr::Dtr;
    }
    if ((handshake & Int14Handshake::Rts) != 0) {
        outputs |= Mcr::Rts;
    }
    return outputs;
}

uint8_t HandshakeInputs(uint8_t handshake) {
    uint8_t inputs = 0;
    if ((handshake & Int14Handshake::Cts) != 0) {
        inputs |= Msr::Cts;
    }
    if ((handshake & Int14Handshake::Dsr) != 0) {
        inputs |= Msr::Dsr;
    }
    return inputs;
}

bool TransmitAllowed(const Int14Line& line) {
    const uint8_t inputs = HandshakeInputs(line.handshake);
    if ((line.modemStatus & inputs) != inputs) {
        return false;
    }
    return !(line.xonXoff && line.remoteXoff);
}

// Receive interrupts unless the buffer is full; transmit interrupts while there is something
// to send and nothing holds it.
void UpdateInterruptEnable(Int14Line& line) {
    uint8_t enable = Ier::ModemStatus;
    if (!line.receiveHeld) {
        enable |= ReceiveInterrupts;
    }
    if (line.transmit.Count() != 0 && TransmitAllowed(line)) {
        enable |= Ier::TransmitterEmpty;
    }
    OutPort(line.base + UartReg::Ier, enable);
}

// Flow-control characters go ahead of the queue, as soon as the holding register is free.
void SendNow(Int14Line& line, uint8_t byte) {
    while ((InPort(line.base + UartReg::Lsr) & Lsr::HoldingEmpty) == 0) {
    }
    OutPort(line.base + UartReg::Thr, byte);
}

void HoldFarEnd(Int14Line& line) {
    if (line.receive.Count() < StopLevel) {
        return;
    }
    const uint8_t outputs = HandshakeOutputs(line.handshake);
    if (outputs != 0 && !line.outputsDropped) {
        line.outputsDropped = true;
        OutPort(line.base + UartReg::Mcr, InPort(line.base + UartReg::Mcr) & ~outputs);
    }
    if (line.xonXoff && !line.xoffSent) {
        line.xoffSent = true;
        SendNow(line, XoffChar);
    }
}

void ReceiveWaiting(Int14Line& line) {
    for (;;) {
        const uint8_t status = InPort(line.base + UartReg::Lsr);
        line.errors |= status & Int14Status::ReceiveErrors;
        if ((status & Lsr::DataReady) == 0) {
            return;
        }
        if (line.receive.Room() == 0) {
            line.receiveHeld = true;
            UpdateInterruptEnable(line);
            return;
        }
        const uint8_t byte = InPort(line.base + UartReg::Rbr);
        if (line.xonXoff && (byte == XoffChar || byte == XonChar)) {
            line.remoteXoff = byte == XoffChar;
            UpdateInterruptEnable(line);
            continue;
        }
        line.receive.Push(byte);
        line.receiveFlag = Int14ReceiveFlagWaiting;
        HoldFarEnd(line);
    }
}

void SendQueued(Int14Line& line) {
    if (line.transmit.Count() != 0 && TransmitAllowed(line) &&
        (InPort(line.base + UartReg::Lsr) & Lsr::HoldingEmpty) != 0) {
        OutPort(line.base + UartReg::Thr, line.transmit.Pop());
    }
    UpdateInterruptEnable(line);
}

void ServiceLine(Int14Line& line) {
    for (;;) {
        const uint8_t iir = InPort(line.base + UartReg::Iir);
        if ((iir & Iir::NoInterrupt) != 0) {
            return;
        }
        switch (iir & Iir::IdMask) {
        case Iir::ModemStatus:
            Int14ReadModemStatus(line);
            UpdateInterruptEnable(line);
            break;
        case Iir::TransmitterEmpty:
            SendQueued(line);
            break;
        case Iir::ReceivedData:
            ReceiveWaiting(line);
            break;
        default:
            Int14LineStatus(line);
            break;
        }
    }
}

// One routine for every port: ports share their IRQs (COM1 and COM3 on 4, COM2 and COM4 on 3).
void Handler() {
    int irq = -1;
    for (Int14Line& line : Lines()) {
        if (line.installed) {
            ServiceLine(line);
            irq = line.irq;
        }
    }
    if (irq >= PicLevels) {
        OutPort(PicSlaveCommandPort, PicNonSpecificEoi);
    }
    OutPort(PicMasterCommandPort, PicNonSpecificEoi);
}

void Install(Int14Line& line, uint16_t base, int irq) {
    InterruptGuard guard;
    line.base = base;
    line.irq = irq;
    line.installed = true;
    SetInterruptVector(IrqVector(irq), &Handler);
    line.modemStatus = InPort(base + UartReg::Msr);
    InPort(base + UartReg::Lsr);
    InPort(base + UartReg::Rbr);
    UpdateInterruptEnable(line);
    OutPort(base + UartReg::Mcr, InPort(base + UartReg::Mcr) | Mcr::Out2);
    const uint16_t maskPort = PicMaskPortOf(irq);
    OutPort(maskPort, InPort(maskPort) & ~PicMaskBitOf(irq));
}

} // namespace

void Int14Ring::Push(uint8_t byte) {
    m_bytes[(m_tail + m_count) % Int14BufferSize] = byte;
    ++m_count;
}

uint8_t Int14Ring::Pop() {
    const uint8_t byte = m_bytes[m_tail];
    m_tail = static_cast<uint16_t>((m_tail + 1) % Int14BufferSize);
    --m_count;
    return byte;
}

Int14Line* Int14Port(int port) {
    if (port < 0 || port >= Int14Ports) {
        return nullptr;
    }
    Int14Line& line = Lines()[static_cast<std::size_t>(port)];
    if (line.installed) {
        return &line;
    }
    const ComPosition position = ComPositions[port];
    // As the BIOS finds the ports at start: a UART answers at the position's address.
    if (dynamic_cast<Uart*>(IoDeviceAt(position.base)) == nullptr) {
        return nullptr;
    }
    Install(line, position.base, position.irq);
    return &line;
}

void Int14ForgetPorts() {
    for (Int14Line& line : Lines()) {
        line.installed = false;
        line.owner = Int14Owner::Bios;
        line.base = 0;
        line.irq = 0;
        line.receive.Clear();
        line.transmit.Clear();
        line.receiveFlag = 0;
        line.errors = 0;
        line.modemStatus = 0;
        line.xonXoff = line.remoteXoff = line.xoffSent = false;
        line.handshake = 0;
        line.outputsDropped = false;
        line.receiveHeld = false;
        line.rateCode = -1;
    }
}

void Int14KickTransmit(Int14Line& line) {
    UpdateInterruptEnable(line);
}

void Int14ReleaseReceive(Int14Line& line) {
    if (line.receive.Count() == 0) {
        line.receiveFlag = 0;
    }
    if (line.receiveHeld && line.receive.Room() != 0) {
        line.receiveHeld = false;
        UpdateInterruptEnable(line);
    }
    if (line.receive.Count() >= ResumeLevel) {
        return;
    }
    if (line.outputsDropped) {
        line.outputsDropped = false;
        const uint8_t outputs = HandshakeOutputs(line.handshake);
        OutPort(line.base + UartReg::Mcr, InPort(line.base + UartReg::Mcr) | outputs);
    }
    if (line.xoffSent) {
        line.xoffSent = false;
        SendNow(line, XonChar);
    }
}

uint8_t Int14LineStatus(Int14Line& line) {
    const uint8_t status = InPort(line.base + UartReg::Lsr);
    line.errors |= status & Int14Status::ReceiveErrors;
    return status;
}

uint8_t Int14ReadModemStatus(Int14Line& line) {
    const uint8_t status = InPort(line.base + UartReg::Msr);
    line.modemStatus = static_cast<uint8_t>(status | (line.modemStatus & Msr::DeltaBits));
    return line.modemStatus;
}
