// Flow-control settings and the discards that release flow control held against the remote.
#include <cstddef>

#include "comm/CommPort.h"
#include "platform/cpu/Cpu.h"

namespace {

// Both thresholds must lie between MinRingSize and the input ring's size, with the low one not
// above the high one. Example, inputSize 1024: (900, 100) passes; (100, 900) and (2000, 100) fail.
bool ThresholdsValid(uint16_t high, uint16_t low, uint16_t inputSize) {
    return high >= MinRingSize && high <= inputSize && low >= MinRingSize && low <= high;
}

// A line EnableHandshake can choose: the option bit that chooses it, the option bit that turns
// its level low, and its bit in the modem-control copy (outputs) or modem-status copy (inputs).
struct HandshakeLine {
    uint8_t chosenBy;
    uint8_t lowBy;
    uint8_t bit;
};
// Outputs are dropped away from their rest level to hold the far end off.
constexpr HandshakeLine HandshakeOutputLines[] = {
    {HandshakeDtr, HandshakeDtrRestLow, Mcr::Dtr},
    {HandshakeRts, HandshakeRtsRestLow, Mcr::Rts},
};
// Inputs hold transmission while they are away from the level they must show.
constexpr HandshakeLine HandshakeInputLines[] = {
    {HandshakeDsr, HandshakeDsrAllowLow, Msr::Dsr},
    {HandshakeCts, HandshakeCtsAllowLow, Msr::Cts},
};

// The lines the option bits choose, and the levels of those that stay high.
template <std::size_t N>
void ChooseLines(const HandshakeLine (&lines)[N], uint8_t optionBits, uint8_t& chosen,
                 uint8_t& highLevels) {
    // Example: optionBits HandshakeRts|HandshakeRtsRestLow|HandshakeCts. Outputs give chosen =
    // Mcr::Rts with no high level, so RTS rests low. Inputs give chosen = Msr::Cts with it in
    // highLevels, so CTS must show high.
    chosen = 0;
    highLevels = 0;
    for (const HandshakeLine& line : lines) {
        if ((optionBits & line.chosenBy) != 0) {
            chosen |= line.bit;
            if ((optionBits & line.lowBy) == 0) {
                highLevels |= line.bit;
            }
        }
    }
}

} // namespace

// The ring is emptied by moving the tail to the head under the guard, so the handler cannot store
// a byte between the two steps. An empty ring means flow control held against the remote can be
// lifted.
void CommPort::DiscardInput() {
    PortRecord& r = *m_record;
    {
        InterruptGuard guard;
        r.receiveTail = r.receiveHead.load();
        r.inputCount = 0;
    }
    // Only the outputs chosen in handshakeOutputs are returned to their rest levels; unchosen
    // lines are not touched.
    if (r.handshakeDropped) {
        r.handshakeDropped = false;
        const uint8_t outputs = r.handshakeOutputs;
        const uint8_t rest = r.handshakeRestLevels;
        if ((outputs & Mcr::Dtr) != 0) {
            SetDtr((rest & Mcr::Dtr) != 0);
        }
        if ((outputs & Mcr::Rts) != 0) {
            SetRts((rest & Mcr::Rts) != 0);
        }
    }
    // XON goes out through the ordinary WriteChar path, and only when an XOFF is still
    // outstanding.
    if (r.xonXoffEnabled && r.xoffSent) {
        r.xoffSent = false;
        WriteChar(r.xonChar);
    }
}

void CommPort::DiscardOutput() {
    PortRecord& r = *m_record;
    InterruptGuard guard;
    r.transmitTail = r.transmitHead.load();
    r.outputCount = 0;
}

// The thresholds are checked against the input ring and stored together under the guard, so the
// handler never pairs a new XOFF threshold with an old XON one.
void CommPort::EnableXonXoff(uint16_t xoffThreshold, uint16_t xonThreshold) {
    CommStatus = 0;
    PortRecord& r = *m_record;
    if (!ThresholdsValid(xoffThreshold, xonThreshold, r.inputSize)) {
        ReportError(ErrBadRange + ErrorOffset);
        return;
    }
    InterruptGuard guard;
    r.xoffThreshold = xoffThreshold;
    r.xonThreshold = xonThreshold;
    r.xonXoffEnabled = true;
}

void CommPort::DisableXonXoff() {
    // Only the enable flag is cleared; remoteXoff and xoffSent keep their values.
    m_record->xonXoffEnabled = false;
}

// Returns 0 when disabled, 1 when no XOFF is in either direction, 2 when only the remote sent
// XOFF, 3 when only this side sent one, and 4 for both.
uint8_t CommPort::XonXoffState() {
    const PortRecord& r = *m_record;
    if (!r.xonXoffEnabled) {
        return 0;
    }
    const bool remote = r.remoteXoff;
    const bool sent = r.xoffSent;
    if (remote && sent) {
        return 4;
    }
    if (sent) {
        return 3;
    }
    return remote ? 2 : 1;
}

// Lifts the remote's hold and restarts the transmitter only when bytes are queued for it.
void CommPort::ReleaseXoff() {
    PortRecord& r = *m_record;
    if (r.remoteXoff) {
        r.remoteXoff = false;
        if (r.outputCount != 0) {
            KickTransmitter();
        }
    }
}

void CommPort::SetXonXoffChars(uint8_t xonChar, uint8_t xoffChar) {
    InterruptGuard guard;
    m_record->xonChar = xonChar;
    m_record->xoffChar = xoffChar;
}

void CommPort::EnableHandshake(uint16_t stopThreshold, uint16_t resumeThreshold,
                               uint8_t optionBits) {
    CommStatus = 0;
    PortRecord& r = *m_record;
    // Zero option bits chooses no line at all, and is rejected before the thresholds are looked
    // at.
    if (optionBits == 0) {
        ReportError(ErrBadArgument + ErrorOffset);
        return;
    }
    if (!ThresholdsValid(stopThreshold, resumeThreshold, r.inputSize)) {
        ReportError(ErrBadRange + ErrorOffset);
        return;
    }
    uint8_t outputs = 0;
    uint8_t restLevels = 0;
    uint8_t inputs = 0;
    uint8_t levels = 0;
    // The choices are worked out before the guard; only the stores that follow are made
    // indivisible against the handler.
    ChooseLines(HandshakeOutputLines, optionBits, outputs, restLevels);
    ChooseLines(HandshakeInputLines, optionBits, inputs, levels);
    InterruptGuard guard;
    r.handshakeStopThreshold = stopThreshold;
    r.handshakeResumeThreshold = resumeThreshold;
    r.handshakeOutputs = outputs;
    r.handshakeRestLevels = restLevels;
    r.handshakeInputs = inputs;
    r.handshakeLevels = levels;
}

// Clearing both line sets makes HandshakeState report 0. The thresholds and handshakeDropped are
// left as they are.
void CommPort::DisableHandshake() {
    InterruptGuard guard;
    m_record->handshakeOutputs = 0;
    m_record->handshakeInputs = 0;
}

// Returns 0 when no line is chosen, 1 when idle, 2 when only transmission is held, 3 when only the
// outputs are dropped, and 4 for both.
uint8_t CommPort::HandshakeState() {
    const PortRecord& r = *m_record;
    if (r.handshakeOutputs == 0 && r.handshakeInputs == 0) {
        return 0;
    }
    const bool dropped = r.handshakeDropped;
    const bool held = r.transmitHeld == TransmitHold::Handshake;
    if (dropped && held) {
        return 4;
    }
    if (held) {
        return 2;
    }
    return dropped ? 3 : 1;
}
