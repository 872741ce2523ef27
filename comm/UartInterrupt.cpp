// The UART driver's interrupt side: the four entry points, the handler with its receive and
// transmit steps, flow control, and the controller and vector set-up around them.
#include "comm/UartDevice.h"
#include "comm/UartPort.h"
#include "platform/cpu/Io.h"
#include "platform/cpu/Pic.h"
#include "platform/uart/UartRegisters.h"

namespace {

constexpr uint8_t InterruptsWithoutTransmit =
    Ier::ReceivedData | Ier::LineStatus | Ier::ModemStatus;
constexpr uint8_t InterruptsWithTransmit = InterruptsWithoutTransmit | Ier::TransmitterEmpty;

// Where the receive side puts the handshake outputs: away from their rest levels to stop the far
// end, back at them to let it send.
enum class HandshakeOutputs { AwayFromRest, AtRest };

// Builds the modem control value with only the handshake output bits changed. Example:
// modemControl 0x0B, outputs 0x02 and rest levels 0x02. Away from rest this gives (0x0B & ~0x02) |
// (0xFD & 0x02) = 0x09, and at rest it gives 0x0B.
uint8_t HandshakeModemControl(const PortRecord& r, HandshakeOutputs place) {
    const uint8_t outputs = r.handshakeOutputs;
    const uint8_t rest = r.handshakeRestLevels;
    const uint8_t levels =
        place == HandshakeOutputs::AwayFromRest ? static_cast<uint8_t>(~rest) : rest;
    return static_cast<uint8_t>((r.modemControl & ~outputs) | (levels & outputs));
}

// Takes one received byte. The flow-control checks compare the input count before this byte is
// added, and XOFF and the handshake drop each happen once until UartReleaseFlowControl clears
// their flag.
void ReceiveStep(PortRecord& r) {
    const uint16_t base = r.baseAddress;
    const uint8_t byte = InPort(base + UartReg::Rbr);
    r.lastReceived = byte;
    if (r.xonXoffEnabled) {
        // With XON/XOFF on, the two control characters steer the transmitter and are never stored
        // in the ring.
        if (byte == r.xoffChar) {
            r.remoteXoff = true;
            return;
        }
        if (byte == r.xonChar) {
            r.remoteXoff = false;
            if (r.outputCount != 0) {
                UartTransmitStep(r);
            }
            return;
        }
        if (r.inputCount >= r.xoffThreshold && !r.xoffSent) {
            r.xoffSent = true;
            UartSendNow(r, r.xoffChar);
        }
    }
    if (r.handshakeOutputs != 0 && r.inputCount >= r.handshakeStopThreshold &&
        !r.handshakeDropped) {
        r.modemControl = HandshakeModemControl(r, HandshakeOutputs::AwayFromRest);
        r.handshakeDropped = true;
        OutPort(base + UartReg::Mcr, r.modemControl);
    }
    // A full ring drops the byte and counts it; ReadChar reports the count as ErrBufferFull.
    if (r.inputCount < r.inputSize) {
        const uint16_t head = r.receiveHead;
        r.receiveStart[head] = byte;
        r.receiveHead = static_cast<uint16_t>(head + 1 == r.inputSize ? 0 : head + 1);
        r.inputCount.fetch_add(1);
    } else {
        r.overflowCount.fetch_add(1);
    }
}

void ServiceInterrupt(int number) {
    // Entry points are numbered from 1; one with no record only acknowledges the master
    // controller.
    PortRecord* record = UartDriver().handlerRecord[number - 1];
    if (record == nullptr) {
        OutPort(PicMasterCommandPort, PicNonSpecificEoi);
        return;
    }
    PortRecord& r = *record;
    const uint16_t base = r.baseAddress;
    uint8_t iir = InPort(base + UartReg::Iir);
    // When this UART reports nothing pending and chaining is on, the interrupt is not this port's,
    // so control passes to the previous handler.
    if ((iir & Iir::NoInterrupt) != 0 && (r.portOptions & OptChainInterrupt) != 0 &&
        r.savedState.previousHandler != nullptr) {
        // The previous handler acknowledges the interrupt itself.
        r.savedState.previousHandler();
        return;
    }
    // Sources are served until the identification register reports none, since several may be
    // pending and each read shows only the highest-priority one.
    while ((iir & Iir::NoInterrupt) == 0) {
        switch (iir & Iir::IdMask) {
        case Iir::ModemStatus: {
            const uint8_t status = InPort(base + UartReg::Msr);
            // Delta bits are OR-ed with those already kept, so a change stays visible until
            // ModemStatus clears it through its mask.
            const uint8_t kept = r.modemStatus & (Msr::DeltaCts | Msr::DeltaDsr | Msr::DeltaDcd);
            r.modemStatus = static_cast<uint8_t>(status | kept);
            // A byte in flight is followed by a transmitter-empty interrupt that carries on;
            // starting another now would wait inside the handler for the holding register.
            if (r.outputCount != 0 && r.transmitterIdle) {
                UartTransmitStep(r);
            }
            break;
        }
        case Iir::TransmitterEmpty:
            r.transmitterIdle = true;
            // Line status is accumulated here and in the other cases; ReadChar clears the error
            // bits it reports.
            r.lineStatus |= InPort(base + UartReg::Lsr);
            if (r.outputCount != 0 && r.transmitHeld == TransmitHold::None) {
                UartTransmitStep(r);
            } else {
                // With nothing to send or transmission held, the transmit interrupt goes off;
                // UartTransmitStep turns it on again for the next byte.
                OutPort(base + UartReg::Ier, InterruptsWithoutTransmit);
                r.transmitInterruptOn = false;
            }
            break;
        case Iir::ReceivedData:
            ReceiveStep(r);
            // FIFO bits set mean the FIFO is on, so every byte it holds is drained before the next
            // identification read.
            if ((iir & Iir::FifoBits) != 0) {
                uint8_t lineStatus = InPort(base + UartReg::Lsr);
                r.lineStatus |= lineStatus;
                while ((lineStatus & Lsr::DataReady) != 0) {
                    ReceiveStep(r);
                    lineStatus = InPort(base + UartReg::Lsr);
                    r.lineStatus |= lineStatus;
                }
            }
            break;
        default:
            r.lineStatus |= InPort(base + UartReg::Lsr);
            break;
        }
        iir = InPort(base + UartReg::Iir);
    }
    if ((r.portOptions & OptSlavePic) != 0) {
        OutPort(PicSlaveCommandPort, PicNonSpecificEoi);
    }
    OutPort(PicMasterCommandPort, PicNonSpecificEoi);
}

// Each instance is a distinct parameterless routine that can be installed as a vector and passes
// its fixed number.
template <int Number> void EntryPoint() {
    ServiceInterrupt(Number);
}

constexpr InterruptHandler EntryPoints[UartEntryPoints] = {&EntryPoint<1>, &EntryPoint<2>,
                                                           &EntryPoint<3>, &EntryPoint<4>};

} // namespace

