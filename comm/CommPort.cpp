#include "comm/CommPort.h"

#include "platform/cpu/Cpu.h"

DelimiterSet MakeDelimiterSet(const std::string& chars) {
    DelimiterSet set;
    for (char c : chars) {
        set.set(static_cast<uint8_t>(c));
    }
    return set;
}

CommPort::CommPort() {
    CommStatus = 0;
}

CommPort::~CommPort() = default;

void CommPort::StoreError(uint16_t code) {
    if (m_record != nullptr && m_record->ProtocolActive && code >= ErrorOffset) {
        code = static_cast<uint16_t>(code % ErrorOffset);
    }
    CommStatus = code;
}

bool CommPort::Buffered() const {
    return m_record != nullptr && m_record->buffered;
}

bool CommPort::HasOption(uint16_t option) const {
    return m_record != nullptr && (m_record->portOptions & option) != 0;
}

void CommPort::SetParity(uint8_t parity) {
    SetLineParams(0, parity, m_record->dataBits, m_record->stopBits);
}

void CommPort::SetDataBits(uint8_t dataBits) {
    SetLineParams(0, m_record->parity, dataBits, m_record->stopBits);
}

void CommPort::SetDtr(bool on) {
    SetModemLines(on, (ModemControl() & Mcr::Rts) != 0);
}

void CommPort::SetRts(bool on) {
    SetModemLines((ModemControl() & Mcr::Dtr) != 0, on);
}

void CommPort::ClearModemDeltas() {
    ModemStatus(Msr::LineBits);
}

// No hook means the default, so that a wait never calls through none.
void CommPort::SetAbortHook(AbortHookProc hook) {
    m_record->AbortHook = hook != nullptr ? hook : &NeverAbort;
}

uint16_t CommPort::InputCount() {
    return m_record->inputCount;
}

uint16_t CommPort::InputRoom() {
    return static_cast<uint16_t>(m_record->inputSize - m_record->inputCount);
}

uint16_t CommPort::OutputCount() {
    return m_record->outputCount;
}

uint16_t CommPort::OutputRoom() {
    return static_cast<uint16_t>(m_record->outputSize - m_record->outputCount);
}

uint8_t CommPort::ModemControl() {
    return m_record->modemControl;
}

bool CommPort::CarrierPresent() {
    return (ModemStatus(Msr::LineBits | Msr::DeltaBits) & Msr::Dcd) != 0;
}

uint8_t CommPort::LineControl() {
    return m_record->lineControl;
}

uint8_t CommPort::LineStatus() {
    InterruptGuard guard;
    uint8_t bits = m_record->lineStatus;
    m_record->lineStatus = static_cast<uint8_t>(bits & ~Lsr::ErrorBits);
    return bits;
}

bool CommPort::AbortRequested() {
    return m_record->AbortHook.load()();
}

bool CommPort::WaitAbortRequested() {
    return m_record->AbortHook.load()();
}
