// The packet layer of the B protocol: the bytes on the line (quoting, time-outs, the other side's
// panic abort, the user's Cancel), framing and block checks, the send-ahead window and failure
// packets. Receiving a packet, waiting for an acknowledgement and resynchronising have files of
// their own.
#include <algorithm>

#include "comm/Timers.h"
#include "platform/clock/Activity.h"
#include "transfer/BCrc.h"
#include "transfer/BProtocol.h"

void BProtocol::SetTraceHook(std::function<void(const std::string&)> hook) {
    m_traceHook = std::move(hook);
}

void BProtocol::Trace(const char* machine, const char* state) {
    if (m_traceHook) {
        m_traceHook(std::string(machine) + ": " + state);
    }
}

int32_t BProtocol::WaitTicks() const {
    return SecsToTicks(m_aborting ? BAbortingWaitSecs : BWaitSecs);
}

uint16_t BProtocol::FollowingSlot(uint16_t slot) const {
    return slot >= m_highestSlot ? 0 : static_cast<uint16_t>(slot + 1);
}

void BProtocol::Report(uint16_t code) {
    if (m_traceHook) {
        m_traceHook("report " + std::to_string(code));
    }
    if (code == 0) {
        CommStatus = 0;
    } else {
        m_port.ReportError(code);
    }
    ShowStatus(false, false);
}

void BProtocol::UpdateBlockCheck(uint8_t byte) {
    if (m_blockCheckKind == BlockCheckCrc16) {
        m_checkAccumulator = UpdateCrc(m_checkAccumulator, byte);
    } else {
        m_checkAccumulator = UpdateChecksum(m_checkAccumulator, byte);
    }
}

void BProtocol::StartBlockCheck(CheckDirection direction) {
    const bool crc = m_blockCheckKind == BlockCheckCrc16 &&
                     (direction == CheckDirection::Receiving || m_bPlusActive);
    m_checkAccumulator = crc ? 0xFFFF : 0;
}

bool BProtocol::LineGone() {
    if (m_lineStuck || m_carrierLost || m_hostAborted) {
        return true;
    }
    // A closed line is a lost carrier: nothing more will come, so no wait is worth its limit.
    if (m_carrierAtStart && !m_port.CarrierPresent()) {
        m_carrierLost = true;
        if (m_traceHook) {
            m_traceHook("carrier lost");
        }
        return true;
    }
    return false;
}

bool BProtocol::PanicAbortSeen() {
    if (m_dleRun >= BPanicDleRun) {
        if (!m_hostAborted && m_traceHook) {
            m_traceHook("panic abort from the host");
        }
        m_hostAborted = true;
        // The rest of the run goes too, so that what follows it (the host's ENQs) is the
        // first thing the caller sees.
        uint8_t c = 0;
        while (m_port.InputReady()) {
            m_port.PeekChar(c, 1);
            if (c != BDle) {
                break;
            }
            m_port.ReadChar(c);
        }
    }
    return m_hostAborted;
}

bool BProtocol::UserAbortSeen() {
    // Kept once seen: the hook need not report the same press twice.
    if (!m_userAbort && m_port.AbortRequested()) {
        m_userAbort = true;
    }
    return m_userAbort;
}

bool BProtocol::SendByte(uint8_t character) {
    if (m_lineStuck || m_carrierLost || m_hostAborted) {
        return false;
    }
    // A line that never drains fails the transfer instead of holding it for ever.
    TickTimer timer;
    StartTimerSecs(timer, BSendByteWaitSecs);
    while (!m_port.OutputReady()) {
        if (LineGone()) {
            return false;
        }
        if (TimerExpired(timer)) {
            m_lineStuck = true;
            Report(ErrTimeout + ErrorOffset);
            return false;
        }
        WaitForActivity();
    }
    m_port.WriteChar(character);
    return true;
}

bool BProtocol::SendQuoted(uint8_t character) {
    const uint8_t entry = m_quoteTable[character];
    if (entry == 0) {
        return SendByte(character);
    }
    return SendByte(BDle) && SendByte(entry);
}

bool BProtocol::SendAck() {
    m_lastAnswer = Answer::Ack;
    return SendByte(BDle) && SendByte(SequenceDigit(m_seqNum));
}

