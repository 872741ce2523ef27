// corvid-bplus: the terminal side of the B protocol as a command of its own. It watches a line
// for the host's ENQ and DLE, answers them, writes received files into one folder and sends
// only the files named on its command line.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

#include "comm/CommPort.h"
#include "comm/Timers.h"
#include "comm/UartDriver.h"
#include "comm/UartPort.h"
#include "platform/clock/Activity.h"
#include "platform/clock/Clock.h"
#include "platform/dos/Dos.h"
#include "platform/machine/Machine.h"
#include "platform/machine/Wiring.h"
#include "platform/trace/Trace.h"
#include "tools/bplus/StdioLine.h"
#include "transfer/BProtocol.h"

#include "CorvidVersion.h"
#include "transfer/BStatusText.h"

namespace fs = std::filesystem;

namespace {

const char UsageText[] =
    "usage: corvid-bplus [options] [FILE...]\n"
    "       corvid-bplus --help | --version\n"
    "Answers a B Plus host on a line: receives the files it sends into a folder and\n"
    "sends the FILEs it asks for (only those; the host's name is matched on its last\n"
    "part).\n"
    "options:\n"
    "  --into DIR        folder for received files (default .)\n"
    "  --line SPEC       stdio (default), a serial device path, tcp:HOST:PORT,\n"
    "                    telnet:HOST:PORT, unix:PATH, fd:N, pty or exec:COMMAND\n"
    "  --speed BPS       line rate of the port (default 115200; also sets the block\n"
    "                    size offered)\n"
    "  --exists overwrite|rename|skip|resume\n"
    "                    what to do with a received file that exists (default\n"
    "                    overwrite; rename never overwrites another file; resume\n"
    "                    only with a host that offers it, otherwise the file is\n"
    "                    received anew)\n"
    "  --count N         stop after N transfers (default: when the line closes or\n"
    "                    goes idle)\n"
    "  --idle SECONDS    stop when no transfer has run for this long (default 60);\n"
    "                    after a transfer it stops once the host is back at its\n"
    "                    text or quiet for 4 seconds\n"
    "  --quiet           no progress lines\n"
    "  --trace           protocol states and reported codes on standard error\n"
    "Exit status: 0 when every transfer completed, 1 when one did not or none ran,\n"
    "2 for a usage error.\n"
    "CORVID_LINE_PACING=off hands bytes between the line and the port as fast as\n"
    "both go, as with a serial device, for a line that keeps its own time (a relay\n"
    "in a benchmark).\n";

std::atomic<bool> g_interrupted{false};

void OnSignal(int) {
    g_interrupted = true;
}

bool InterruptRequested() {
    return g_interrupted.load();
}

int UsageError(const std::string& why) {
    std::fprintf(stderr, "corvid-bplus: %s\n%s", why.c_str(), UsageText);
    return 2;
}

bool ParseNumber(const std::string& text, long minimum, long maximum, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && value >= minimum && value <= maximum;
}

struct Options {
    std::string into = ".";
    std::string line = "stdio";
    long speed = 115200;
    uint8_t exists = ExistsOverwrite;
    long count = 0;
    long idleSeconds = 60;
    bool quiet = false;
    bool trace = false;
    std::vector<std::string> files;
};

// Progress on standard error: a line that redraws in place on a terminal, start and end lines
// otherwise.
class Progress {
  public:
    explicit Progress(bool quiet) : m_quiet(quiet), m_terminal(::isatty(2) != 0) {}

