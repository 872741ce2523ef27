/*
 * Runs a simulated Hayes-style modem between a terminal line and a service program named by
 * --then, until a stop signal, the end of the line, or a set number of calls. ReadOptions fills a
 * dial plan and settings, then RunModemSimulator checks the service, opens the line, sets up a
 * stop pipe and hands control to ModemHost::Play. The Modem object drives the call through the
 * ModemWires calls that ModemHost overrides: bytes for the terminal and for the service go into
 * two queues. Each poll pass of Play then moves those queues to their descriptors and feeds what
 * it reads back into the Modem. The calling order is fixed: options, service check, line open,
 * signal handlers, Play, then ending a call that is still running.
 */
#include "sim/SimModem.h"

#include "platform/trace/Trace.h"
#include "sim/Modem.h"
#include "sim/ModemLine.h"
#include "sim/ModemService.h"
#include "sim/SimArguments.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char UsageText[] =
    "usage: corvid-sim modem --then \"cis|mci [OPTIONS]\" [options]\n"
    "A Hayes-style modem in front of a service simulator. Its command lines start\n"
    "with AT: E0/1 echo, Q0/1 quiet, V0/1 words or numbers, X0-4 result codes, Sn=v\n"
    "and Sn? (S2 escape character, S3 line end, S4 line feed, S5 backspace, S7\n"
    "seconds to wait for the carrier, S12 guard time in fiftieths), D dial (T, P, W,\n"
    "\",\" and the like taken; \";\" at the end stays in command state), H hang up,\n"
    "O back online, Z and &F reset, I, A/ repeats; L, M, &C, &D and &K change\n"
    "nothing. Once a dial connects, CONNECT and the rate are told and the service\n"
    "of --then plays the call, seeing exactly the bytes after CONNECT; when it hangs\n"
    "up the modem says NO CARRIER. +++ between guard times returns to command state\n"
    "with the call up. The terminal letting go of the line (its DTR) hangs up.\n"
    "options:\n"
    "  --then \"SERVICE OPTIONS\"\n"
    "                         the service after CONNECT: corvid-sim cis or mci\n"
    "                         with its options (no --line); a new one per call\n"
    "  --busy NUMBER          this number is busy (repeatable; digits, * and #\n"
    "                         compared)\n"
    "  --no-answer NUMBER     this number rings without an answer (NO ANSWER)\n"
    "  --no-carrier NUMBER    this number answers without a carrier (NO CARRIER)\n"
    "  --no-dial-tone         nothing can be dialled (NO DIALTONE)\n"
    "  --busy-first N         the first N dials are busy, whatever the number\n"
    "  --connect-rate BPS     the rate CONNECT tells (default 19200)\n"
    "  --dial-time MS         from the dial to its result (default 0); a call that\n"
    "                         would take longer than S7 seconds gives NO CARRIER\n"
    "                         after S7 seconds\n"
    "  --calls N              end after N calls that connected (default: until\n"
    "                         SIGINT or SIGTERM)\n"
    "  --line SPEC            stdio (default), fd:N, pty (a new pseudo-terminal\n"
    "                         whose device is printed on standard output), pty:LINK\n"
    "                         (the same, LINK made a symbolic link to the device),\n"
    "                         or tcp-listen:[HOST:]PORT or unix-listen:PATH taking\n"
    "                         one terminal after another. On a pseudo-terminal the\n"
    "                         device closed by every holder, or its speed set to 0,\n"
    "                         is DTR dropped; on the others, the end of the input\n"
    "  --trace                commands, states and results on standard error\n"
    "  --help                 this text\n"
    "exit code: 0 after --calls calls, SIGINT, SIGTERM or the end of standard input;\n"
    "1 when the line fails; 2 bad options, or a service that refused its options or\n"
    "mailbox.\n";

