#include "platform/machine/LineService.h"

#include <algorithm>

#include "platform/cpu/Cpu.h"
#include "platform/machine/MachineInterrupts.h"
#include "platform/machine/MachineTrace.h"
#include "platform/machine/PositionPacing.h"

namespace {

// Bytes read from a line ahead of the UART: once the driver lowers RTS these still arrive, so
// they must fit in the room a handshaking driver keeps (4096-byte ring stopped at 3800).
constexpr size_t ReceiveAheadLimit = 256;

// Modem inputs first, so that a sender learns of a handshake change before more bytes go.
void FollowModemInputs(Position& position, uint64_t nowMs, Moved& moved) {
    Uart& uart = *position.serial.uart;
    LineEndpoint& endpoint = *position.serial.endpoint;
    if (endpoint.NeedsModemPolling() && nowMs - position.lastModemPollMs < ModemPollMs &&
        position.lastInputs) {
        return;
    }
    position.lastModemPollMs = nowMs;
    ModemInputs inputs = endpoint.GetModemInputs();
    // Bytes the far end sent before it hung up are still on their way to the UART: as on a
    // wire, the carrier falls once they have crossed, so that the program reads a last packet
    // before it hears of the hang-up. A UART with no room takes nothing more, and then holds
    // nothing back.
    const bool bytesQueued = position.incomingNext < position.incoming.size();
    if (position.lastInputs && position.lastInputs->carrier && !inputs.carrier && bytesQueued &&
        uart.RoomToReceive()) {
        inputs.carrier = true;
    }
    if (position.lastInputs == inputs) {
        return;
    }
    if (!position.lastInputs || position.lastInputs->carrier != inputs.carrier) {
        TraceCarrier(position, inputs.carrier);
    }
    uart.SetModemInputs(inputs);
    position.lastInputs = inputs;
    moved.any = moved.visible = true;
}

void FollowLineSettings(Position& position) {
    Uart& uart = *position.serial.uart;
    LineSettings settings = uart.GetLineSettings();
    if (position.lastSettings == settings) {
        return;
    }
    position.serial.endpoint->ApplySettings(settings);
    position.lastSettings = settings;
    position.receivePacer.SetSettings(settings);
    position.transmitPacer.SetSettings(settings);
    if (Paced(position)) {
        uart.SetTransmitLineCapacity(PacedTransmitAhead(settings));
    }
    TraceLineSettings(position, settings);
}

void FollowModemOutputs(Position& position) {
    ModemOutputs outputs = position.serial.uart->GetModemOutputs();
    if (position.lastOutputs != outputs) {
        position.serial.endpoint->SetModemOutputs(outputs);
        position.lastOutputs = outputs;
    }
}

// Reads what the line has for the UART once the last read is used up. The handler may have
// lowered RTS during this pass; the line must know before more is read, and no more may be read
// ahead than the driver leaves room for. False when the line had nothing (lineQuiet then tells
// whether that is a pause).
bool ReadAhead(Position& position, uint64_t nowMicros, bool& lineQuiet) {
    FollowModemOutputs(position);
    const size_t want = std::min(position.chunk, ReceiveAheadLimit);
    position.incoming.resize(want);
    const size_t got = position.serial.endpoint->Receive(position.incoming.data(), want);
    position.incoming.resize(got);
    position.incomingNext = 0;
    if (got == 0) {
        // A far end that trickles at the line's rate has nothing between two bytes: on a paced
        // line that is a pause only once the idle time has passed.
        if (!Paced(position) || position.receiveQuiet ||
            nowMicros >= ReceiveIdleDueMicros(position)) {
            lineQuiet = true;
            position.receiveQuiet = true;
        }
        return false;
    }
    if (position.receiveQuiet && Paced(position)) {
        position.receivePacer.Start(nowMicros);
    }
    position.lastArrivalMicros = nowMicros;
    position.receiveQuiet = false;
    return true;
}

// Room in the UART for one more byte from the line: when it is full its handler runs (as the
// chip's interrupt would) and delivery goes on, so a burst crosses in one pass rather than one
// FIFO per pass.
bool RoomInUart(Uart& uart, Dispatch dispatch, Moved& moved) {
    if (uart.RoomToReceive()) {
        return true;
    }
    if (dispatch == Dispatch::Never || !DispatchInterrupts()) {
        return false;
    }
    moved.visible = true;
    return uart.RoomToReceive();
}

// Line to UART, only as fast as the UART has room: the host line waits, nothing is lost. A
// paced line hands a byte over only once its character time has passed.
void DeliverToUart(Position& position, uint64_t nowMicros, Dispatch dispatch, Moved& moved) {
    Uart& uart = *position.serial.uart;
    bool lineQuiet = false;
    size_t allowance = 0;
    for (size_t delivered = 0; delivered < position.chunk * 4; ++delivered) {
        if (!RoomInUart(uart, dispatch, moved)) {
            break;
        }
        if (position.incomingNext >= position.incoming.size() &&
            !ReadAhead(position, nowMicros, lineQuiet)) {
            break;
        }
        if (Paced(position)) {
            if (allowance == 0) {
                allowance = position.receivePacer.Crossed(
                    nowMicros, position.incoming.size() - position.incomingNext);
                if (allowance == 0) {
                    break;
                }
                position.lastReceivedMicros = nowMicros;
            }
            --allowance;
            position.receivePacer.Take(1);
        }
        uart.ReceiveFromLine(position.incoming[position.incomingNext++]);
        moved.any = true;
    }
    if (moved.any && !ReportedByInterrupt(uart, Ier::ReceivedData)) {
        moved.visible = true;
    }
    if (lineQuiet) {
        uart.NoteLineIdle();
    }
}

// A paced line's share of the transmit work: bytes leave the UART one character time apart,
// whether or not the far end takes them yet.
bool TakePacedTransmit(Position& position, uint64_t nowMicros) {
    Uart& uart = *position.serial.uart;
    size_t waiting = uart.TransmittedWaiting();
    if (waiting == 0) {
        position.transmitQuiet = true;
        return false;
    }
    if (position.transmitQuiet) {
        position.transmitPacer.Start(nowMicros);
        position.transmitQuiet = false;
    }
    size_t room = PacedOutgoingLimit - std::min(PacedOutgoingLimit, position.outgoing.size());
    size_t count = std::min(position.transmitPacer.Crossed(nowMicros, waiting), room);
    if (count == 0) {
        return false;
    }
    size_t had = position.outgoing.size();
    position.outgoing.resize(had + count);
    size_t taken = uart.TakeTransmitted(position.outgoing.data() + had, count);
    position.outgoing.resize(had + taken);
    position.transmitPacer.Take(taken);
    position.lastTransmittedMicros = nowMicros;
    return taken > 0;
}

// Bytes taken off an unpaced UART as fast as it sent them. True when any were.
bool TakeUnpacedTransmit(Position& position) {
    position.outgoing.resize(position.chunk);
    const size_t taken =
        position.serial.uart->TakeTransmitted(position.outgoing.data(), position.chunk);
    position.outgoing.resize(taken);
    return taken > 0;
}

// UART to line. Room in the transmitter, or its last byte gone, is news to a program that does
// not take its interrupt; a byte leaving from behind others is not.
void SendToLine(Position& position, uint64_t nowMicros, Moved& moved) {
    Uart& uart = *position.serial.uart;
    constexpr uint8_t TransmitterBits = Lsr::HoldingEmpty | Lsr::TransmitterEmpty;
    const uint8_t transmitterWas = uart.PeekLsr() & TransmitterBits;
    bool transmitted = Paced(position) && TakePacedTransmit(position, nowMicros);
    for (;;) {
        if (position.outgoing.empty() && !Paced(position)) {
            if (!TakeUnpacedTransmit(position)) {
                break;
            }
            transmitted = true;
        }
        if (position.outgoing.empty()) {
            break;
        }
        const size_t sent =
            position.serial.endpoint->Send(position.outgoing.data(), position.outgoing.size());
        if (sent == 0) {
            break;
        }
        position.outgoing.erase(position.outgoing.begin(),
                                position.outgoing.begin() + static_cast<std::ptrdiff_t>(sent));
        moved.any = true;
    }
    if (transmitted) {
        moved.any = true;
        moved.visible |= !ReportedByInterrupt(uart, Ier::TransmitterEmpty) &&
                         (uart.PeekLsr() & TransmitterBits) != transmitterWas;
    }
}

} // namespace

Moved ServicePosition(Position& position, uint64_t nowMs, uint64_t nowMicros, Dispatch dispatch) {
    Moved moved;
    FollowModemInputs(position, nowMs, moved);
    FollowLineSettings(position);
    FollowModemOutputs(position);
    DeliverToUart(position, nowMicros, dispatch, moved);
    SendToLine(position, nowMicros, moved);
    return moved;
}
