// The session logic of the B protocol: the ENQ answer, the lead-in, the transport parameters,
// the transfer request and the upload and download loops.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "comm/Timers.h"
#include "platform/clock/Activity.h"
#include "platform/state/StateReset.h"
#include "platform/trace/Trace.h"
#include "transfer/BProtocol.h"
#include "util/Strings.h"

const std::string BEnqAnswer = std::string("\x10++\x10") + "0";
uint8_t OurBlockSize = 4;
uint8_t OurResume = 1;

namespace {
// The offer as the program starts with it, before a protocol's constructor sets the block size
// from the line's rate.
const StateReset g_offerReset(CORVID_THIS_LIBRARY, "B protocol offer", [] {
    OurBlockSize = 4;
    OurResume = 1;
});
constexpr size_t PlusPacketLength = 18;
// The host's quote set counts only when its packet reaches that far.
constexpr uint16_t PlusQuoteSetMinLength = 14;
constexpr uint16_t AsciiOverhead = 10;
constexpr uint16_t BinaryOverhead = 45;
constexpr int32_t MaxResumeRate = 9600;
// How long the host is given to follow the "+" exchange with its transfer request; an ENQ of
// the host starts the wait again.
constexpr int32_t HostRequestWaitSecs = 10;
// A lead-in letter that arrives with its parity bit set counts.
constexpr uint8_t SevenBits = 0x7F;
// A "T" packet's request: direction, file type, then the name to the end of the packet.
constexpr uint16_t RequestDirectionAt = 1;
constexpr uint16_t RequestFileTypeAt = 2;
constexpr uint16_t RequestNameAt = 3;
constexpr uint8_t FileTypeAscii = 'A';
constexpr uint8_t FileTypeBinary = 'B';
constexpr uint8_t FileTypeImage = 'I';
constexpr uint8_t FirstPrintable = 0x20;
// A "T", "I" packet: the file size in decimal from this byte on, at most this many digits.
constexpr uint16_t FileSizeDigitsAt = 4;
constexpr size_t MaxFileSizeDigits = 40;
constexpr bool IsDecimalDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}
} // namespace

BProtocol::BProtocol(CommPort& port, uint8_t existsAnswer) : TransferProtocol(port) {
    m_protocolKind = ProtocolKindB;
    ProtocolNames[ProtocolKindB] = "Classic B";
    m_blockCheckKind = BlockCheckChecksum;
    m_existsAnswer = existsAnswer;
    if (TraceOn(TraceChannel::BProtocol)) {
        m_traceHook = [](const std::string& text) { TraceLine(TraceChannel::BProtocol, text); };
    }
    if (m_charsPerSecond <= 30) {
        OurBlockSize = 1;
    } else if (m_charsPerSecond <= 120) {
        OurBlockSize = 4;
    } else {
        OurBlockSize = 8;
    }
}

BProtocol::~BProtocol() = default;

std::unique_ptr<BProtocol> BProtocol::Create(CommPort& port, uint8_t existsAnswer) {
    return std::unique_ptr<BProtocol>(new (std::nothrow) BProtocol(port, existsAnswer));
}

void BProtocol::SetFileExistsHook(FileExistsHookProc hook) {
    m_fileExistsHook = std::move(hook);
}

void BProtocol::OfferFile(const std::string& path) {
    m_offeredFiles.push_back(path);
}

void BProtocol::SetDownloadDirectory(const std::string& directory) {
    m_downloadDirectory = directory;
}