// Prints the reason and then the whole usage text on standard error; 2 is the exit code the usage
// text gives for bad options and a refused service.
int UsageError(const std::string& why) {
    std::fprintf(stderr, "corvid-sim modem: %s\n%s", why.c_str(), UsageText);
    return 2;
}

// Past this much waiting in one direction, the side that sends it is no longer read.
constexpr size_t QueueLimit = 64 * 1024;

// How often a pseudo-terminal's holders and speed are looked at.
constexpr int WatchMs = 20;

// Write end of the stop pipe, or -1 while there is none. It is set before the handlers are
// installed and put back to -1 before the pipe is closed, so the handler never writes to a closed
// descriptor.
volatile sig_atomic_t g_stopWrite = -1;

// Writes one byte into the stop pipe, which wakes Play's poll; Play then returns 0. errno is saved
// and restored because write may change it under the interrupted code.
void OnStopSignal(int) {
    const int saved = errno;
    if (g_stopWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(g_stopWrite, &byte, 1);
    }
    errno = saved;
}

// Uses the steady clock, so the modem's deadlines do not move when the wall clock is set.
uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Writes what it can of queue to fd; false when fd cannot take any more, ever.
bool WriteSome(int fd, std::string& queue) {
    const ssize_t written = ::write(fd, queue.data(), queue.size());
    if (written > 0) {
        queue.erase(0, static_cast<size_t>(written));
        return true;
    }
    // A zero-byte write, or any error other than EAGAIN or EINTR, counts as a dead descriptor.
    // With SIGPIPE ignored, a closed peer shows up here as EPIPE.
    return written < 0 && (errno == EAGAIN || errno == EINTR);
}

struct Options {
    ModemDialPlan plan;
    std::string then;
    std::string line = "stdio";
    // 0 means no limit. Play only compares against it when it is non-zero, and --calls itself only
    // accepts 1 upward.
    uint32_t calls = 0;
    bool trace = false;
};

// The modem's wiring: the line to the terminal, the service per call, a queue each way.
class ModemHost : public ModemWires {
  public:
    ModemHost(ModemLine& line, ModemService& service) : m_line(line), m_service(service) {}

    // Bytes are dropped while the terminal has let go, so nothing left over from one terminal
    // reaches the next.
    void ToTerminal(std::string_view bytes) override {
        if (m_terminalUp) {
            m_toTerminal.append(bytes);
        }
    }
    void ToService(std::string_view bytes) override { m_toService.append(bytes); }
    // Clears leftovers from the previous call before the new service starts, so the service sees
    // only what the terminal sends after this CONNECT.
    bool StartCall() override {
        m_toService.clear();
        return m_service.Start();
    }
    void EndCall() override { Finish(); }

    // Plays until stopped, the line is over, or the calls are done: the exit code.
    int Play(Modem& modem, uint32_t calls, int stopRead);

  private:
    // The descriptors one pass waits on, and where each is in the poll list (-1: not waited
    // on).
    struct Waits {
        // Entry 0 is always the stop pipe, and Play checks fds[0] for that reason.
        std::vector<pollfd> fds;
        int readFd = -1;
        int writeFd = -1;
        int serviceFd = -1;
        bool terminalRead = false; // the terminal is read (the queue to the service has room)
        // These four are indexes into fds, or -1 when that descriptor was not added for this pass.
        int terminalIn = -1;
        int terminalWrite = -1;
        int service = -1;
        int listener = -1;
        // Callers check that the index is 0 or more before calling this.
        short Events(int at) const { return fds[static_cast<size_t>(at)].revents; }
    };
    Waits WaitsFor(int stopRead, bool up) const;
    // How long the pass may wait: until the modem's next deadline, and no longer than the
    // pseudo-terminal's watch; -1 for no limit.
    int WaitMs(const Modem& modem) const;
    void ReadTerminal(Modem& modem, const Waits& waits, uint64_t nowMs);
    void WriteTerminal(const Waits& waits);
    void ServeService(Modem& modem, const Waits& waits);

