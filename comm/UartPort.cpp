// The UART driver's port object: open and close, line parameters, modem lines and the byte
// primitives over the rings.
#include "comm/UartPort.h"

#include <new>

#include "comm/PortFactory.h"
#include "comm/PortMemory.h"
#include "comm/UartDevice.h"
#include "platform/cpu/Io.h"
#include "platform/cpu/Pic.h"
#include "platform/uart/UartRegisters.h"

namespace {

constexpr int32_t MinBaud = 110;
constexpr int32_t MaxBaud = 115200;
constexpr int LineStatusPolls = 30000;

constexpr uint8_t ParityBits[5] = {Lcr::ParityNone, Lcr::ParityOdd, Lcr::ParityEven,
                                   Lcr::ParityMark, Lcr::ParitySpace};

// The parity value whose bits the line control holds; parity bits without the enable bit are
// none.
uint8_t ParityOfLineControl(uint8_t lineControl) {
    // The search starts at ParityOdd, so a line control whose parity field matches no enabled
    // pattern is reported as none.
    for (uint8_t parity = ParityOdd; parity <= ParitySpace; ++parity) {
        if ((lineControl & Lcr::ParityMask) == ParityBits[parity]) {
            return parity;
        }
    }
    return ParityNone;
}

bool FramingValid(uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
    return parity <= ParitySpace && dataBits >= 5 && dataBits <= 8 &&
           (stopBits == 1 || stopBits == 2);
}

// Callers let a baud of 0 through untested; it leaves the divisor as it is.
bool BaudValid(int32_t baud) {
    return baud >= MinBaud && baud <= MaxBaud;
}

// Frees whatever an unfinished open holds: rings, record, table slot and entry point.
void ReleaseRecord(PortRecord*& variable) {
    PortRecord* record = variable;
    if (record == nullptr) {
        return;
    }
    // handlerRecord is cleared before the rings are freed, so the interrupt handler stops finding
    // the record first. A handlerNumber of 0 means no entry point was claimed.
    if (record->handlerNumber != 0) {
        UartDriverState& driver = UartDriver();
        driver.handlerRecord[record->handlerNumber - 1] = nullptr;
        driver.HandlerInUse[record->handlerNumber - 1] = false;
    }
    void* block = record->receiveStart;
    FreeMemChecked(block);
    block = record->transmitStart;
    FreeMemChecked(block);
    DeletePortRecord(variable);
}

} // namespace

// Reading each of these registers clears the condition it reports, so nothing pending carries into
// the next use of the port.
void UartDiscardPending(uint16_t base) {
    InPort(base + UartReg::Lsr);
    InPort(base + UartReg::Msr);
    InPort(base + UartReg::Rbr);
    InPort(base + UartReg::Iir);
}

void UartRefreshStatus(PortRecord& r) {
    r.lineStatus = InPort(r.baseAddress + UartReg::Lsr);
    r.modemStatus = InPort(r.baseAddress + UartReg::Msr);
    InPort(r.baseAddress + UartReg::Rbr);
    InPort(r.baseAddress + UartReg::Iir);
}

// Closes through the port variable it is given and sets that variable to nullptr; a nullptr
// variable does nothing.
void UartClose(PortRecord*& record) {
    if (record == nullptr) {
        return;
    }
    CommStatus = 0;
    PortRecord& r = *record;
    const uint16_t base = r.baseAddress;
    UartDisableInterrupts(r, RestoreVector::No);
    // With OptRestoreOnClose the UART gets back the state SaveUart took at open; otherwise the
    // saved vector is reinstalled and OUT2 cleared.
    if ((r.portOptions & OptRestoreOnClose) != 0) {
        RestoreUart(base, r.savedState);
    } else {
        SetInterruptVector(r.vector, r.savedState.previousHandler);
        r.modemControl = static_cast<uint8_t>(r.modemControl & ~Mcr::Out2);
        OutPort(base + UartReg::Mcr, r.modemControl);
    }
    // Writing 0 to modem control after either branch lowers DTR and RTS, whatever was restored.
    if ((r.portOptions & OptDropLinesOnClose) != 0) {
        OutPort(base + UartReg::Mcr, 0);
    }
    UartDiscardPending(base);
    // The table slot may be the very variable we were given: release through a copy.
    PortRecord* owned = record;
    record = nullptr;
    ReleaseRecord(owned);
}