void BProtocol::ResetProtocol() {
    m_seqNum = 0;
    m_sendAheadMax = 1;
    m_highestSlot = 1;
    m_blockCheckKind = BlockCheckChecksum;
    m_bPlusActive = false;
    m_abortPresses = 0;
    m_userAbort = false;
    m_giveUp = false;
    m_lineStuck = false;
    m_carrierLost = false;
    m_carrierAtStart = m_port.CarrierPresent();
    m_dleRun = 0;
    m_hostAborted = false;
    m_quoteTable.Clear();
    m_quoteTable.Add(DefaultQuoteSet);
    m_negotiated = TransportParams{};
    m_negotiated.blockSize = 4;
    m_negotiated.quoteSet = DefaultQuoteSet;
    m_bytesTransferred = 0;
    m_fileSize = 0;
    m_fileName.clear();
    const PortRecord* record = m_port.Record();
    const int32_t baud = record != nullptr ? record->baud.load() : 0;
    m_charsPerSecond = static_cast<uint16_t>(std::min(baud, MaxResumeRate) / 10);
}

void BProtocol::ClearSendState() {
    for (auto& slot : m_slots) {
        slot = SendSlot{};
    }
    m_head = 0;
    m_next = 0;
    m_waiting = 0;
    m_windowErrors = 0;
}

void BProtocol::HandleEnq() {
    m_aborting = false;
    ResetProtocol();
    m_port.WriteString(BEnqAnswer);
}

void BProtocol::BeginSession() {
    m_aborting = false;
    ResetProtocol();
    ClearSendState();
    m_abortPresses = 0;
    m_giveUp = false;
    m_packetPending = false;
    m_resumePending = false;
    m_failureCode = 0;
    m_hostFailureText.clear();
    m_requestDirection = 0;
    m_requestedName.clear();
    CommStatus = BStatusSessionStart;
    ShowFirstStatus();
}

bool BProtocol::ProcessLeadIn() {
    BeginSession();
    bool result = false;
    for (;;) {
        // A packet that came in place of the acknowledgement of our "+" packet (that
        // acknowledgement was lost) is the host's next packet, already taken from the line.
        if (!m_packetPending) {
            if (!GetByte() || (m_lastChar & SevenBits) != BPacketLead) {
                break;
            }
        }
        if (!ReceivePacket(LeadIn::Seen, Retry::Allowed)) {
            Report(BStatusFirstPacketFailed);
            m_failureCode = BStatusFirstPacketFailed;
            break;
        }
        const uint8_t kind = ReceivedByte(0);
        if (kind == BParamsPacket) {
            // An exchange that fails ends the session here and is reported: waiting on would
            // leave both sides waiting for each other.
            if (!ProcessTransportParams()) {
                Report(BStatusFailure);
                m_failureCode = BStatusFailure;
                break;
            }
            if (m_packetPending || AwaitHostRequest()) {
                continue;
            }
            break;
        }
        if (kind == BTransferPacket) {
            result = CarryOutRequest();
            break;
        }
        RefuseRequest(BStatusBadPacket, "NUnknown packet type");
        break;
    }
    // Whatever the last packet exchange left in the status word, a failed transfer ends with
    // its failure code.
    if (m_failureCode != 0) {
        CommStatus = m_failureCode;
    }
    ShowLastStatus();
    return result;
}

bool BProtocol::CarryOutRequest() {
    const uint8_t direction = ReceivedByte(RequestDirectionAt);
    const uint8_t fileType = ReceivedByte(RequestFileTypeAt);
    if (direction != BTransferDownload && direction != BTransferUpload) {
        RefuseRequest(BStatusBadPacket, "NUnimplemented Transfer Function");
        return false;
    }
    if (fileType != FileTypeAscii && fileType != FileTypeBinary && fileType != FileTypeImage) {
        RefuseRequest(BStatusBadPacket, "NUnimplemented File Type");
        return false;
    }
    std::string requested;
    // Control characters become blanks, as in a folder's header values: a stored name must
    // not drive the terminal of whoever lists it.
    for (uint16_t i = RequestNameAt; i < m_receivedLength && m_receiveBuffer[i] != 0; ++i) {
        const uint8_t c = m_receiveBuffer[i];
        requested += c < FirstPrintable ? ' ' : UpperChar(static_cast<char>(c));
    }
    SetBlockOverhead(fileType == FileTypeAscii ? AsciiOverhead : BinaryOverhead);
    m_requestDirection = direction;
    m_requestedName = requested;
    if (direction == BTransferUpload) {
        UploadFile(requested);
    } else {
        DownloadFile(requested);
    }
    return true;
}

