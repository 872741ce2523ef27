#include "comm/BufferedInt14Port.h"

#include <new>

#include "comm/PortFactory.h"

namespace {

// OutputRoom is all or nothing: the whole 16-bit range while more than this share of the
// driver's transmit buffer is free, none otherwise.
constexpr uint32_t RoomPercent = 90;

// EnableHandshake's option bits and the driver's bits of function 1Eh for the same lines.
struct HandshakeBit {
    uint8_t option;
    uint8_t driver;
};
constexpr HandshakeBit DriverHandshakeLines[] = {
    {HandshakeDtr, Int14Handshake::Dtr},
    {HandshakeRts, Int14Handshake::Rts},
    {HandshakeDsr, Int14Handshake::Dsr},
    {HandshakeCts, Int14Handshake::Cts},
};

uint8_t DriverHandshakeBits(uint8_t optionBits) {
    uint8_t bits = 0;
    for (const HandshakeBit& line : DriverHandshakeLines) {
        if ((optionBits & line.option) != 0) {
            bits |= line.driver;
        }
    }
    return bits;
}

} // namespace

std::unique_ptr<BufferedInt14Port> BufferedInt14Port::Create(uint8_t port, int32_t baud,
                                                             uint8_t parity, uint8_t dataBits,
                                                             uint8_t stopBits, uint16_t options) {
    return OpenedOrNone(new (std::nothrow) BufferedInt14Port(), [&](BufferedInt14Port& created) {
        created.Open(port);
        if (CommStatus == 0) {
            created.SetLineParams(baud, parity, dataBits, stopBits);
        }
        if (CommStatus != 0) {
            return;
        }
        PortRecord& r = *created.m_record;
        r.portOptions =
            static_cast<uint16_t>((options & ~OptSlavePic) | (r.portOptions & OptSlavePic));
        const bool raise = (options & OptRaiseLinesOnOpen) != 0;
        created.SetModemLines(raise, raise);
        CommStatus = 0;
    });
}

void BufferedInt14Port::Open(uint8_t port) {
    OpenInt14Record(m_record, port);
    if (CommStatus != 0) {
        return;
    }
    m_record->transmitBuffered = true;
    int32_t baud = 0;
    uint8_t parity = 0;
    uint8_t dataBits = 0;
    uint8_t stopBits = 0;
    GetLineParams(baud, parity, dataBits, stopBits, LineParamsSource::Hardware);
    bool dtr = false;
    bool rts = false;
    GetModemLines(dtr, rts);
    // No flow control in the driver until the caller asks for it.
    Registers flow;
    flow.SetBhBl(Int14Flow::Off, 0);
    Call(Int14Fn::FlowControl, flow);
    m_receiveFlag = static_cast<const Int14ReceiveFlag*>(Call(Int14Fn::ReceiveFlagAddress).esBx);
    Call(Int14Fn::Activate);
    m_record->outputSize = static_cast<uint16_t>(OutputFree());
    CommStatus = 0;
}

uint32_t BufferedInt14Port::OutputFree() const {
    return static_cast<uint32_t>(Call(Int14Fn::OutputFree).ax) + 1;
}

void BufferedInt14Port::SetLineParams(int32_t baud, uint8_t parity, uint8_t dataBits,
                                      uint8_t stopBits) {
    CommStatus = 0;
    if (parity > ParityEven) {
        CommStatus = ErrBadParity;
        return;
    }
    if (!FramingExpressible(dataBits, stopBits)) {
        CommStatus = ErrBadRange;
        return;
    }
    // A framing change alone keeps the rate the line runs at.
    const int rateCode = RateCodeOf(Int14DriverRates, baud == 0 ? m_record->baud.load() : baud);
    if (rateCode < 0) {
        CommStatus = ErrBadBaud;
        return;
    }
    const Registers answer = ExtendedInitialise(rateCode, parity, dataBits, stopBits);
    PortRecord& r = *m_record;
    r.modemStatus = answer.Al();
    r.lineStatus = answer.Ah();
    if (baud != 0) {
        r.baud = baud;
    }
    r.parity = parity;
    r.dataBits = dataBits;
    r.stopBits = stopBits;
}

void BufferedInt14Port::GetLineParams(int32_t& baud, uint8_t& parity, uint8_t& dataBits,
                                      uint8_t& stopBits, LineParamsSource source) {
    PortRecord& r = *m_record;
    if (source == LineParamsSource::Hardware) {
        const Registers answer = Call(Int14Fn::GetLineParams);
        const int32_t rate = BaudOfCode(Int14DriverRates, answer.Cl());
        if (rate != 0) {
            r.baud = rate;
        }
        r.parity = answer.Bh() <= ParitySpace ? answer.Bh() : ParityNone;
        r.stopBits = static_cast<uint8_t>(answer.Bl() + 1);
        r.dataBits = static_cast<uint8_t>(answer.Ch() + 5);
    }
    baud = r.baud;
    parity = r.parity;
    dataBits = r.dataBits;
    stopBits = r.stopBits;
}

void BufferedInt14Port::SetModemLines(bool dtr, bool rts) {
    WriteModemLines(dtr, rts);
}

void BufferedInt14Port::GetModemLines(bool& dtr, bool& rts) {
    const Registers answer = ReadModemLines(dtr, rts);
    m_record->lineStatus = answer.Ah();
    m_record->modemStatus = answer.Al();
}