std::unique_ptr<UartPort> UartPort::Create(uint8_t portIndex, int32_t baud, uint8_t parity,
                                           uint8_t dataBits, uint8_t stopBits, uint16_t inputSize,
                                           uint16_t outputSize, uint16_t options) {
    return OpenedOrNone(new (std::nothrow) UartPort(), [&](UartPort& port) {
        port.Open(portIndex, baud, parity, dataBits, stopBits, inputSize, outputSize, options);
    });
}

UartPort::~UartPort() {
    if (m_record != nullptr) {
        UartClose(m_record);
    }
}

namespace {

// Refused before the UART, vector or controller is touched, so they stay as they were.
bool OpenArgumentsValid(uint8_t portIndex, int32_t baud, uint8_t parity, uint8_t dataBits,
                        uint8_t stopBits, uint16_t inputSize, uint16_t outputSize) {
    // Checks run in this order, so with several bad arguments the ring sizes are reported first
    // (as ErrBadRange, stored without ErrorOffset), then index and framing, then baud.
    if (inputSize < MinRingSize || inputSize > MaxRingSize || outputSize < MinRingSize ||
        outputSize > MaxRingSize) {
        CommStatus = ErrBadRange;
        return false;
    }
    if (portIndex >= UartTableEntries || !FramingValid(parity, dataBits, stopBits)) {
        CommStatus = ErrBadArgument + ErrorOffset;
        return false;
    }
    if (baud != 0 && !BaudValid(baud)) {
        CommStatus = ErrBadBaud + ErrorOffset;
        return false;
    }
    return true;
}

// The record with its two rings, or none (and ErrNoMemory) with nothing left allocated.
PortRecord* AllocateRecord(uint16_t inputSize, uint16_t outputSize) {
    PortRecord* record = NewPortRecord();
    void* receiveBlock = nullptr;
    void* transmitBlock = nullptr;
    // Short-circuiting stops at the first failure. The shared path then frees the transmit block,
    // the receive block and the record, in that order.
    if (record == nullptr || !GetMemChecked(receiveBlock, inputSize) ||
        !GetMemChecked(transmitBlock, outputSize)) {
        FreeMemChecked(transmitBlock);
        FreeMemChecked(receiveBlock);
        DeletePortRecord(record);
        CommStatus = ErrNoMemory;
        return nullptr;
    }
    record->receiveStart = static_cast<uint8_t*>(receiveBlock);
    record->transmitStart = static_cast<uint8_t*>(transmitBlock);
    record->inputSize = inputSize;
    record->outputSize = outputSize;
    return record;
}

// Entries 2 and 3 move to the PS/2's addresses or back to the standard ones as the port opens.
void ChooseThirdAndFourthAddresses(UartDriverState& driver) {
    // AskMachine consults IsPs2Machine at each open of entry 2 or 3, and both entries are
    // rewritten; ports already open keep the base address copied into their records.
    const bool ps2 = driver.ps2AddressMode == Ps2AddressMode::Ps2 ||
                     (driver.ps2AddressMode == Ps2AddressMode::AskMachine && IsPs2Machine());
    for (int index = 2; index <= 3; ++index) {
        driver.SetEntry(index, ps2 ? Ps2UartTable[index - 2] : DefaultUartTable[index]);
    }
}

// The lowest free table slot and entry point, both claimed for the record; false (and
// ErrNoPortSlot) when either has none left.
bool ClaimSlotAndEntryPoint(PortRecord& record, UartDriverState& driver) {
    // FindFreePortSlot gives a 1-based slot, with 0 for none; when it is 0 the entry-point search
    // is skipped.
    const int slot = FindFreePortSlot();
    int entry = 0;
    for (int i = 0; i < UartEntryPoints && slot != 0; ++i) {
        if (!driver.HandlerInUse[i]) {
            entry = i + 1;
            break;
        }
    }
    if (slot == 0 || entry == 0) {
        CommStatus = ErrNoPortSlot;
        return false;
    }
    PortTable[slot - 1] = &record;
    record.tableSlot = static_cast<uint8_t>(slot);
    driver.HandlerInUse[entry - 1] = true;
    record.handlerNumber = static_cast<uint8_t>(entry);
    return true;
}

} // namespace

