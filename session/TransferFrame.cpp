#include "session/TransferFrame.h"

#include <memory>

#include "comm/CommPort.h"
#include "comm/Timers.h"
#include "hostinfo/HostInfo.h"
#include "platform/clock/Activity.h"
#include "platform/dos/Dos.h"
#include "platform/state/StateReset.h"
#include "session/DialogLink.h"
#include "session/Engine.h"
#include "session/MciLimits.h"
#include "session/Primitives.h"
#include "transfer/BProtocol.h"
#include "util/FileHelpers.h"
#include "util/Strings.h"

namespace {

bool g_lastCompleted = false;
// The download under way, its limit, and whether it went past it.
const BProtocol* g_receiving = nullptr;
int64_t g_downloadLimit = CisDefaultDownloadLimit;
bool g_tooLarge = false;
const StateReset g_lastCompletedReset(CORVID_THIS_LIBRARY, "last transfer",
                                      [] { g_lastCompleted = false; });

// Prompts that end the frame's wait after a transfer: the mail prompt, the SEND prompt, the
// next binary file's question, and the attachment-address question a service may ask at once.
const char* const PromptsAfterTransfer[] = {"MAIL!", "SEND!", "COMPUTER:", "ID):"};

constexpr char BarFilled = static_cast<char>(178);
constexpr char BarEmpty = static_cast<char>(254);
constexpr char BarOpen = static_cast<char>(175);
constexpr char BarClose = static_cast<char>(174);

// The protocol's user-abort test during a transfer: keeps the dialog live and sees Cancel, Esc
// and loss of carrier.
bool AbortDuringTransfer() {
    PollAbort();
    if (g_receiving != nullptr && g_receiving->BytesTransferred() > g_downloadLimit) {
        g_tooLarge = true;
    }
    return Session().Aborted || g_tooLarge;
}

int64_t DownloadLimit() {
    const int64_t value = ParseByteCount(DosGetEnv(CisDownloadLimitVariable));
    return value < 0 ? CisDefaultDownloadLimit : value;
}

// What the service prints instead of starting the protocol (an error, its mail prompt) is kept
// in the capture as the script's own waits keep it, so that the script's next wait can see it.
void Capture(uint8_t c) {
    std::string& capture = Session().CaptureBuffer;
    capture.push_back(static_cast<char>(c));
    if (capture.size() >= CaptureLimit) {
        capture.erase(0, 1);
    }
}

// The last part of a file name in any spelling, for comparing names without regard to case.
std::string LastPartUpper(const std::string& name) {
    const std::size_t cut = name.find_last_of("\\/:");
    return UpperText(cut == std::string::npos ? name : name.substr(cut + 1));
}

// The service stores a download under the name it was given; a file it names otherwise may
// be one of ours (a folder, the log). Such a file that exists is left alone (the transfer is
// skipped), and one the transfer made is erased afterwards; either way the transfer failed.
class DownloadNameGuard {
  public:
    DownloadNameGuard(BProtocol& protocol, const std::string& expected)
        : m_protocol(protocol), m_expected(LastPartUpper(expected)) {
        protocol.SetFileExistsHook([this](BProtocol& p) {
            if (Named(p)) {
                return ExistsOverwrite;
            }
            m_skipped = true;
            return ExistsSkip;
        });
    }

    // After the transfer: false when the service named another file.
    bool Kept() {
        if (m_protocol.RequestDirection() != 'D' || Named(m_protocol)) {
            return true;
        }
        ReportStatus("CompuServe sent a file under another name: " +
                     LastPartUpper(m_protocol.RequestedName()) + " not kept");
        if (!m_skipped && !m_protocol.FileName().empty()) {
            DosErase(m_protocol.FileName());
            ClearIoErrors();
        }
        return false;
    }

  private:
    bool Named(BProtocol& protocol) const {
        return LastPartUpper(protocol.RequestedName()) == m_expected;
    }