void BProtocol::RefuseRequest(uint16_t code, const char* message) {
    Report(code);
    SendFailure(message);
    m_failureCode = code;
}

uint8_t BProtocol::ReceivedByte(uint16_t index) const {
    return index < m_receivedLength ? m_receiveBuffer[index] : 0;
}

bool BProtocol::ReceivedFailure() const {
    return ReceivedByte(0) == BFailurePacket;
}

void BProtocol::KeepHostFailureText() {
    m_hostFailureText.assign(m_receiveBuffer.begin() + 1,
                             m_receiveBuffer.begin() + m_receivedLength);
}

void BProtocol::AnswerHostFailure() {
    // We gave up at our error limit; the host, still waiting for our answer, gives up too and
    // says so with a failure packet. It is answered once, here, with the session's block check
    // and sequence, instead of reaching a new session that cannot read it and NAKs each copy.
    // The session is ending: nothing else is acknowledged, so no data is taken for received.
    m_aborting = true;
    TickTimer timer;
    StartTimerSecs(timer, BHostFailureWaitSecs);
    while (!TimerExpired(timer) && !m_giveUp && !LineGone()) {
        if (!ReceivePacket(LeadIn::Expected, Retry::None)) {
            if (CommStatus == BStatusTimeout) {
                return;
            }
            continue;
        }
        if (ReceivedFailure()) {
            KeepHostFailureText();
            m_seqNum = m_receivedSequence;
            SendAck();
            return;
        }
    }
}

bool BProtocol::AwaitHostRequest() {
    // The host goes on with its transfer request within a few seconds, or not at all. An ENQ
    // meanwhile is the host asking for the acknowledgement of a request that was lost on the
    // way: it belongs to this session and is answered with the last sequence digit, as while
    // a packet is awaited, never as the ENQ that starts a session.
    uint16_t enqs = 0;
    TickTimer timer;
    StartTimerSecs(timer, HostRequestWaitSecs);
    for (;;) {
        while (!m_port.InputReady() && !TimerExpired(timer) && !UserAbortSeen() && !LineGone()) {
            WaitForActivity();
        }
        if (m_userAbort) {
            Report(BStatusUserAbort);
            SendFailure("AAborted by user");
            m_failureCode = BStatusUserAbort;
            return false;
        }
        uint8_t c = 0;
        if (!m_port.InputReady()) {
            return false;
        }
        m_port.PeekChar(c, 1);
        if (c == BEnq && enqs < BMaxPacketErrors) {
            m_port.ReadChar(c);
            ++enqs;
            SendAck();
            StartTimerSecs(timer, HostRequestWaitSecs);
            continue;
        }
        if (c != BDle) {
            return false;
        }
        m_port.ReadChar(c);
        return true;
    }
}

bool BProtocol::ProcessTransportParams() {
    std::fill(m_receiveBuffer.begin() + m_receivedLength, m_receiveBuffer.end(), 0);
    const uint8_t* d = m_receiveBuffer.data();
    m_hostParams.sendWindow = d[1];
    m_hostParams.receiveWindow = d[2];
    m_hostParams.blockSize = d[3];
    m_hostParams.checkMethod = d[4];
    std::copy(d + 7, d + 15, m_hostParams.quoteSet.begin());
    m_hostParams.downloadResume = d[15];
    m_hostParams.uploadResume = d[16];
    m_hostParams.fileInformation = d[17];
    const bool hostQuotesCount = m_receivedLength >= PlusQuoteSetMinLength;

    // This side's "+" packet goes out with every control character quoted.
    m_quoteTable.Add(AllQuoteSet);
    if (!SendTransportParams()) {
        return false;
    }

    // A window of w lets w + 1 packets be outstanding, as the host counts it.
    m_negotiated.sendWindow = std::min<uint8_t>(m_hostParams.sendWindow, BMaxSendWindow);
    m_sendAheadMax = static_cast<uint16_t>(m_negotiated.sendWindow + 1);
    m_highestSlot = m_sendAheadMax;
    m_negotiated.blockSize = std::min(m_hostParams.blockSize, OurBlockSize);
    if (m_negotiated.blockSize == 0) {
        m_negotiated.blockSize = 4;
    }
    m_negotiated.checkMethod = std::min<uint8_t>(m_hostParams.checkMethod, 1);
    if (m_negotiated.checkMethod == 1) {
        m_blockCheckKind = BlockCheckCrc16;
    }

    m_quoteTable.Clear();
    m_quoteTable.Add(DefaultQuoteSet);
    if (hostQuotesCount) {
        m_quoteTable.Add(m_hostParams.quoteSet);
    }
    m_bPlusActive = true;
    ProtocolNames[ProtocolKindB] = "B Plus";
    return true;
}