void UartPort::Open(uint8_t portIndex, int32_t baud, uint8_t parity, uint8_t dataBits,
                    uint8_t stopBits, uint16_t inputSize, uint16_t outputSize, uint16_t options) {
    // Arguments are checked before anything is allocated, and the UART state is saved before any
    // register is written. The record is adopted before Enable, which works on the UART through
    // m_record.
    CommStatus = 0;
    if (!OpenArgumentsValid(portIndex, baud, parity, dataBits, stopBits, inputSize, outputSize)) {
        return;
    }
    PortRecord* record = AllocateRecord(inputSize, outputSize);
    if (record == nullptr) {
        return;
    }
    UartDriverState& driver = UartDriver();
    if (portIndex == 2 || portIndex == 3) {
        ChooseThirdAndFourthAddresses(driver);
    }
    record->baseAddress = driver.baseAddress[portIndex];
    record->vector = driver.vector[portIndex];
    record->portIndex = portIndex;
    SaveUart(record->baseAddress, record->savedState);
    if (!ClaimSlotAndEntryPoint(*record, driver)) {
        // Without a slot or entry point the rings and record are freed and the port stays
        // unopened.
        ReleaseRecord(record);
        return;
    }
    Adopt(*record);
    Enable(baud, parity, dataBits, stopBits, options);
}

// The claimed record becomes this object's, served by its entry point and closed at exit.
void UartPort::Adopt(PortRecord& record) {
    record.transmitBuffered = true;
    record.buffered = true;
    record.portOptions = DefaultPortOptions;
    record.AbortHook = &NeverAbort;
    record.CloseProc = &UartClose;
    record.ProtocolActive = false;
    record.ownerVariable = &m_record;
    m_record = &record;
    // From here ServiceInterrupt finds the record through its entry point; before this, an
    // interrupt there only acknowledges the master controller.
    UartDriver().handlerRecord[record.handlerNumber - 1] = &record;
    ChainPortExitProcedure();
}

// Reads the line as it stands, takes the interrupt, then sets the line and the options; a line
// setting refused closes the port again.
void UartPort::Enable(int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits,
                      uint16_t options) {
    PortRecord& record = *m_record;
    int32_t storedBaud = 0;
    uint8_t storedParity = 0;
    uint8_t storedData = 0;
    uint8_t storedStop = 0;
    // Reading from the hardware fills the record's baud and framing with the UART's current
    // settings, which a baud of 0 then keeps.
    GetLineParams(storedBaud, storedParity, storedData, storedStop, LineParamsSource::Hardware);
    // SetLineParams writes lineControl back to the line control register when it leaves the
    // divisor latch, before it writes the new framing.
    record.lineControl = 0;
    bool dtr = false;
    bool rts = false;
    GetModemLines(dtr, rts);
    record.irq = UartDriver().irq[record.portIndex];

    // Disabling first puts the UART and its controller line into a known state; enabling then
    // installs this port's entry point on the vector.
    DisablePortInterrupts(RestoreVector::No);
    EnablePortInterrupts(InstallVector::Yes);

    SetLineParams(baud, parity, dataBits, stopBits);
    // A refused setting undoes the open: the old vector returns and the record and claims are
    // released. CommStatus is put back to the refusal's code after the release.
    if (CommStatus != 0) {
        const uint16_t reason = CommStatus;
        DisablePortInterrupts(RestoreVector::Yes);
        ReleaseRecord(m_record);
        CommStatus = reason;
        return;
    }
    // OptSlavePic keeps the value UartEnableInterrupts derived from the IRQ, not the value the
    // caller passed.
    record.portOptions =
        static_cast<uint16_t>((options & ~OptSlavePic) | (record.portOptions & OptSlavePic));
    const bool raise = (options & OptRaiseLinesOnOpen) != 0;
    SetModemLines(raise, raise);
    CommStatus = 0;
}

