// Resynchronisation: ENQ ENQ asks the other side where it stands, and it answers with the digit
// of the last packet it took (sent twice), or starts a packet of its own.
#include "comm/Timers.h"
#include "transfer/BProtocol.h"

int16_t BProtocol::Resync() {
    Report(BStatusResync);
    SendByte(BEnq);
    SendByte(BEnq);
    // A resynchronisation ends within one byte wait, whatever arrives meanwhile; an ENQ from
    // the other side means it is resynchronising too, and no answer will come.
    TickTimer timer;
    StartTimer(timer, WaitTicks());
    const auto next = [&] {
        return !TimerExpired(timer) && GetByte() && m_lastChar != BEnq && !PanicAbortSeen();
    };
    const auto nextDle = [&] {
        do {
            if (!next()) {
                return false;
            }
        } while (m_lastChar != BDle);
        return true;
    };
    // Steps 1 and 2: DLE, then "B" or a first acknowledgement digit.
    if (!nextDle()) {
        return -1;
    }
    uint16_t saved = 0;
    for (;;) {
        if (!next()) {
            return -1;
        }
        if (m_lastChar == BPacketLead) {
            return BPacketLead;
        }
        if (IsSequenceDigit(m_lastChar)) {
            saved = m_lastChar;
            break;
        }
    }
    // Steps 3 and 4: the same digit twice in a row. A packet that starts instead ends the
    // search as in step 2, so that its lead-in is not lost.
    for (;;) {
        if (!nextDle() || !next()) {
            return -1;
        }
        if (m_lastChar == BPacketLead) {
            return BPacketLead;
        }
        if (IsSequenceDigit(m_lastChar)) {
            if (m_lastChar == saved) {
                return static_cast<int16_t>(saved);
            }
            saved = m_lastChar;
        }
    }
}
