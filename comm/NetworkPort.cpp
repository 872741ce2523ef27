// The network port: its object and record, the parameter block, and the service calls that
// carry no data. Reading and writing are in NetworkPortData.cpp.
#include "comm/NetworkPort.h"

#include <new>

#include "comm/Int14Record.h"
#include "comm/PortFactory.h"
#include "comm/PortMemory.h"
#include "platform/bios/Int6B.h"

namespace {

// The service's codes of a baud rate, or -1.
int NetRateCode(int32_t baud) {
    // Linear search in which a rate's index in NetRates is its code. The first matching entry
    // wins, and a rate not in the table gives -1.
    for (uint8_t code = 0; code < NetRateCodes; ++code) {
        if (NetRates[code] == baud) {
            return code;
        }
    }
    return -1;
}

// Anything but 2 maps to the one-stop-bit code; SetLineParams has already limited stopBits to 1 or
// 2.
uint8_t StopCode(uint8_t stopBits) {
    return stopBits == 2 ? NetCode::TwoStopBits : NetCode::OneStopBit;
}

} // namespace

// AH is the function and AL the service port, which replaces the caller's AX. The full register
// set after the interrupt is returned, carry included.
Registers NetworkPort::Call(Int6BFn function, Registers registers) const {
    registers.SetAhAl(static_cast<uint8_t>(function), m_port);
    Int6B(registers);
    return registers;
}

std::unique_ptr<NetworkPort> NetworkPort::Create(uint8_t port, const NetParameterBlock& block) {
    return OpenedOrNone(new (std::nothrow) NetworkPort(), [&](NetworkPort& created) {
        // Open fails only on allocation, so a false return becomes ErrNoMemory.
        if (!created.Open(port, block)) {
            CommStatus = ErrNoMemory;
        }
    });
}

std::unique_ptr<NetworkPortAlt> NetworkPortAlt::Create(uint8_t port,
                                                       const NetParameterBlock& block) {
    return OpenedOrNone(new (std::nothrow) NetworkPortAlt(), [&](NetworkPortAlt& created) {
        if (!created.Open(port, block)) {
            CommStatus = ErrNoMemory;
        }
    });
}

bool NetworkPort::Open(uint8_t port, const NetParameterBlock& block) {
    m_port = port;
    m_block = block;
    PortRecord* record = NewPortRecord();
    void* receiveBlock = nullptr;
    // Both the record and the 512-byte receive buffer are needed. If either is missing, both
    // release calls run and the object gets no record.
    if (record == nullptr || !GetMemChecked(receiveBlock, NetReceiveBufferSize)) {
        FreeMemChecked(receiveBlock);
        DeletePortRecord(record);
        return false;
    }
    m_receiveBuffer = static_cast<uint8_t*>(receiveBlock);
    record->portIndex = port;
    record->inputSize = ServiceBufferSize;
    record->outputSize = ServiceBufferSize;
    record->portOptions = DefaultPortOptions;
    record->xonXoffEnabled = (m_block[NetBlock::Flow] & NetCode::FlowXonXoff) != 0;
    m_record = record;
    int32_t baud = 0;
    uint8_t parity = 0;
    uint8_t dataBits = 0;
    uint8_t stopBits = 0;
    // Reading from Hardware decodes the block's receive codes into the record without calling the
    // service, so the record starts out matching the block the host gave.
    GetLineParams(baud, parity, dataBits, stopBits, LineParamsSource::Hardware);
    m_receiveCount = 0;
    m_next = 0;
    CommStatus = 0;
    return true;
}

// The record was never entered in PortTable, so there is no slot to empty.
NetworkPort::~NetworkPort() {
    DeletePortRecord(m_record);
    void* buffer = m_receiveBuffer;
    FreeMemChecked(buffer);
    m_receiveBuffer = nullptr;
}

// Sends the whole copy in ES:BX. Every setter changes the copy first and then calls this.
void NetworkPort::SendBlock() {
    Registers registers;
    registers.esBx = m_block.data();
    Call(Int6BFn::SetParameters, registers);
}

// A rate or framing the block has no code for is refused and changes nothing; a framing change
// alone keeps the block's rate, even one the driver could not name.
void NetworkPort::SetLineParams(int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
    CommStatus = 0;
    PortRecord& r = *m_record;
    // With baud 0 the stored rate is looked up only to reuse its code. If that rate is not in
    // NetRates, rateCode stays -1, the check below is skipped, and the block's rate bytes are left
    // alone.
    const int rateCode = NetRateCode(baud == 0 ? r.baud.load() : baud);
    if (baud != 0 && rateCode < 0) {
        CommStatus = ErrBadBaud;
        return;
    }
    if (!FramingExpressible(dataBits, stopBits)) {
        CommStatus = ErrBadRange;
        return;
    }
    if (parity > ParitySpace) {
        CommStatus = ErrBadParity;
        return;
    }
    // The length field is stored low byte first.
    m_block[NetBlock::Length] = static_cast<uint8_t>(NetBlockLength & 0xFF);
    m_block[NetBlock::Length + 1] = static_cast<uint8_t>(NetBlockLength >> 8);
    if (rateCode >= 0) {
        m_block[NetBlock::ReceiveRate] = static_cast<uint8_t>(rateCode);
        m_block[NetBlock::TransmitRate] = static_cast<uint8_t>(rateCode);
    }
    // The same codes go to the receive and transmit fields, since one framing serves both
    // directions.
    const uint8_t lengthCode = static_cast<uint8_t>(dataBits - NetCode::MinDataBits);
    m_block[NetBlock::ReceiveDataLength] = lengthCode;
    m_block[NetBlock::TransmitDataLength] = lengthCode;
    m_block[NetBlock::ReceiveStopBits] = StopCode(stopBits);
    m_block[NetBlock::TransmitStopBits] = StopCode(stopBits);
    m_block[NetBlock::ReceiveParity] = parity;
    m_block[NetBlock::TransmitParity] = parity;
    SendBlock();
    // The record changes only after the block is sent. A refused parameter returns earlier and
    // leaves both unchanged.
    if (baud != 0) {
        r.baud = baud;
    }
    r.parity = parity;
    r.dataBits = dataBits;
    r.stopBits = stopBits;
}