InterruptHandler UartEntryPoint(int number) {
    if (number < 1 || number > UartEntryPoints) {
        return nullptr;
    }
    return EntryPoints[number - 1];
}

void UartSendNow(PortRecord& r, uint8_t byte) {
    // With the transmit interrupt on, this byte will be followed by a transmitter-empty interrupt,
    // so the transmitter counts as busy until then.
    if (r.transmitInterruptOn) {
        r.transmitterIdle = false;
    }
    const uint16_t base = r.baseAddress;
    while ((InPort(base + UartReg::Lsr) & Lsr::HoldingEmpty) == 0) {
    }
    OutPort(base + UartReg::Thr, byte);
}

void UartTransmitStep(PortRecord& r) {
    // Any handshake input whose status bit differs from its wanted level holds output. Example:
    // inputs 0x10, wanted 0x10 and status 0x00 give (0x00 ^ 0x10) & 0x10 = 0x10, so output is
    // held.
    if (((r.modemStatus ^ r.handshakeLevels) & r.handshakeInputs) != 0) {
        r.transmitHeld = TransmitHold::Handshake;
        return;
    }
    if (r.xonXoffEnabled && r.remoteXoff) {
        r.transmitHeld = TransmitHold::Xoff;
        return;
    }
    // Once on, the register already holds this value; rewriting it per byte only costs time.
    if (!r.transmitInterruptOn) {
        OutPort(r.baseAddress + UartReg::Ier, InterruptsWithTransmit);
        r.transmitInterruptOn = true;
    }
    const uint16_t tail = r.transmitTail;
    UartSendNow(r, r.transmitStart[tail]);
    r.transmitHeld = TransmitHold::None;
    r.outputCount.fetch_sub(1);
    r.transmitTail = static_cast<uint16_t>(tail + 1 == r.outputSize ? 0 : tail + 1);
}

