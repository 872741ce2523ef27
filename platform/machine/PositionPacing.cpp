#include "platform/machine/PositionPacing.h"

#include <algorithm>

#include "platform/machine/MachineInterrupts.h"

namespace {

// A received byte on a paced line ends a burst only after this many character times of silence,
// as the 16550A waits before its character time-out; until then the line counts as in flow.
constexpr uint64_t IdleCharacters = 4;

uint64_t IdleMicros(const Position& position) {
    return (IdleCharacters * position.receivePacer.CharacterNanos() + 999) / 1000;
}

// Bytes read ahead of the UART: they wait for their direction's batch in full flow, or for the
// one that tells the program of them. Fewer than the FIFO's trigger (a packet's tail) wait until
// the chip's character time-out would report them, but never so long that the pacer counts
// them stalled.
uint64_t NextReceiveMicros(Position& position) {
    Uart& uart = *position.serial.uart;
    const size_t waiting = position.incoming.size() - position.incomingNext;
    const size_t untilReported = uart.ReceivedUntilReported();
    const LinePacer& pacer = position.receivePacer;
    uint64_t when = pacer.DueMicros(std::min(waiting, untilReported));
    if (waiting < untilReported && untilReported > 1) {
        // Too few to reach the trigger: the program hears of them when the chip's time-out
        // would tell, and whatever trickles in meanwhile goes along.
        when += IdleMicros(position);
    }
    when = std::min(when, pacer.NextDueMicros() + pacer.CatchUpNanos() / 2000);
    // A batch that would end after the last of them has crossed would only hold a burst's
    // tail back (the end of a packet, waited for by an acknowledgement).
    const uint64_t batchEnd = position.lastReceivedMicros + PacedBatchMicros;
    if (waiting > untilReported && pacer.DueMicros(waiting) > batchEnd) {
        when = std::max(when, batchEnd);
    }
    return when;
}

// A program that hears of room by the transmitter's interrupt is served when the bytes queued
// ahead have all crossed: its handler then refills the whole queue at once, and the line never
// runs dry. One that reads the chip itself sees each byte leave.
uint64_t NextTransmitMicros(Position& position, size_t sending) {
    Uart& uart = *position.serial.uart;
    const LinePacer& pacer = position.transmitPacer;
    uint64_t when = ReportedByInterrupt(uart, Ier::TransmitterEmpty) ? pacer.DueMicros(sending)
                                                                     : pacer.NextDueMicros();
    // Likewise a short message (an acknowledgement) goes whole at its own pace.
    const uint64_t batchEnd = position.lastTransmittedMicros + PacedBatchMicros;
    if (!position.transmitQuiet && pacer.DueMicros(sending) > batchEnd) {
        when = std::max(when, batchEnd);
    }
    return when;
}

} // namespace

bool Paced(const Position& position) {
    return position.pacing == LinePacing::Machine;
}

// The idle time after the last byte crossed. Bytes that trickle in are read a few at a time, so
// that byte came in the idle time before the read that found it; a far end slower than the line
// makes the pacer's time of it too early, and the read then gives the later bound.
uint64_t ReceiveIdleDueMicros(const Position& position) {
    const uint64_t idle = IdleMicros(position);
    const uint64_t readBound = position.lastArrivalMicros - std::min(position.lastArrivalMicros, idle);
    return std::max(position.receivePacer.LastCrossedMicros(), readBound) + idle;
}

// What crosses between two batches and a little, so that a batch never finds it dry.
size_t PacedTransmitAhead(const LineSettings& settings) {
    return static_cast<size_t>(2 * PacedBatchMicros * 1000 / CharacterNanos(settings)) + 2;
}

void ApplyPacing(Position& position) {
    Uart& uart = *position.serial.uart;
    uart.SetWireTaking(Paced(position) ? WireTaking::AtLineRate : WireTaking::AsSent);
    if (!Paced(position)) {
        uart.SetTransmitLineCapacity(position.chunk);
    }
    position.lastSettings.reset(); // the pacers and the wire follow the settings at the next look
    position.receiveQuiet = true;
    position.transmitQuiet = true;
}

// Bytes in full flow wait for their direction's batch; a byte after a quiet spell goes at its
// own time. A line in flow with nothing read ahead is looked at again when its idle time ends,
// so that a far end trickling at the line's rate costs a wake-up per few bytes.
uint64_t NextPacedMicros(Position& position) {
    if (!Paced(position)) {
        return 0;
    }
    uint64_t due = 0;
    auto consider = [&due](uint64_t when) { due = due == 0 ? when : std::min(due, when); };
    if (position.incomingNext < position.incoming.size() &&
        position.serial.uart->RoomToReceive()) {
        consider(NextReceiveMicros(position));
    } else if (!position.receiveQuiet && position.incomingNext >= position.incoming.size()) {
        // In flow, the bytes that trickle in meanwhile are taken together then, or the pause
        // is told.
        consider(ReceiveIdleDueMicros(position));
    }
    const size_t sending = position.serial.uart->TransmittedWaiting();
    if (position.outgoing.size() < PacedOutgoingLimit && sending > 0) {
        consider(NextTransmitMicros(position, sending));
    }
    return due;
}