    // The call ends either way: the service is waited for and counted.
    void Finish() {
        m_toService.clear();
        // The exit code 2 means the service refused its options or mailbox, as the usage text
        // says. The flag set here makes Play stop with exit code 2 on its next pass.
        const int code = m_service.End();
        ++m_callsDone;
        if (code == 2) {
            m_serviceRefused = true;
        }
    }

    ModemLine& m_line;
    ModemService& m_service;
    std::string m_toTerminal;
    std::string m_toService;
    // Whether the line was up at the last Watch. Play compares it with the new Watch result to
    // notice the terminal letting go.
    bool m_terminalUp = true;
    uint32_t m_callsDone = 0;
    bool m_serviceRefused = false;
};

// Builds the poll list afresh each pass. When the line is down, the terminal descriptors are -1,
// and add skips any descriptor below 0 or with no events. Each direction is throttled by the queue
// it fills. For example, once m_toService holds 65536 bytes, the terminal loses POLLIN until the
// service drains that queue, and the service loses POLLIN while m_toTerminal is that full. When
// one descriptor both reads and writes, such as a socket, it gets a single entry with both events,
// and terminalWrite points at that same entry.
ModemHost::Waits ModemHost::WaitsFor(int stopRead, bool up) const {
    Waits waits;
    waits.fds = {{stopRead, POLLIN, 0}};
    waits.readFd = up ? m_line.ReadFd() : -1;
    waits.writeFd = up ? m_line.WriteFd() : -1;
    waits.serviceFd = m_service.Fd();
    const auto add = [&waits](int fd, short events) {
        if (fd < 0 || events == 0) {
            return -1;
        }
        waits.fds.push_back({fd, events, 0});
        return static_cast<int>(waits.fds.size()) - 1;
    };
    waits.terminalRead = m_toService.size() < QueueLimit;
    const short terminalEvents = waits.terminalRead ? POLLIN : 0;
    const short terminalOut = !m_toTerminal.empty() ? POLLOUT : 0;
    waits.terminalIn = waits.readFd == waits.writeFd
                           ? add(waits.readFd, terminalEvents | terminalOut)
                           : add(waits.readFd, terminalEvents);
    waits.terminalWrite =
        waits.readFd == waits.writeFd ? waits.terminalIn : add(waits.writeFd, terminalOut);
    waits.service =
        add(waits.serviceFd, static_cast<short>((m_toTerminal.size() < QueueLimit ? POLLIN : 0) |
                                                (!m_toService.empty() ? POLLOUT : 0)));
    // A line without a listener gives -1 here, which add skips.
    waits.listener = add(m_line.ListenFd(), POLLIN);
    return waits;
}

// For example, on a pseudo-terminal with a deadline 5 ms away this gives 5. A deadline already
// past gives 0, so the pass runs Tick at once. With no deadline and no watching it gives -1, and
// poll blocks until a descriptor or the stop pipe wakes it.
int ModemHost::WaitMs(const Modem& modem) const {
    int timeout = m_line.NeedsWatching() ? WatchMs : -1;
    if (const std::optional<uint64_t> deadline = modem.NextDeadline()) {
        const uint64_t now = NowMs();
        const int until = *deadline > now ? static_cast<int>(*deadline - now) : 0;
        timeout = timeout < 0 ? until : std::min(timeout, until);
    }
    return timeout;
}

// POLLHUP and POLLERR also lead to a read, so that a hang-up shows up as end of input or an error
// rather than being polled again and again. EAGAIN and EINTR are left for the next pass.
void ModemHost::ReadTerminal(Modem& modem, const Waits& waits, uint64_t nowMs) {
    if (waits.terminalIn < 0 || !waits.terminalRead ||
        (waits.Events(waits.terminalIn) & (POLLIN | POLLHUP | POLLERR)) == 0) {
        return;
    }
    char buffer[4096];
    const ssize_t got = ::read(waits.readFd, buffer, sizeof buffer);
    if (got > 0) {
        modem.FromTerminal(std::string_view(buffer, static_cast<size_t>(got)), nowMs);
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        // A pseudo-terminal shows its holders gone in Watch; other lines end here.
        if (!m_line.NeedsWatching()) {
            m_line.LetGo();
        }
    }
}