bool BProtocol::SendNak() {
    m_lastAnswer = Answer::Nak;
    return SendByte(BNak);
}

void BProtocol::Nudge(uint16_t count) {
    // The acknowledgement again completes a resynchronisation whose ENQ or answer was lost, or
    // releases a sender whose acknowledgement was lost; if it did not help, a NAK makes the
    // sender resynchronise and resend whatever it is waiting for.
    const Answer last = m_lastAnswer;
    if (last == Answer::Ack && count % 2 == 0) {
        SendAck();
    } else {
        SendNak();
    }
    m_lastAnswer = last;
}

bool BProtocol::GetByte() {
    if (m_lineStuck || m_carrierLost || m_hostAborted) {
        return false;
    }
    m_wentQuiet = false;
    const int32_t full = WaitTicks();
    const bool capped = m_quietTicks > 0 && m_quietTicks < full && !m_aborting;
    TickTimer timer;
    StartTimer(timer, capped ? m_quietTicks : full);
    while (!m_port.InputReady()) {
        if (TimerExpired(timer)) {
            m_wentQuiet = capped;
            return false;
        }
        if (LineGone()) {
            return false;
        }
        if (m_aborting) {
            if (m_port.AbortRequested()) {
                ++m_abortPresses;
                if (m_abortPresses >= BGiveUpPresses) {
                    m_giveUp = true;
                    return false;
                }
            }
        } else if (UserAbortSeen()) {
            // Cancel ends the wait at once; the caller's state machine sends the failure.
            return false;
        }
        WaitForActivity();
    }
    uint8_t c = 0;
    m_port.ReadChar(c);
    m_lastChar = c;
    m_dleRun = c == BDle ? static_cast<uint16_t>(m_dleRun + 1) : 0;
    return CommStatus == 0;
}

bool BProtocol::GetQuotedByte() {
    m_quoted = false;
    if (!GetByte()) {
        return false;
    }
    if (m_lastChar == BDle) {
        if (!GetByte()) {
            return false;
        }
        m_lastChar = UnquoteByte(static_cast<uint8_t>(m_lastChar));
        m_quoted = true;
    }
    return true;
}

bool BProtocol::SendPacket(uint16_t slot) {
    const SendSlot& s = m_slots[slot];
    StartBlockCheck(CheckDirection::Sending);
    const uint8_t digit = SequenceDigit(s.sequence);
    if (!SendByte(BDle) || !SendByte(BPacketLead) || !SendByte(digit)) {
        return false;
    }
    UpdateBlockCheck(digit);
    for (uint16_t i = 0; i <= s.lastIndex; ++i) {
        if (!SendQuoted(s.data[i])) {
            return false;
        }
        UpdateBlockCheck(s.data[i]);
    }
    if (!SendByte(BEtx)) {
        return false;
    }
    UpdateBlockCheck(BEtx);
    if (m_bPlusActive && m_blockCheckKind == BlockCheckCrc16) {
        return SendQuoted(static_cast<uint8_t>(m_checkAccumulator >> 8)) &&
               SendQuoted(static_cast<uint8_t>(m_checkAccumulator & 0xFF));
    }
    return SendQuoted(static_cast<uint8_t>(m_checkAccumulator));
}

bool BProtocol::SendWithWindow(uint16_t lastIndex) {
    while (m_waiting >= m_sendAheadMax) {
        if (!GetAck()) {
            return false;
        }
    }
    m_seqNum = FollowingSequence(m_seqNum);
    m_slots[m_next].sequence = m_seqNum;
    m_slots[m_next].lastIndex = lastIndex;
    const bool sent = SendPacket(m_next);
    m_next = FollowingSlot(m_next);
    ++m_waiting;
    return sent;
}

void BProtocol::SendFailure(const std::string& message) {
    m_head = 0;
    m_next = 0;
    m_waiting = 0;
    m_aborting = true;
    SendSlot& slot = m_slots[0];
    slot.data[0] = BFailurePacket;
    const size_t length = std::min(message.size(), BMaxPacketData - 1);
    for (size_t i = 0; i < length; ++i) {
        slot.data[i + 1] = static_cast<uint8_t>(message[i]);
    }
    if (SendWithWindow(static_cast<uint16_t>(length))) {
        DrainAcks();
    }
}