    BProtocol& m_protocol;
    std::string m_expected;
    bool m_skipped = false;
};

bool PromptAfterTransferSeen() {
    for (const char* prompt : PromptsAfterTransfer) {
        if (WaitFor(prompt, 0)) {
            return true;
        }
    }
    return false;
}

void WaitForPromptAfterTransfer() {
    TickTimer timer;
    StartTimerSecs(timer, TransferPromptSecs);
    while (!PromptAfterTransferSeen() && !TimerExpired(timer) && !Session().Aborted) {
        if (!ReceiveChar()) {
            WaitForActivity();
        }
    }
}

// Watches the line until the service starts a transfer and runs it. True when a transfer
// request was carried out.
bool AwaitTransfer(CommPort& port, BProtocol& protocol) {
    TickTimer timer;
    StartTimerSecs(timer, TransferStartSecs);
    while (!TimerExpired(timer)) {
        if (!port.InputReady()) {
            if (AbortDuringTransfer()) {
                return false;
            }
            if (!port.InputReady()) {
                WaitForActivity();
            }
            continue;
        }
        uint8_t c = 0;
        port.ReadChar(c);
        if (CommStatus != 0) {
            continue;
        }
        ShowTerminalChar(static_cast<uint8_t>(c & 127));
        if (c == BEnq) {
            protocol.HandleEnq();
        } else if (c != BDle) {
            Capture(static_cast<uint8_t>(c & 127));
        } else if (protocol.ProcessLeadIn()) {
            g_lastCompleted = CommStatus == 0 && protocol.FailureCode() == 0;
            // What came before the transfer answered an earlier command (a mail prompt the
            // service printed late, after a transfer it never started): only what follows the
            // transfer may answer the script's next question.
            ClearCapture();
            WaitForPromptAfterTransfer();
            return true;
        }
    }
    return false;
}

} // namespace

bool RunTransfer(const std::string& text, TransferDirection direction,
                 const std::string& offeredFile) {
    g_lastCompleted = false;
    if (direction == TransferDirection::Receive) {
        ReportStatus("Receiving E-Mail");
        SendLine(text);
    } else {
        ReportStatus("Sending E-Mail");
    }
    CommPort* port = Session().Port;
    if (port == nullptr) {
        return false;
    }
    std::unique_ptr<BProtocol> protocol = BProtocol::Create(*port, ExistsOverwrite);
    if (!protocol) {
        ReportStatus("Insufficient memory to initialize protocol!");
        return false;
    }
    protocol->SetStatusHook(TransferProgressHook);
    protocol->SetFileExistsHook([](BProtocol&) { return ExistsOverwrite; });
    if (direction == TransferDirection::Send && !offeredFile.empty()) {
        protocol->OfferFile(offeredFile);
    }
    std::unique_ptr<DownloadNameGuard> guard;
    if (direction == TransferDirection::Receive) {
        guard = std::make_unique<DownloadNameGuard>(*protocol, text);
    }
    if (direction == TransferDirection::Receive) {
        g_receiving = protocol.get();
        g_downloadLimit = DownloadLimit();
    }
    g_tooLarge = false;
    LineTo8Bits();
    port->SetAbortHook(&AbortDuringTransfer);
    const bool result = AwaitTransfer(*port, *protocol);
    g_receiving = nullptr;
    if (g_tooLarge) {
        ReportStatus("Download larger than " + std::to_string(g_downloadLimit) +
                     " bytes: given up, the mail stays at CompuServe");
        g_lastCompleted = false;
        g_tooLarge = false;
    }
    if (result && guard && !guard->Kept()) {
        g_lastCompleted = false;
    }
    protocol.reset();
    port->SetAbortHook(&NeverAbort);
    RestoreLineBits();
    return result;
}

bool LastTransferCompleted() {
    return g_lastCompleted;
}

void LineTo8Bits() {
    CommPort* port = Session().Port;
    if (port == nullptr || Parameters().HostInfo.DataBits >= 8) {
        return;
    }
    port->SetDataBits(8);
    port->SetParity(ParityNone);
}

void RestoreLineBits() {
    CommPort* port = Session().Port;
    const HostInfoRecord& record = Parameters().HostInfo;
    if (port == nullptr || record.DataBits >= 8) {
        return;
    }
    port->SetDataBits(record.DataBits);
    port->SetParity(record.Parity);
}

void TransferProgressHook(TransferProtocol& protocol, bool /*starting*/, bool ending) {
    const int32_t size = protocol.FileSize();
    double fraction = 0;
    if (size != 0) {
        fraction = 1.0 - static_cast<double>(protocol.BytesRemaining()) / size;
    }
    ShowTransferProgress(fraction);
    if (ending) {
        ShowTransferProgress(1);
    }
}

std::string TransferProgressLine(double fraction) {
    // A size the host gave wrongly must not draw outside the bar.
    if (!(fraction > 0)) {
        fraction = 0;
    } else if (fraction > 1) {
        fraction = 1;
    }
    const double percent = fraction * 100;
    std::size_t filled = static_cast<std::size_t>(percent / (100.0 / ProgressBarCells));
    if (filled > ProgressBarCells) {
        filled = ProgressBarCells;
    }
    std::string bar(filled, BarFilled);
    bar.append(ProgressBarCells - filled, BarEmpty);
    const std::string shown = PadRight(RealToText(percent, 3, 0) + "%", 4);
    return "Transfer Status : " + shown + " " + BarOpen + bar + BarClose;
}

void ShowTransferProgress(double fraction) {
    ShowTransferStatus(TransferProgressLine(fraction));
}