// Codes the tables do not know leave that part of the record as it was.
void NetworkPort::GetLineParams(int32_t& baud, uint8_t& parity, uint8_t& dataBits,
                                uint8_t& stopBits, LineParamsSource source) {
    PortRecord& r = *m_record;
    if (source == LineParamsSource::Hardware) {
        const uint8_t rate = m_block[NetBlock::ReceiveRate];
        // Each code is decoded only when it is in range; a rate byte of NetRateCodes or more
        // leaves r.baud as it was.
        if (rate < NetRateCodes) {
            r.baud = NetRates[rate];
        }
        const uint8_t length = m_block[NetBlock::ReceiveDataLength];
        if (length <= 8 - NetCode::MinDataBits) {
            r.dataBits = static_cast<uint8_t>(length + NetCode::MinDataBits);
        }
        const uint8_t stop = m_block[NetBlock::ReceiveStopBits];
        if (stop == NetCode::OneStopBit || stop == NetCode::TwoStopBits) {
            r.stopBits = stop == NetCode::TwoStopBits ? 2 : 1;
        }
        const uint8_t parityCode = m_block[NetBlock::ReceiveParity];
        if (parityCode <= ParitySpace) {
            r.parity = parityCode;
        }
    }
    // Both sources return the record; Hardware only refreshes it from the block first.
    baud = r.baud;
    parity = r.parity;
    dataBits = r.dataBits;
    stopBits = r.stopBits;
}

void NetworkPort::SetModemLines(bool dtr, bool rts) {
    m_block[NetBlock::Dtr] = dtr ? NetCode::LineOn : NetCode::LineOff;
    m_block[NetBlock::Rts] = rts ? NetCode::LineOn : NetCode::LineOff;
    SendBlock();
}

// Reports the block's copy without asking the service.
void NetworkPort::GetModemLines(bool& dtr, bool& rts) {
    dtr = m_block[NetBlock::Dtr] == NetCode::LineOn;
    rts = m_block[NetBlock::Rts] == NetCode::LineOn;
}

void NetworkPort::KickTransmitter() {}

// Buffered bytes count as input. Otherwise the service decides, and carry set means nothing is
// ready.
bool NetworkPort::InputReady() {
    if (m_receiveCount > 0) {
        return true;
    }
    const Registers answer = Call(Int6BFn::InputStatus);
    return !answer.carry && answer.Al() != 0;
}

bool NetworkPort::OutputReady() {
    const Registers answer = Call(Int6BFn::OutputStatus);
    return !answer.carry && answer.Al() != NetOutputBusy;
}

void NetworkPort::SendBreak() {
    Registers registers;
    registers.SetChCl(0, NetControl::SendBreak);
    Call(Int6BFn::Control, registers);
}

void NetworkPort::EnablePortInterrupts(InstallVector) {}
void NetworkPort::DisablePortInterrupts(RestoreVector) {}
void NetworkPort::SaveHardwareState(HardwareState&) {}
void NetworkPort::RestoreHardwareState(const HardwareState&) {}

void NetworkPort::ReportError(uint16_t code) {
    StoreError(code);
}

// Clears the object's buffer as well as the service's input.
void NetworkPort::DiscardInput() {
    m_receiveCount = 0;
    m_next = 0;
    Call(Int6BFn::PurgeInput);
}

void NetworkPort::DiscardOutput() {
    Call(Int6BFn::PurgeOutput);
}

void NetworkPort::SetFlowBit(uint8_t bit, FlowBit setting) {
    if (setting == FlowBit::On) {
        m_block[NetBlock::Flow] |= bit;
    } else {
        m_block[NetBlock::Flow] &= static_cast<uint8_t>(~bit);
    }
    SendBlock();
}

// The thresholds are not used; only the record flag and the block's flow bit change.
void NetworkPort::EnableXonXoff(uint16_t, uint16_t) {
    CommStatus = 0;
    m_record->xonXoffEnabled = true;
    SetFlowBit(NetCode::FlowXonXoff, FlowBit::On);
}

void NetworkPort::DisableXonXoff() {
    m_record->xonXoffEnabled = false;
    SetFlowBit(NetCode::FlowXonXoff, FlowBit::Off);
}

// The thresholds and option bits are not used, and the record is left unchanged.
void NetworkPort::EnableHandshake(uint16_t, uint16_t, uint8_t) {
    CommStatus = 0;
    SetFlowBit(NetCode::FlowHardware, FlowBit::On);
}

void NetworkPort::DisableHandshake() {
    SetFlowBit(NetCode::FlowHardware, FlowBit::Off);
}

uint8_t NetworkPort::ModemControl() {
    bool dtr = false;
    bool rts = false;
    GetModemLines(dtr, rts);
    return ModemControlOf(dtr, rts);
}

// The mask is not used. The result is Msr::Dcd when AL has the class's CarrierBit and carry is
// clear, and 0 otherwise, so kind 6 differs only in which bit it tests.
uint8_t NetworkPort::ModemStatus(uint8_t) {
    const Registers answer = Call(Int6BFn::ModemStatus);
    if (answer.carry || (answer.Al() & CarrierBit()) == 0) {
        return 0;
    }
    return Msr::Dcd;
}