void UartPort::SetLineParams(int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
    CommStatus = 0;
    PortRecord& r = *m_record;
    const uint16_t base = r.baseAddress;
    if (baud != 0 && !BaudValid(baud)) {
        ReportError(ErrBadBaud + ErrorOffset);
        return;
    }
    // Out-of-range framing would index past the line-control tables; refuse it unchanged.
    if (!FramingValid(parity, dataBits, stopBits)) {
        ReportError(ErrBadArgument + ErrorOffset);
        return;
    }
    if (baud != 0) {
        const uint16_t divisor = static_cast<uint16_t>(UartBaseRate / static_cast<uint32_t>(baud));
        InterruptGuard guard;
        // The divisor registers share their offsets with the data and interrupt-enable registers
        // while the latch bit is set, so interrupts are held off until it is cleared.
        OutPort(base + UartReg::Lcr, Lcr::DivisorLatch);
        OutPort(base + UartReg::Dll, static_cast<uint8_t>(divisor & 0xFF));
        OutPort(base + UartReg::Dlm, static_cast<uint8_t>(divisor >> 8));
        OutPort(base + UartReg::Lcr, r.lineControl);
        r.baud = baud;
    }
    // The word-length field holds dataBits - Lcr::MinDataBits, the inverse of the decoding in
    // GetLineParams; two stop bits add Lcr::TwoStopBits.
    const uint8_t lineControl =
        static_cast<uint8_t>(ParityBits[parity] | (dataBits - Lcr::MinDataBits) |
                             (stopBits == 2 ? Lcr::TwoStopBits : 0));
    r.lineControl = lineControl;
    OutPort(base + UartReg::Lcr, lineControl);
    r.parity = parity;
    r.dataBits = dataBits;
    r.stopBits = stopBits;
    if (baud != 0) {
        UartRefreshStatus(r);
    }
}

void UartPort::GetLineParams(int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
                             LineParamsSource source) {
    PortRecord& r = *m_record;
    // Any other source returns the values last stored in the record without touching the UART.
    if (source == LineParamsSource::Hardware) {
        const uint16_t base = r.baseAddress;
        uint8_t lineControl = 0;
        uint16_t divisor = 0;
        {
            InterruptGuard guard;
            // Waits for the transmitter to empty, but gives up after LineStatusPolls reads and
            // goes on regardless.
            for (int poll = 0; poll < LineStatusPolls; ++poll) {
                if ((InPort(base + UartReg::Lsr) & Lsr::TransmitterEmpty) != 0) {
                    break;
                }
            }
            lineControl = InPort(base + UartReg::Lcr);
            OutPort(base + UartReg::Lcr, lineControl | Lcr::DivisorLatch);
            divisor = static_cast<uint16_t>(InPort(base + UartReg::Dll) |
                                            (InPort(base + UartReg::Dlm) << 8));
            OutPort(base + UartReg::Lcr, lineControl);
        }
        // A divisor of 0 is reported as UartBaseRate rather than divided by.
        r.baud = divisor == 0 ? static_cast<int32_t>(UartBaseRate)
                              : static_cast<int32_t>(UartBaseRate / divisor);
        r.dataBits = static_cast<uint8_t>((lineControl & Lcr::WordLengthMask) + Lcr::MinDataBits);
        r.stopBits = (lineControl & Lcr::TwoStopBits) != 0 ? 2 : 1;
        r.parity = ParityOfLineControl(lineControl);
    }
    baud = r.baud;
    parity = r.parity;
    dataBits = r.dataBits;
    stopBits = r.stopBits;
}