bool BProtocol::SendTransportParams() {
    ProtocolNames[ProtocolKindB] = "Quick B";
    SendSlot& slot = m_slots[m_next];
    const uint8_t head[] = {BParamsPacket, BMaxSendWindow, 2, OurBlockSize, 1, 1, 0};
    std::copy(std::begin(head), std::end(head), slot.data.begin());
    std::copy(DefaultQuoteSet.begin(), DefaultQuoteSet.end(), slot.data.begin() + 7);
    slot.data[15] = OurResume;
    slot.data[16] = 0;
    slot.data[17] = 1;
    return SendWithWindow(PlusPacketLength - 1) && DrainAcks();
}

void BProtocol::UploadFile(const std::string& requested) {
    const uint16_t chunk = NegotiatedBlockBytes();
    LogEvent(TransferEvent::SendStarted);
    if (ResolveUploadName(requested)) {
        PrepareReading();
    } else {
        m_fileOpen = false;
    }
    if (!m_fileOpen) {
        SendFailure("MFile not found");
        m_failureCode = BStatusFailure;
        LogEvent(TransferEvent::SendFailed);
        return;
    }
    ShowStatus(false, false);

    int32_t count = 0;
    uint16_t readError = 0;
    do {
        SendSlot& slot = m_slots[m_next];
        slot.data[0] = BDataPacket;
        uint32_t done = 0;
        readError = DosRead(m_file, slot.data.data() + 1, chunk, done);
        count = readError != DosOk ? -1 : static_cast<int32_t>(done);
        if (count > 0) {
            if (!SendWithWindow(static_cast<uint16_t>(count))) {
                CommStatus = BStatusFailure;
                m_failureCode = BStatusFailure;
                ShowStatus(false, false);
                FinishReading();
                LogEvent(TransferEvent::SendFailed);
                return;
            }
            m_bytesTransferred += count;
            ShowStatus(false, false);
        }
    } while (count > 0);
    FinishReading();

    if (count < 0) {
        Report(static_cast<uint16_t>(ErrorOffset + readError));
        const uint16_t code = CommStatus;
        SendFailure("EFile read failure");
        m_failureCode = code;
        LogEvent(TransferEvent::SendFailed);
        return;
    }

    SendSlot& slot = m_slots[m_next];
    slot.data[0] = BTransferPacket;
    slot.data[1] = BTransferComplete;
    // The host has the whole file only once it has acknowledged the end.
    if (!SendWithWindow(1) || !DrainAcks()) {
        CommStatus = BStatusFailure;
        m_failureCode = BStatusFailure;
        LogEvent(TransferEvent::SendFailed);
        return;
    }
    CommStatus = 0;
    LogEvent(TransferEvent::SendFinished);
}

void BProtocol::DownloadFile(const std::string& requested) {
    if (!BeginDownload(requested)) {
        return;
    }
    for (;;) {
        if (!ReceivePacket(LeadIn::Expected, Retry::Allowed)) {
            EndDownloadUnreceived();
            return;
        }
        const uint8_t kind = ReceivedByte(0);
        if (kind == BFailurePacket) {
            EndDownloadByHost();
            return;
        }
        if (kind == BDataPacket) {
            if (!WriteDownloadData()) {
                return;
            }
            continue;
        }
        if (kind != BTransferPacket) {
            continue; // not for this side: no acknowledgement
        }
        if (!HandleDownloadTransfer()) {
            return;
        }
    }
}