void BufferedInt14Port::ReadChar(uint8_t& ch) {
    CommStatus = 0;
    if (!InputReady()) {
        ch = NoByte;
        ReportError(ErrBufferEmpty + ErrorOffset);
        CommStatus = ErrBufferEmpty;
        return;
    }
    const Registers answer = Call(Int14Fn::Receive);
    if (answer.Ah() == Int14Status::DriverFailure) {
        ch = NoByte;
        ReportError(ErrTimeout + ErrorOffset);
        return;
    }
    ch = answer.Al();
    uint8_t status = answer.Ah();
    uint16_t code = 0;
    if ((status & Int14Status::Overrun) != 0) {
        code = ErrOverrun;
    } else if ((status & Int14Status::Parity) != 0) {
        code = ErrParity;
    } else if ((status & Int14Status::Framing) != 0) {
        code = ErrFraming;
    }
    status = static_cast<uint8_t>(
        status & ~(Int14Status::Overrun | Int14Status::Parity | Int14Status::Framing));
    m_record->lineStatus = status;
    if (code != 0) {
        ReportError(static_cast<uint16_t>(code + ErrorOffset));
    }
}

void BufferedInt14Port::PeekChar(uint8_t& ch, uint16_t position) {
    CommStatus = 0;
    if (position > 1) {
        ch = NoByte;
        ReportError(ErrBadArgument + ErrorOffset);
        return;
    }
    const Registers answer = Call(Int14Fn::Peek);
    if (answer.Ah() == Int14Status::NothingWaiting) {
        ch = NoByte;
        ReportError(ErrBufferEmpty + ErrorOffset);
        CommStatus = ErrBufferEmpty;
        return;
    }
    ch = answer.Al();
}

void BufferedInt14Port::WriteChar(uint8_t ch) {
    CommStatus = 0;
    Registers registers;
    registers.SetAl(ch);
    const Registers answer = Call(Int14Fn::Send, registers);
    if (answer.Ah() == Int14Status::DriverFailure) {
        ReportError(ErrBufferFull + ErrorOffset);
        return;
    }
    m_record->lineStatus = answer.Ah();
}

void BufferedInt14Port::KickTransmitter() {}

bool BufferedInt14Port::InputReady() {
    return m_receiveFlag != nullptr && m_receiveFlag->load() == Int14ReceiveFlagWaiting;
}

bool BufferedInt14Port::OutputReady() {
    return Call(Int14Fn::OutputFree).ax != 0;
}

void BufferedInt14Port::SendBreak() {
    CommStatus = 0;
    Registers registers;
    registers.SetAl(Int14BreakAl);
    if (Call(Int14Fn::SendBreak, registers).Ah() != 0) {
        CommStatus = ErrBreakFailed;
    }
}

void BufferedInt14Port::EnablePortInterrupts(InstallVector) {
    ReportError(ErrNotSupported + ErrorOffset);
}

void BufferedInt14Port::DisablePortInterrupts(RestoreVector) {
    ReportError(ErrNotSupported + ErrorOffset);
}

void BufferedInt14Port::SaveHardwareState(HardwareState&) {
    ReportError(ErrNotSupported + ErrorOffset);
}

void BufferedInt14Port::RestoreHardwareState(const HardwareState&) {
    ReportError(ErrNotSupported + ErrorOffset);
}

uint16_t BufferedInt14Port::InputCount() {
    return Call(Int14Fn::InputCount).ax;
}

uint16_t BufferedInt14Port::OutputCount() {
    const uint32_t free = OutputFree();
    const uint32_t size = m_record->outputSize;
    return static_cast<uint16_t>(size > free ? size - free : 0);
}

uint16_t BufferedInt14Port::OutputRoom() {
    const uint32_t size = m_record->outputSize;
    if (size == 0) {
        return 0;
    }
    return OutputFree() * 100 / size > RoomPercent ? 0xFFFF : 0;
}

void BufferedInt14Port::DiscardInput() {
    Call(Int14Fn::PurgeInput);
}

void BufferedInt14Port::DiscardOutput() {
    Call(Int14Fn::PurgeOutput);
}

void BufferedInt14Port::SendFlowControl() {
    Registers registers;
    registers.SetBhBl(m_record->xonXoffEnabled ? Int14Flow::XonXoff : Int14Flow::Off,
                      m_handshakeBits);
    Call(Int14Fn::FlowControl, registers);
}

void BufferedInt14Port::EnableXonXoff(uint16_t, uint16_t) {
    CommStatus = 0;
    m_record->xonXoffEnabled = true;
    SendFlowControl();
}

void BufferedInt14Port::DisableXonXoff() {
    m_record->xonXoffEnabled = false;
    SendFlowControl();
}

void BufferedInt14Port::EnableHandshake(uint16_t, uint16_t, uint8_t optionBits) {
    CommStatus = 0;
    m_handshakeBits = DriverHandshakeBits(optionBits);
    SendFlowControl();
}

void BufferedInt14Port::DisableHandshake() {
    m_handshakeBits = 0;
    SendFlowControl();
}

uint8_t BufferedInt14Port::ModemStatus(uint8_t mask) {
    const uint8_t status = Call(Int14Fn::Status).Al();
    m_record->modemStatus = static_cast<uint8_t>(status & mask);
    return status;
}

uint8_t BufferedInt14Port::LineStatus() {
    const uint8_t status = Call(Int14Fn::Status).Ah();
    m_record->lineStatus = status;
    return status;
}
