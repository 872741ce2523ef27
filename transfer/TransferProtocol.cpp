#include "transfer/TransferProtocol.h"

#include <cstdlib>

#include "platform/state/StateReset.h"

std::array<std::string, ProtocolNameCount> ProtocolNames;

namespace {
const std::array<std::string, ProtocolNameCount> InitialProtocolNames = {
    "Xmodem", "XmodemCRC", "Xmodem1K", "Xmodem1KG", "Ymodem",    "YmodemG",
    "Zmodem", "Kermit",    "Ascii",    "UserProt1", "UserProt2", "UserProt3"};

// Filled before main, like the unit's initialised table.
const bool g_namesFilled = [] {
    ResetProtocolNames();
    return true;
}();

// Files the default next-file hook accepts: read-only, hidden, system and archive.
constexpr uint8_t NextFileAttributes = 0x27;
constexpr uint8_t EndOfFileFill = 0x1A;
} // namespace

void ResetProtocolNames() {
    ProtocolNames = InitialProtocolNames;
}

namespace {
const StateReset g_namesReset(CORVID_THIS_LIBRARY, "protocol names", &ResetProtocolNames);
} // namespace

TransferProtocol::TransferProtocol(CommPort& port) : m_port(port) {
    (void)g_namesFilled;
    CommStatus = 0;
    const PortRecord* record = port.Record();
    const int32_t baud = record != nullptr ? record->baud.load() : 0;
    m_charsPerSecond = static_cast<uint16_t>(baud / 10);
}

TransferProtocol::~TransferProtocol() = default;

void TransferProtocol::SetStatusHook(StatusHook hook) {
    m_statusHook = std::move(hook);
}
void TransferProtocol::SetLogHook(LogHook hook) {
    m_logHook = std::move(hook);
}
void TransferProtocol::SetNextFileHook(NextFileHook hook) {
    m_nextFileHook = std::move(hook);
}

void TransferProtocol::SetWildcardMask(const std::string& mask) {
    m_wildcardMask = mask;
    m_searchStarted = false;
}

void TransferProtocol::SetLineRate(int32_t bitsPerSecond) {
    m_charsPerSecond = static_cast<uint16_t>(bitsPerSecond / 10);
}

void TransferProtocol::SetBlockOverhead(uint16_t overhead) {
    m_blockOverhead = overhead;
}

int32_t TransferProtocol::BytesDelivered() {
    const uint16_t waiting = m_port.OutputCount();
    if (waiting < m_blockLength) {
        return m_bytesTransferred;
    }
    const uint16_t inBuffer =
        static_cast<uint16_t>(waiting - (waiting / m_blockLength) * m_blockOverhead);
    const int32_t delivered = m_bytesTransferred - inBuffer;
    return delivered > 0 ? delivered : 0;
}

int32_t TransferProtocol::BytesRemaining() {
    const int32_t remaining = m_fileSize - BytesDelivered();
    return remaining > 0 ? remaining : 0;
}

void TransferProtocol::ShowFirstStatus() {
    ShowStatus(m_statusNesting == 0, false);
    ++m_statusNesting;
}

void TransferProtocol::ShowLastStatus() {
    if (m_statusNesting == 0) {
        return;
    }
    --m_statusNesting;
    ShowStatus(false, m_statusNesting == 0);
}

void TransferProtocol::ShowStatus(bool starting, bool ending) {
    if (m_statusNesting == 0 && !starting && !ending) {
        return;
    }
    // The hook may use the port; what it leaves in the status word is not the transfer's.
    const uint16_t saved = CommStatus;
    if (m_statusHook) {
        m_statusHook(*this, starting, ending);
    }
    CommStatus = saved;
}

void TransferProtocol::LogEvent(TransferEvent event) {
    if (m_logHook) {
        m_logHook(*this, event);
    }
}

void TransferProtocol::PrepareTransmit() {
    if (m_port.Record() != nullptr) {
        m_port.Record()->ProtocolActive = true;
    }
    CommStatus = 0;
}

int TransferProtocol::TransmitStep() {
    return TransferStepFinished;
}

void TransferProtocol::Transmit() {
    PrepareTransmit();
    while (TransmitStep() != TransferStepFinished) {
    }
}

void TransferProtocol::PrepareReceive() {
    PrepareTransmit();
}

int TransferProtocol::ReceiveStep() {
    return TransferStepFinished;
}

void TransferProtocol::Receive() {
    PrepareReceive();
    while (ReceiveStep() != TransferStepFinished) {
    }
}

int32_t TransferProtocol::EstimateSeconds(int32_t bytes) {
    if (bytes <= 0 || m_charsPerSecond == 0) {
        return 0;
    }
    // Each block costs its overhead in characters on top of its data.
    const int32_t blocks = (bytes + m_blockLength - 1) / m_blockLength;
    const int64_t characters = static_cast<int64_t>(bytes) + int64_t{blocks} * m_blockOverhead;
    return static_cast<int32_t>((characters + m_charsPerSecond - 1) / m_charsPerSecond);
}

void TransferProtocol::AbstractCalled() {
    std::abort();
}

void TransferProtocol::AbstractSlot10() {
    AbstractCalled();
}
void TransferProtocol::AbstractSlot11() {
    AbstractCalled();
}
void TransferProtocol::AbstractSlot12() {
    AbstractCalled();
}
void TransferProtocol::AbstractSlot13() {
    AbstractCalled();
}
void TransferProtocol::AbstractSlot14() {
    AbstractCalled();
}
void TransferProtocol::AbstractSlot15() {
    AbstractCalled();
}
void TransferProtocol::AbstractSlot20() {
    AbstractCalled();
}
void TransferProtocol::AbstractSlot21() {
    AbstractCalled();
}
void TransferProtocol::AbstractSlot22() {
    AbstractCalled();
}
void TransferProtocol::AbstractSlot23() {
    AbstractCalled();
}
void TransferProtocol::AbstractSlot27() {
    AbstractCalled();
}

bool TransferProtocol::NextFileName(std::string& name) {
    if (m_nextFileHook) {
        return m_nextFileHook(*this, name);
    }
    return NextMatchingFile(name);
}

bool TransferProtocol::NextMatchingFile(std::string& name) {
    uint16_t result = 0;
    if (!m_searchStarted) {
        m_searchStarted = true;
        result = DosFindFirst(m_wildcardMask, NextFileAttributes, m_search);
    } else {
        result = DosFindNext(m_search);
    }
    if (result != DosOk) {
        return false;
    }
    std::string directory = m_wildcardMask;
    const size_t cut = directory.find_last_of("\\/:");
    directory = cut == std::string::npos ? std::string() : directory.substr(0, cut + 1);
    name = directory + m_search.name;
    return true;
}

bool TransferProtocol::ReadBlock(uint8_t* block, uint32_t& count) {
    count = 0;
    if (!m_fileOpen) {
        return false;
    }
    uint32_t done = 0;
    if (DosRead(m_file, block, FileBufferSize, done) != DosOk) {
        return false;
    }
    count = done;
    for (uint32_t i = done; i < FileBufferSize && done > 0; ++i) {
        block[i] = EndOfFileFill;
    }
    return done > 0;
}

bool TransferProtocol::WriteBlock(const uint8_t* block, uint32_t count) {
    if (!m_fileOpen) {
        return false;
    }
    uint32_t done = 0;
    return DosWrite(m_file, block, count, done) == DosOk && done == count;
}

void TransferProtocol::Cancel() {
    AbstractSlot12();
    m_port.ReportError(BStatusCancelled);
    ShowLastStatus();
}