    void Show(TransferProtocol& protocol, bool starting, bool ending) {
        auto& b = static_cast<BProtocol&>(protocol);
        if (m_quiet || b.RequestDirection() == 0) {
            return;
        }
        (void)starting;
        const uint64_t now = Clock().MonotonicMs();
        if (!ending && now < m_nextDraw) {
            return;
        }
        m_nextDraw = now + 250;
        if (!m_terminal && !ending) {
            return;
        }
        const int32_t size = protocol.FileSize();
        const int32_t done = protocol.BytesTransferred();
        std::string line = std::string(b.RequestDirection() == 'D' ? "receiving " : "sending ") +
                           b.RequestedName() + ": " + std::to_string(done) + " bytes";
        if (size > 0) {
            line += " of " + std::to_string(size) + " (" +
                    std::to_string(static_cast<int>(100.0 * done / size)) + "%)";
        }
        line += " [" + ProtocolNames[ProtocolKindB] + "]";
        if (m_terminal) {
            std::fprintf(stderr, "\r%-78s%s", line.c_str(), ending ? "\n" : "");
        } else {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    }

  private:
    bool m_quiet;
    bool m_terminal;
    uint64_t m_nextDraw = 0;
};

// CORVID_LINE_PACING, as corvid reads it: "off" takes the line off the machine's pacing.
bool LinePacingOff(bool& off) {
    off = false;
    const char* value = std::getenv("CORVID_LINE_PACING");
    if (value == nullptr || strcasecmp(value, "on") == 0) {
        return true;
    }
    off = strcasecmp(value, "off") == 0;
    return off;
}

std::unique_ptr<LineEndpoint> OpenLine(const std::string& spec, std::string& error) {
    if (spec == "stdio") {
        // Started at a shell prompt, the keyboard would be taken for the host's bytes and
        // Ctrl-C, in raw mode, would not stop the wait.
        if (tcgetsid(STDIN_FILENO) >= 0 || tcgetsid(STDOUT_FILENO) >= 0) {
            error = "stdio: standard input or output is this terminal itself, not a line handed"
                    " over (run corvid-bplus from the terminal program that has the line, or"
                    " name one with --line)";
            return nullptr;
        }
        return std::make_unique<StdioLine>(0, 1);
    }
    return OpenLineEndpoint(spec, error);
}

// Text from the host, shown without the control characters that could drive the terminal.
std::string Printable(const std::string& text) {
    std::string shown = text;
    for (char& c : shown) {
        if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    return shown;
}

// Why a transfer failed: the status and what it means, the host's failure packet, and what
// became of the line.
std::string FailureReason(const BProtocol& protocol, uint16_t status) {
    std::string reason = "status " + std::to_string(status) + ": " + DescribeTransferStatus(status);
    const std::string& failure = protocol.HostFailureText();
    if (!failure.empty()) {
        reason += "; the host's failure " + Printable(failure.substr(0, 1)) + " \"" +
                  Printable(failure.substr(1)) + "\"";
    }
    if (protocol.HostAborted()) {
        reason += "; the host broke the transfer off";
    }
    if (protocol.CarrierLost()) {
        reason += "; the line closed";
    }
    return reason;
}

// What happened to one transfer request.
struct Tally {
    int transfers = 0;
    int completed = 0;
    int64_t bytesReceived = 0;
    int64_t bytesSent = 0;
};

bool ParseExists(const std::string& text, uint8_t& exists) {
    if (text == "resume") {
        exists = ExistsResume;
    } else if (text == "overwrite") {
        exists = ExistsOverwrite;
    } else if (text == "rename") {
        exists = ExistsRename;
    } else if (text == "skip") {
        exists = ExistsSkip;
    } else {
        return false;
    }
    return true;
}

// The command line into options; an exit status when it ends the run (help, version, a usage
// error).
std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            std::fputs(UsageText, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("corvid-bplus %s\n", CORVID_VERSION);
            return 0;
        } else if (arg == "--into" && value(v)) {
            options.into = v;
        } else if (arg == "--line" && value(v)) {
            options.line = v;
        } else if (arg == "--speed" && value(v)) {
            if (!ParseNumber(v, 50, 115200, options.speed)) {
                return UsageError("bad --speed " + v);
            }
        } else if (arg == "--exists" && value(v)) {
            if (!ParseExists(v, options.exists)) {
                return UsageError("bad --exists " + v);
            }
        } else if (arg == "--count" && value(v)) {
            if (!ParseNumber(v, 1, 1000000, options.count)) {
                return UsageError("bad --count " + v);
            }
        } else if (arg == "--idle" && value(v)) {
            if (!ParseNumber(v, 1, 86400, options.idleSeconds)) {
                return UsageError("bad --idle " + v);
            }
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--trace") {
            options.trace = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return UsageError("unknown or incomplete option " + arg);
        } else {
            options.files.push_back(arg);
        }
    }
    return std::nullopt;
}

// Received files go into the folder, which becomes the current directory of the machine's DOS;
// files to send are handed over by their DOS names. An exit status when one is not usable.
std::optional<int> PrepareFiles(const Options& options, std::vector<std::string>& offered) {
    std::error_code ec;
    const fs::path into = fs::absolute(options.into, ec);
    if (ec || !fs::is_directory(into)) {
        return UsageError("--into " + options.into + " is not a folder");
    }
    if (!DosConfigure("C=/", into.string())) {
        return UsageError("cannot use folder " + into.string());
    }
    for (const std::string& file : options.files) {
        const fs::path path = fs::absolute(file, ec);
        std::string dosName;
        if (ec || !fs::is_regular_file(path) || !DosFromHostPath(path.string(), dosName)) {
            return UsageError(file + " is not a file that can be sent");
        }
        offered.push_back(dosName);
    }
    return std::nullopt;
}

void InstallSignalsAndTrace(bool trace) {
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGINT, OnSignal);
    ::signal(SIGTERM, OnSignal);
    // Its trace is corvid's (CORVID_TRACE names the channels), under its own name.
    SetTraceProgram("corvid-bplus");
    if (trace) {
        EnableTrace(TraceChannel::BProtocol);
    }
}