void UartPort::SetModemLines(bool dtr, bool rts) {
    PortRecord& r = *m_record;
    InterruptGuard guard;
    // The whole modem control register is replaced. OUT2 is always set, so interrupts keep
    // reaching the controller, and bits not built by ModemControlOf are cleared.
    r.modemControl = Mcr::Out2 | ModemControlOf(dtr, rts);
    OutPort(r.baseAddress + UartReg::Mcr, r.modemControl);
}

void UartPort::GetModemLines(bool& dtr, bool& rts) {
    PortRecord& r = *m_record;
    r.modemControl = InPort(r.baseAddress + UartReg::Mcr);
    dtr = (r.modemControl & Mcr::Dtr) != 0;
    rts = (r.modemControl & Mcr::Rts) != 0;
}

void UartPort::ReadChar(uint8_t& ch) {
    CommStatus = 0;
    PortRecord& r = *m_record;
    // An empty ring returns NoByte and leaves CommStatus at ErrBufferEmpty, without ErrorOffset.
    if (r.inputCount == 0) {
        ch = NoByte;
        ReportError(ErrBufferEmpty + ErrorOffset);
        CommStatus = ErrBufferEmpty;
        return;
    }
    const uint16_t tail = r.receiveTail;
    ch = r.receiveStart[tail];
    r.receiveTail = static_cast<uint16_t>(tail + 1 == r.inputSize ? 0 : tail + 1);
    // The count falls only after the tail has moved past the byte, so the receive step never
    // reuses the slot before it is read.
    r.inputCount.fetch_sub(1);

    uint16_t code = 0;
    const uint8_t lineStatus = r.lineStatus;
    // One error is reported per call: overrun before parity before framing. A lost-byte count is
    // reported only when there is no line error, and the exchange resets it so each run of drops
    // is reported once.
    if ((lineStatus & Lsr::OverrunError) != 0) {
        code = ErrOverrun;
    } else if ((lineStatus & Lsr::ParityError) != 0) {
        code = ErrParity;
    } else if ((lineStatus & Lsr::FramingError) != 0) {
        code = ErrFraming;
    }
    if (code != 0) {
        // Only the three error bits are cleared, atomically, so status the handler adds in the
        // meantime is kept.
        r.lineStatus.fetch_and(
            static_cast<uint8_t>(~(Lsr::OverrunError | Lsr::ParityError | Lsr::FramingError)));
    } else if (r.overflowCount.exchange(0) != 0) {
        code = ErrBufferFull;
    }
    if (code != 0) {
        ReportError(static_cast<uint16_t>(code + ErrorOffset));
    }
    // Taking a byte may bring the count below the XON or handshake resume threshold.
    UartReleaseFlowControl(r);
}

void UartPort::PeekChar(uint8_t& ch, uint16_t position) {
    CommStatus = 0;
    PortRecord& r = *m_record;
    // position is 1-based: 1 is the byte ReadChar would return next. Too few waiting bytes gives
    // an empty error; 0 passes this test and is refused below.
    if (r.inputCount < position) {
        ch = NoByte;
        ReportError(ErrBufferEmpty + ErrorOffset);
        CommStatus = ErrBufferEmpty;
        return;
    }
    // Position 0 would name the byte before the tail, which is no waiting byte.
    if (position == 0 || position > r.inputSize) {
        ch = NoByte;
        ReportError(ErrBadArgument + ErrorOffset);
        return;
    }
    // Example: inputSize 100, receiveTail 99 and position 2 give (99 + 2 - 1) % 100 = 0, the slot
    // after the wrap.
    ch = r.receiveStart[(r.receiveTail + position - 1) % r.inputSize];
}

