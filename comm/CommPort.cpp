#include "comm/CommPort.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

#include "platform/Cpu.h"

uint16_t CommStatus = 0;

const char* const ParityNames[5] = {"None", "Odd", "Even", "Mark", "Space"};

PortRecord* PortTable[PortTableSlots] = {};

namespace {

std::atomic<long> g_heldBlocks{0};
std::atomic<int> g_failAfter{-1};

} // namespace

DelimiterSet MakeDelimiterSet(const std::string& chars) {
    DelimiterSet set;
    for (char c : chars) {
        set.set(static_cast<uint8_t>(c));
    }
    return set;
}

bool NeverAbort() {
    return false;
}

int FindFreePortSlot() {
    for (int slot = 1; slot <= PortTableSlots; ++slot) {
        if (PortTable[slot - 1] == nullptr) {
            return slot;
        }
    }
    return 0;
}

void CloseOpenPorts() {
    for (int slot = 1; slot <= PortTableSlots; ++slot) {
        PortRecord*& entry = PortTable[slot - 1];
        if (entry != nullptr && entry->CloseProc != nullptr) {
            entry->CloseProc(entry);
        }
        entry = nullptr;
    }
}

// Chained when the first port opens rather than at static start-up, so that it runs before the
// machine's own objects (created by then) are torn down.
void ChainPortExitProcedure() {
    static std::once_flag chained;
    std::call_once(chained, [] { std::atexit(CloseOpenPorts); });
}

bool GetMemChecked(void*& block, std::size_t size) {
    block = nullptr;
    int remaining = g_failAfter.load();
    while (remaining >= 0) {
        if (remaining == 0) {
            return false;
        }
        if (g_failAfter.compare_exchange_weak(remaining, remaining - 1)) {
            break;
        }
    }
    block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        return false;
    }
    ++g_heldBlocks;
    return true;
}

void FreeMemChecked(void*& block) {
    if (block == nullptr) {
        return;
    }
    std::free(block);
    --g_heldBlocks;
    block = nullptr;
}

long HeldMemBlocks() {
    return g_heldBlocks.load();
}

void FailMemAfter(int successfulAllocations) {
    g_failAfter.store(successfulAllocations);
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
    SetModemLines(on, (ModemControl() & ModemControlRts) != 0);
}

void CommPort::SetRts(bool on) {
    SetModemLines((ModemControl() & ModemControlDtr) != 0, on);
}

void CommPort::ClearModemDeltas() {
    ModemStatus(0xF0);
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
    return (ModemStatus(0xFF) & ModemStatusDcd) != 0;
}

uint8_t CommPort::LineControl() {
    return m_record->lineControl;
}

uint8_t CommPort::LineStatus() {
    InterruptGuard guard;
    uint8_t bits = m_record->lineStatus;
    m_record->lineStatus = static_cast<uint8_t>(bits & ~0x1E);
    return bits;
}

bool CommPort::AbortRequested() {
    return m_record->AbortHook.load()();
}

bool CommPort::WaitAbortRequested() {
    return m_record->AbortHook.load()();
}