void ModemHost::WriteTerminal(const Waits& waits) {
    if (waits.terminalWrite >= 0 && !m_toTerminal.empty() &&
        (waits.Events(waits.terminalWrite) & (POLLOUT | POLLERR)) != 0) {
        // If the terminal can never take more, its queue is dropped instead of being polled for
        // POLLOUT forever. POLLERR is in the mask above so that this failing write happens.
        if (!WriteSome(waits.writeFd, m_toTerminal)) {
            m_toTerminal.clear();
        }
    }
}

void ModemHost::ServeService(Modem& modem, const Waits& waits) {
    // After Finish the service no longer runs, but its descriptor may still be in this pass's
    // list, so this check skips it.
    if (waits.service < 0 || !m_service.Running()) {
        return;
    }
    const short events = waits.Events(waits.service);
    if ((events & POLLOUT) != 0 && !m_toService.empty()) {
        // A write failure to the service is not acted on here. The service's end of input or read
        // error below is what ends the call.
        WriteSome(waits.serviceFd, m_toService);
    }
    if ((events & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char buffer[4096];
        const ssize_t got = ::read(waits.serviceFd, buffer, sizeof buffer);
        if (got > 0) {
            modem.FromService(std::string_view(buffer, static_cast<size_t>(got)));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            // End of output from the service is its hang-up. The call is ended and counted first,
            // then CarrierLost lets the modem report that the carrier is gone.
            Finish();
            modem.CarrierLost();
        }
    }
}

// Each pass does three things. First it watches the line, and on an up-to-down change it drops
// DTR, clears the terminal queue and discards stale input. Next it checks the exit conditions.
// Last it polls and handles the descriptors. For example, with --calls 2, the second Finish makes
// m_callsDone 2 and the next pass returns 0. Tick runs on every pass with a fresh time, so dial
// and guard-time deadlines fire even when no bytes arrived.
int ModemHost::Play(Modem& modem, uint32_t calls, int stopRead) {
    for (;;) {
        const bool up = m_line.Watch();
        if (m_terminalUp && !up) {
            modem.DtrDropped();
            m_toTerminal.clear();
            m_line.DiscardStale();
        }
        m_terminalUp = up;
        if (m_serviceRefused) {
            std::fprintf(
                stderr, "corvid-sim modem: the service of --then refused its options or mailbox\n");
            return 2;
        }
        if (m_line.Over() || (calls != 0 && m_callsDone >= calls)) {
            return 0;
        }
        Waits waits = WaitsFor(stopRead, up);
        const int timeout = WaitMs(modem);
        // EINTR leaves every revents at zero, so the pass goes on to Tick. A stop signal's byte is
        // then seen by the next poll.
        if (::poll(waits.fds.data(), waits.fds.size(), timeout) < 0 && errno != EINTR) {
            return 1;
        }
        // Any event at all on the stop pipe ends play with code 0.
        if (waits.fds[0].revents != 0) {
            return 0;
        }
        ReadTerminal(modem, waits, NowMs());
        WriteTerminal(waits);
        ServeService(modem, waits);
        if (waits.listener >= 0 && (waits.Events(waits.listener) & POLLIN) != 0) {
            m_line.TakeCaller();
        }
        modem.Tick(NowMs());
    }
}

// Reads the options; the exit code when done already (--help, a usage error).
std::optional<int> ReadOptions(int argc, char** argv, Options& options) {
    SimArguments args(argc, argv);
    std::string value;
    while (args.Next()) {
        if (args.Is("--help") || args.Is("-h")) {
            std::fputs(UsageText, stdout);
            return 0;
        } else if (args.Is("--trace")) {
            options.trace = true;
        } else if (args.Is("--no-dial-tone")) {
            options.plan.noDialTone = true;
        } else if (args.Value("--then", options.then) || args.Value("--line", options.line)) {
            // taken as they stand
        } else if (args.Value("--busy", value) || args.Value("--no-answer", value) ||
                   args.Value("--no-carrier", value)) {
            // The number is reduced by DialledNumber before it is stored. A value that reduces to
            // nothing is rejected, so it cannot land in a set as an empty entry.
            const std::string number = DialledNumber(value);
            if (number.empty()) {
                return UsageError(args.Option() + " takes a number to dial");
            }
            (args.Is("--busy")        ? options.plan.busy
             : args.Is("--no-answer") ? options.plan.noAnswer
                                      : options.plan.noCarrier)
                .insert(number);
        } else if (args.Value("--busy-first", value)) {
            if (!ParseSimNumber(value, 0, 1000000, options.plan.busyFirst)) {
                return UsageError("bad --busy-first");
            }
        } else if (args.Value("--connect-rate", value)) {
            if (!ParseSimNumber(value, 300, 1000000, options.plan.connectRate)) {
                return UsageError("--connect-rate takes 300 to 1000000");
            }
        } else if (args.Value("--dial-time", value)) {
            if (!ParseSimNumber(value, 0, 3600000, options.plan.dialTimeMs)) {
                return UsageError("bad --dial-time");
            }
        } else if (args.Value("--calls", value)) {
            if (!ParseSimNumber(value, 1, 1000000, options.calls)) {
                return UsageError("bad --calls");
            }
        } else {
            return UsageError("unknown or incomplete option " + args.Option());
        }
    }
    if (options.then.empty()) {
        return UsageError("--then names the service after CONNECT");
    }
    return std::nullopt;
}

} // namespace