void UartReleaseFlowControl(PortRecord& r) {
    const uint16_t waiting = r.inputCount;
    // The flags are tested first without the guard and again inside it, since the receive step may
    // change them in between.
    if (r.handshakeOutputs != 0 && r.handshakeDropped && waiting < r.handshakeResumeThreshold) {
        InterruptGuard guard;
        if (r.handshakeDropped) {
            r.modemControl = HandshakeModemControl(r, HandshakeOutputs::AtRest);
            OutPort(r.baseAddress + UartReg::Mcr, r.modemControl);
            r.handshakeDropped = false;
        }
    }
    if (r.xonXoffEnabled && r.xoffSent && waiting < r.xonThreshold) {
        InterruptGuard guard;
        if (r.xoffSent.exchange(false)) {
            UartSendNow(r, r.xonChar);
        }
    }
}

void UartEnableInterrupts(PortRecord& r, InstallVector install) {
    const uint16_t base = r.baseAddress;
    InterruptGuard guard;
    r.interruptEnable = InterruptsWithoutTransmit;
    // IER is cleared and then set to the receive, line and modem sources; the status reads after
    // it clear conditions left pending from before.
    OutPort(base + UartReg::Ier, 0);
    OutPort(base + UartReg::Ier, InterruptsWithoutTransmit);
    UartRefreshStatus(r);

    const uint8_t irq = UartDriver().irq[r.portIndex];
    r.irq = irq;
    const uint16_t maskPort = PicMaskPortOf(irq);
    const uint8_t maskBit = PicMaskBitOf(irq);
    OutPort(maskPort, InPort(maskPort) | maskBit);
    const bool onSlave = maskPort == PicSlaveMaskPort;
    if (!onSlave) {
        r.portOptions &= static_cast<uint16_t>(~OptSlavePic);
    } else {
        r.portOptions |= OptSlavePic;
    }
    if (install == InstallVector::Yes) {
        SetInterruptVector(r.vector, UartEntryPoint(r.handlerNumber));
    }
    OutPort(maskPort, InPort(maskPort) & ~maskBit);
    if (onSlave) {
        OutPort(PicMasterMaskPort, InPort(PicMasterMaskPort) & ~PicMaskBitOf(PicCascadeIrq));
    }
    // On PC serial ports OUT2 gates the UART's interrupt onto the controller. It is set here, with
    // the other control bits left as read.
    r.modemControl = InPort(base + UartReg::Mcr) | Mcr::Out2;
    OutPort(base + UartReg::Mcr, r.modemControl);
    r.transmitterIdle = true;
    r.transmitInterruptOn = false;
}

void UartDisableInterrupts(PortRecord& r, RestoreVector restore) {
    const uint16_t base = r.baseAddress;
    InterruptGuard guard;
    // Teardown first turns off OUT2 and IER so no new request arises, then reads pending
    // conditions away, then masks the controller line.
    r.modemControl = static_cast<uint8_t>(r.modemControl & ~Mcr::Out2);
    OutPort(base + UartReg::Mcr, r.modemControl);
    OutPort(base + UartReg::Ier, 0);
    r.transmitInterruptOn = false;
    UartDiscardPending(base);
    const uint16_t maskPort = PicMaskPortOf(r.irq);
    OutPort(maskPort, InPort(maskPort) | PicMaskBitOf(r.irq));
    if (restore == RestoreVector::Yes) {
        SetInterruptVector(r.vector, r.savedState.previousHandler);
    }
}