void UartPort::WriteChar(uint8_t ch) {
    CommStatus = 0;
    PortRecord& r = *m_record;
    if (r.outputCount >= r.outputSize) {
        ReportError(ErrBufferFull + ErrorOffset);
        return;
    }
    // The byte is stored before the count rises, under the guard, so the transmit step never sends
    // an unwritten slot.
    InterruptGuard guard;
    const uint16_t head = r.transmitHead;
    r.transmitStart[head] = ch;
    r.outputCount.fetch_add(1);
    r.transmitHead = static_cast<uint16_t>(head + 1 == r.outputSize ? 0 : head + 1);
    KickTransmitter();
}

// Nothing queued means nothing to start: the transmit step would send a stale byte.
void UartPort::KickTransmitter() {
    PortRecord& r = *m_record;
    InterruptGuard guard;
    // When the transmitter is not idle, the pending transmitter-empty interrupt sends the next
    // byte itself.
    if (r.transmitterIdle && r.outputCount != 0) {
        UartTransmitStep(r);
    }
}

bool UartPort::InputReady() {
    return m_record->inputCount > 0;
}

bool UartPort::OutputReady() {
    PortRecord& r = *m_record;
    if (r.transmitBuffered) {
        return r.outputCount < r.outputSize;
    }
    return (InPort(r.baseAddress + UartReg::Lsr) & Lsr::HoldingEmpty) != 0;
}

void UartPort::SendBreak() {
    PortRecord& r = *m_record;
    const uint16_t base = r.baseAddress;
    const uint8_t lineControl = InPort(base + UartReg::Lcr);
    InterruptGuard guard;
    // A zero byte is sent, and the break bit is set once that byte moves to the shifter. Waiting
    // for the transmitter to empty then holds the break for about one character time. None of
    // these waits has a time limit.
    while ((InPort(base + UartReg::Lsr) & Lsr::HoldingEmpty) == 0) {
    }
    OutPort(base + UartReg::Thr, 0);
    while ((InPort(base + UartReg::Lsr) & Lsr::HoldingEmpty) == 0) {
    }
    OutPort(base + UartReg::Lcr, lineControl | Lcr::Break);
    while ((InPort(base + UartReg::Lsr) & Lsr::TransmitterEmpty) == 0) {
    }
    OutPort(base + UartReg::Lcr, lineControl);
}

void UartPort::EnablePortInterrupts(InstallVector install) {
    UartEnableInterrupts(*m_record, install);
}

void UartPort::DisablePortInterrupts(RestoreVector restore) {
    UartDisableInterrupts(*m_record, restore);
}

void UartPort::SaveHardwareState(HardwareState& state) {
    SaveUart(m_record->baseAddress, state);
}

void UartPort::RestoreHardwareState(const HardwareState& state) {
    RestoreUart(m_record->baseAddress, state);
    // transmitInterruptOn follows the restored interrupt-enable value, so UartTransmitStep knows
    // whether it must turn the interrupt on again.
    m_record->transmitInterruptOn = (state.interruptEnable & Ier::TransmitterEmpty) != 0;
    UartRefreshStatus(*m_record);
}

void UartPort::ReportError(uint16_t code) {
    StoreError(code);
}

void UartPort::ReadBlockFast(uint8_t* bytes, uint16_t maxLength, uint16_t& count,
                             const DelimiterSet& delimiters) {
    CommPort::ReadBlockFast(bytes, maxLength, count, delimiters);
    // The block read may leave the count below the resume thresholds, so flow control is released
    // as in ReadChar.
    UartReleaseFlowControl(*m_record);
}

uint8_t UartPort::ModemStatus(uint8_t mask) {
    PortRecord& r = *m_record;
    // Returns the status with every bit and keeps only the masked bits. A mask without the delta
    // bits clears them, so the next call shows only changes since then. The guard keeps the
    // handler from writing between the read and the write.
    InterruptGuard guard;
    const uint8_t status = r.modemStatus;
    r.modemStatus = static_cast<uint8_t>(status & mask);
    return status;
}