// The service words are checked and the line is opened before the signal handlers go in, so option
// and line errors return 2 without any pipe. The pseudo-terminal path is flushed at once so that a
// program reading standard output learns the device before any call.
int RunModemSimulator(int argc, char** argv) {
    Options options;
    if (const std::optional<int> done = ReadOptions(argc, argv, options)) {
        return *done;
    }
    std::vector<std::string> words;
    if (!SplitServiceWords(options.then, words)) {
        return UsageError("--then has an unclosed quote");
    }
    ModemService service(words);
    std::string error;
    if (!service.Check(error)) {
        return UsageError(error);
    }
    ModemLine line;
    if (!line.Open(options.line, error)) {
        return UsageError(error);
    }
    if (!line.DevicePath().empty()) {
        std::printf("%s\n", line.DevicePath().c_str());
        std::fflush(stdout);
    }

    int stop[2];
    // O_NONBLOCK keeps the signal handler from ever blocking on a full pipe. O_CLOEXEC keeps both
    // ends from being passed on across exec.
    if (::pipe2(stop, O_CLOEXEC | O_NONBLOCK) != 0) {
        return 1;
    }
    g_stopWrite = stop[1];
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // With SIGPIPE ignored, a write to a closed terminal or service fails with EPIPE instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    ModemHost host(line, service);
    Modem modem(options.plan, host);
    if (options.trace) {
        EnableTrace(TraceChannel::Modem);
    }
    // modem.trace stays empty when the channel is off, so the modem has nothing to call.
    if (TraceOn(TraceChannel::Modem)) {
        modem.trace = [](const std::string& text) { TraceLine(TraceChannel::Modem, text); };
    }
    const int code = host.Play(modem, options.calls, stop[0]);
    // A call that is still up when Play returns, for example after SIGTERM, is ended here.
    if (service.Running()) {
        service.End();
    }
    g_stopWrite = -1;
    ::close(stop[0]);
    ::close(stop[1]);
    return code;
}