bool BProtocol::BeginDownload(const std::string& requested) {
    m_bytesTransferred = 0;
    m_fileSize = 0;
    if (ResolveDownloadName(requested)) {
        PrepareWriting();
    } else {
        m_resumePending = false;
        m_fileOpen = false;
        m_port.ReportError(BStatusWriteFailed);
    }
    if (m_resumePending && !m_resumeAccepted) {
        m_failureCode = CommStatus != 0 ? CommStatus : BStatusFailure;
        return false;
    }
    if (CommStatus != 0) {
        const uint16_t code = CommStatus;
        SendFailure("CCannot create file");
        m_failureCode = code;
        return false;
    }
    LogEvent(TransferEvent::ReceiveStarted);
    return true;
}

void BProtocol::EndDownloadUnreceived() {
    // A panic abort is the host's failure, not a fault of the line.
    const uint16_t code = m_hostAborted ? BStatusFailure : BStatusReceiveFailed;
    const bool errorLimit = !m_hostAborted && !m_userAbort && !m_giveUp && !LineGone();
    Report(code);
    m_failureCode = code;
    FinishWriting();
    LogEvent(TransferEvent::ReceiveFailed);
    if (errorLimit) {
        AnswerHostFailure();
    }
}

void BProtocol::EndDownloadByHost() {
    KeepHostFailureText();
    Report(BStatusFailure);
    m_failureCode = BStatusFailure;
    SendAck();
    FinishWriting();
    LogEvent(TransferEvent::ReceiveFailed);
}

bool BProtocol::WriteDownloadData() {
    const uint32_t length = m_receivedLength - 1u;
    uint32_t done = 0;
    const uint16_t error = m_fileOpen ? DosWrite(m_file, m_receiveBuffer.data() + 1, length, done)
                                      : DosErrFileNotOpen;
    if (error != DosOk || done < length) {
        FinishWriting();
        Report(BStatusWriteFailed);
        m_failureCode = BStatusWriteFailed;
        SendFailure("EWrite failure");
        LogEvent(TransferEvent::ReceiveFailed);
        return false;
    }
    // Counted once written: a failed transfer's count is what its kept file holds.
    m_bytesTransferred += static_cast<int32_t>(length);
    ShowStatus(false, false);
    SendAck();
    return true;
}

bool BProtocol::HandleDownloadTransfer() {
    const uint8_t what = ReceivedByte(1);
    if (what == BTransferComplete) {
        Report(BStatusComplete);
        FinishWriting();
        SendAck();
        CommStatus = 0;
        LogEvent(TransferEvent::ReceiveCompleted);
        return false;
    }
    if (what == BTransferFileInfo) {
        SendAck();
        TakeFileInformation();
        return true;
    }
    if (what == BTransferStartOver) {
        return StartOver();
    }
    Report(BStatusBadPacket);
    m_failureCode = BStatusBadPacket;
    SendFailure("NInvalid T Packet");
    FinishWriting();
    LogEvent(TransferEvent::ReceiveFailed);
    return false;
}

void BProtocol::TakeFileInformation() {
    std::string digits;
    for (uint16_t i = FileSizeDigitsAt; i < m_receivedLength && digits.size() < MaxFileSizeDigits;
         ++i) {
        const uint8_t c = m_receiveBuffer[i];
        if (!IsDecimalDigit(c)) {
            break;
        }
        digits += static_cast<char>(c);
    }
    // Digits beyond a 32-bit size do not convert.
    const long long value = digits.empty() ? 0 : std::strtoll(digits.c_str(), nullptr, 10);
    m_fileSize = value > INT32_MAX ? 0 : static_cast<int32_t>(value);
}