// The line on the machine's first COM position, and the machine started. An exit status when
// it cannot be.
std::optional<int> WireMachine(const std::string& lineSpec) {
    bool unpaced = false;
    if (!LinePacingOff(unpaced)) {
        return UsageError("CORVID_LINE_PACING: expected on or off");
    }
    std::string error;
    std::unique_ptr<LineEndpoint> endpoint = OpenLine(lineSpec, error);
    if (!endpoint) {
        std::fprintf(stderr, "corvid-bplus: %s\n", error.c_str());
        return 1;
    }
    ResetMachine();
    ResetUartDriver();
    AttachUart(ComPositions[0].base, ComPositions[0].irq, UartChip::Uart16550A,
               std::move(endpoint));
    if (unpaced) {
        SetLinePacing(ComPositions[0].base, LinePacing::None);
    }
    StartMachine();
    return std::nullopt;
}

// The port on the wired line; none when it does not open.
std::unique_ptr<UartPort> OpenPort(long speed) {
    std::unique_ptr<UartPort> port =
        UartPort::Create(0, static_cast<int32_t>(speed), ParityNone, 8, 1, 8192, 8192,
                         OptRaiseLinesOnOpen | OptRestoreOnClose);
    if (!port) {
        std::fprintf(stderr, "corvid-bplus: cannot open the port (status %u)\n", CommStatus);
        return nullptr;
    }
    port->SetAbortHook(&InterruptRequested);
    // As a session does: the chip interrupts per burst, not per byte.
    EnableUartFifoIfPresent(ComPositions[0].base, 8);
    return port;
}

// The protocol run on the port: the host's ENQs and lead-ins answered until the run ends, each
// transfer request counted and told on standard error.
class TransferRun {
  public:
    TransferRun(UartPort& port, const Options& options, const std::vector<std::string>& offered)
        : m_port(port), m_options(options), m_offered(offered), m_progress(options.quiet) {}

    void Run();
    const Tally& Result() const { return m_tally; }
    bool Aborting() const { return m_protocol->Aborting(); }

  private:
    void NewProtocol();
    // Waits for the line's next byte; false when the run ends instead.
    bool WaitForInput();
    // A session after the host's DLE; false when the line closed during it.
    bool TakeLeadIn();
    void Count(bool carried, uint16_t status);
    void RestartTimers();

    UartPort& m_port;
    const Options& m_options;
    const std::vector<std::string>& m_offered;
    Progress m_progress;
    Tally m_tally;
    std::unique_ptr<BProtocol> m_protocol;
    TickTimer m_idle;
    // After a transfer the host has closed the protocol once it is back at its text, or quiet
    // for longer than it waits before asking for our last answer again: the run ends there, as
    // a transfer program's does, and --idle only bounds a wait for the first transfer.
    TickTimer m_closing;
    static constexpr int32_t ClosingSecs = BQuietSecs + 1;
    bool m_sawCarrier = false;
};

void TransferRun::NewProtocol() {
    m_protocol = BProtocol::Create(m_port, m_options.exists);
    if (!m_protocol) {
        std::fprintf(stderr, "corvid-bplus: Insufficient memory to initialize protocol!\n");
        std::exit(1);
    }
    for (const std::string& name : m_offered) {
        m_protocol->OfferFile(name);
    }
    m_protocol->SetStatusHook([this](TransferProtocol& p, bool starting, bool ending) {
        m_progress.Show(p, starting, ending);
    });
}

