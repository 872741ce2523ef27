// The shared side of the BIOS-style int 14h drivers (kinds 2 and 5): the held byte, the reads
// and writes through functions 01h to 03h, and the operations these services do not have.
#include "comm/HeldByteInt14Port.h"

#include "platform/clock/Activity.h"

namespace {

// WriteBlockFast hands the block to the timed byte-by-byte writer with about 30 seconds.
constexpr uint16_t BlockTickLimit = 540;

bool ServiceFailed(uint8_t ah) {
    return (ah & Int14Status::FailureBits) == Int14Status::FailureBits;
}

} // namespace

void HeldByteInt14Port::OpenWith(uint8_t port, int32_t baud, uint8_t parity, uint8_t dataBits,
                                 uint8_t stopBits) {
    CommStatus = 0;
    // Any port but 0..3 is refused, negative numbers (a port number 0 in the parameters)
    // included: the service has nothing else to answer with.
    if (port >= Int14Ports) {
        CommStatus = ErrBadPort;
        return;
    }
    OpenInt14Record(m_record, port);
    if (CommStatus == 0) {
        SetLineParams(baud, parity, dataBits, stopBits);
    }
}

int HeldByteInt14Port::RateCodeFor(int32_t baud) const {
    // A framing change alone keeps the rate the line runs at.
    const int code = RateCodeOf(Int14BiosRates, baud == 0 ? m_record->baud.load() : baud);
    return code < m_kind.rateCodes ? code : -1;
}

void HeldByteInt14Port::StoreLineParams(const Registers& answer, int32_t baud, uint8_t parity,
                                        uint8_t dataBits, uint8_t stopBits) {
    PortRecord& r = *m_record;
    r.lineStatus = answer.Ah();
    r.modemStatus = answer.Al();
    r.lineControl = 0;
    if (baud != 0) {
        r.baud = baud;
    }
    r.parity = parity;
    r.dataBits = dataBits;
    r.stopBits = stopBits;
    CommStatus = 0;
}

void HeldByteInt14Port::GetLineParams(int32_t& baud, uint8_t& parity, uint8_t& dataBits,
                                      uint8_t& stopBits, LineParamsSource source) {
    if (source == LineParamsSource::Hardware) {
        ReportError(ErrNotSupported + ErrorOffset);
        baud = 0;
        parity = ParityNone;
        dataBits = 5;
        stopBits = 1;
        return;
    }
    const PortRecord& r = *m_record;
    baud = r.baud;
    parity = r.parity;
    dataBits = r.dataBits;
    stopBits = r.stopBits;
}

void HeldByteInt14Port::ReadChar(uint8_t& ch) {
    CommStatus = 0;
    if (m_byteHeld) {
        m_byteHeld = false;
        ch = m_heldByte;
        return;
    }
    const Registers answer = Call(Int14Fn::Receive);
    if (ServiceFailed(answer.Ah())) {
        ch = NoByte;
        ReportError(ErrTimeout + ErrorOffset);
        return;
    }
    ch = answer.Al();
    m_record->lineStatus = answer.Ah();
}

void HeldByteInt14Port::PeekChar(uint8_t& ch, uint16_t position) {
    CommStatus = 0;
    if (position > 1) {
        ch = NoByte;
        CommStatus = ErrBadArgument;
        return;
    }
    if (m_byteHeld) {
        ch = m_heldByte;
        return;
    }
    if (!InputReady()) {
        ch = NoByte;
        CommStatus = ErrBufferEmpty;
        return;
    }
    ReadChar(ch);
    // Only a byte actually read is held; a failed read has nothing to hold.
    if (CommStatus == 0) {
        m_heldByte = ch;
        m_byteHeld = true;
    }
}

void HeldByteInt14Port::WriteChar(uint8_t ch) {
    CommStatus = 0;
    TickTimer timer;
    StartTimerSecs(timer, m_kind.sendWaitSeconds);
    while (!OutputReady() && !TimerExpired(timer)) {
        WaitForActivity();
    }
    Registers registers;
    registers.SetAl(ch);
    const Registers answer = Call(Int14Fn::Send, registers);
    if (ServiceFailed(answer.Ah())) {
        ReportError(ErrSendFailed + ErrorOffset);
        return;
    }
    m_record->lineStatus = answer.Ah();
    CommStatus = 0;
}

void HeldByteInt14Port::KickTransmitter() {}

bool HeldByteInt14Port::InputReady() {
    if (m_byteHeld) {
        return true;
    }
    return (Call(Int14Fn::Status).Ah() & Int14Status::DataReady) != 0;
}

bool HeldByteInt14Port::OutputReady() {
    const Registers answer = Call(Int14Fn::Status);
    m_record->modemStatus = answer.Al();
    m_record->lineStatus = answer.Ah();
    return (answer.Ah() & m_kind.outputReadyBit) != 0;
}

void HeldByteInt14Port::EnablePortInterrupts(InstallVector) {}
void HeldByteInt14Port::DisablePortInterrupts(RestoreVector) {}
void HeldByteInt14Port::SaveHardwareState(HardwareState&) {}
void HeldByteInt14Port::RestoreHardwareState(const HardwareState&) {}

void HeldByteInt14Port::WriteBlockFast(const uint8_t* bytes, uint16_t length, uint16_t& count) {
    WriteBlockTimed(bytes, length, count, BlockTickLimit);
}

void HeldByteInt14Port::DiscardInput() {
    m_byteHeld = false;
}

uint8_t HeldByteInt14Port::ModemStatus(uint8_t) {
    return Call(Int14Fn::Status).Al();
}