void TransferRun::Run() {
    NewProtocol();
    StartTimerSecs(m_idle, static_cast<int32_t>(m_options.idleSeconds));
    while (!g_interrupted) {
        if (m_options.count > 0 && m_tally.transfers >= m_options.count) {
            break;
        }
        const bool transferred = m_tally.transfers > 0;
        if (!m_port.InputReady()) {
            if (!WaitForInput()) {
                break;
            }
            continue;
        }
        uint8_t c = 0;
        m_port.ReadChar(c);
        if (c == BEnq) {
            NewProtocol();
            m_protocol->HandleEnq();
        } else if (c == BDle) {
            if (!TakeLeadIn()) {
                break;
            }
        } else if (transferred) {
            break; // the host's text: it has left the protocol
        }
    }
}

bool TransferRun::WaitForInput() {
    const bool carrier = m_port.CarrierPresent();
    m_sawCarrier = m_sawCarrier || carrier;
    if ((m_sawCarrier && !carrier) || TimerExpired(m_tally.transfers > 0 ? m_closing : m_idle)) {
        return false;
    }
    WaitForActivity();
    return true;
}

bool TransferRun::TakeLeadIn() {
    const bool carried = m_protocol->ProcessLeadIn();
    const uint16_t status = CommStatus;
    if (carried || m_protocol->FailureCode() != 0) {
        Count(carried, status);
        RestartTimers();
    }
    return !m_protocol->CarrierLost();
}

void TransferRun::Count(bool carried, uint16_t status) {
    ++m_tally.transfers;
    const bool ok = carried && status == 0;
    const char direction = static_cast<char>(m_protocol->RequestDirection());
    if (ok) {
        ++m_tally.completed;
        (direction == 'D' ? m_tally.bytesReceived : m_tally.bytesSent) +=
            m_protocol->BytesTransferred();
    } else if (direction == 'D') {
        // The part of a failed download stays in the folder: it counts as received.
        m_tally.bytesReceived += m_protocol->BytesTransferred();
    }
    const std::string outcome =
        ok ? "completed (status 0)" : "FAILED (" + FailureReason(*m_protocol, status) + ")";
    const std::string what = direction == 'D'   ? "receive " + m_protocol->RequestedName()
                             : direction == 'U' ? "send " + m_protocol->RequestedName()
                                                : std::string("B session");
    std::fprintf(stderr, "corvid-bplus: %s: %s\n", Printable(what).c_str(), outcome.c_str());
}

void TransferRun::RestartTimers() {
    // Idle is time without a transfer: ENQs and noise do not hold the run open.
    StartTimerSecs(m_idle, static_cast<int32_t>(m_options.idleSeconds));
    StartTimerSecs(m_closing, ClosingSecs);
}

// Lets the last acknowledgement reach the host before the line is let go: the driver's ring,
// then the UART, the machine and whatever the host system still holds.
void LetLineGo(UartPort& port) {
    port.WaitOutputEmpty(static_cast<uint16_t>(SecsToTicks(5)));
    DrainLines(5000);
}

// The run's summary line, and its exit status.
int Summary(const Tally& tally) {
    const int failed = tally.transfers - tally.completed;
    std::fprintf(stderr,
                 "corvid-bplus: %d transfer%s, %d completed, %d failed, %lld bytes received, %lld "
                 "bytes sent\n",
                 tally.transfers, tally.transfers == 1 ? "" : "s", tally.completed, failed,
                 static_cast<long long>(tally.bytesReceived),
                 static_cast<long long>(tally.bytesSent));
    return tally.transfers > 0 && failed == 0 && !g_interrupted ? 0 : 1;
}

// The transfers answered and the line let go; the exit status. The port closes on return,
// after the protocol that uses it.
int AnswerOnPort(std::unique_ptr<UartPort> port, const Options& options,
                 const std::vector<std::string>& offered) {
    TransferRun run(*port, options, offered);
    run.Run();
    if (g_interrupted && !run.Aborting()) {
        std::fprintf(stderr, "corvid-bplus: interrupted\n");
    }
    LetLineGo(*port);
    return Summary(run.Result());
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (const std::optional<int> exitStatus = ParseOptions(argc, argv, options)) {
        return *exitStatus;
    }
    std::vector<std::string> offered;
    if (const std::optional<int> exitStatus = PrepareFiles(options, offered)) {
        return *exitStatus;
    }
    InstallSignalsAndTrace(options.trace);
    if (const std::optional<int> exitStatus = WireMachine(options.line)) {
        return *exitStatus;
    }
    std::unique_ptr<UartPort> port = OpenPort(options.speed);
    if (!port) {
        StopMachine();
        return 1;
    }
    const int exitStatus = AnswerOnPort(std::move(port), options, offered);
    StopMachine();
    ResetMachine();
    return exitStatus;
}
