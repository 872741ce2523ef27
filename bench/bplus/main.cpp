// bench-bplus: B Plus through a paced line, against ZMODEM through the same line.
//
// For each line rate and one-way latency, 256 KB of random bytes and 256 KB of text go from
// the simulator's host side to corvid-bplus (B Plus, 1024-byte blocks, CRC, window 2), and
// from sz to rz when those are installed. Efficiency is data bytes / (seconds * bps / 10):
// the share of the line's character rate that carried file data.
//
// With --ber the line flips data bits at those rates, one run per seed (1 to --seeds, default 5);
// a seed gives both protocols the same error positions in each direction's byte stream. A
// summary then gives each protocol's median efficiency per rate.
//
//   bench-bplus [--rates 9600,57600] [--latencies 0,100] [--size BYTES] [--jobs N] [--serial]
//               [--bin DIR] [--only bplus|zmodem] [--data random|text|both]
//               [--ber 1e-5,1e-4] [--seeds N] [--window N] [--limit SECONDS] [--trace]
//               [--unpaced] [--upload] [--marginal]
//
// --upload moves the B Plus files the other way, from corvid-bplus to the host that asks for
// them (ZMODEM runs are the same either way).
// --unpaced takes corvid-bplus's line off its machine's pacing (CORVID_LINE_PACING=off), as
// on a serial device: the relay alone keeps the line's time, as it does for sz and rz.
// --marginal runs each clean scenario a second time with twice the data and reports the
// efficiency of the added half alone: start-up, handshakes and the closing exchange cancel out,
// leaving what the protocol sustains once data flows. B Plus rows also show the limit its send
// window sets on that line (the packets and acknowledgements as measured on the line, each
// window's first packet held until the acknowledgement of the packet a window before returns).
// --jobs N runs at most N transfers at once (default: all; --serial is --jobs 1). The relays
// and the programs at 57600 bps use a few percent of a core each: many at once on a small
// machine delay one another and the figures drift.
// --trace keeps each run's folder (named on standard error) with both B Plus programs' traces
// in sender.err and receiver.err and every byte's times on the line in line.log, for finding
// where a run's time goes.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bplus/PacedRelay.h"
#include "tests/support/FileBytes.h"

namespace fs = std::filesystem;

namespace {

struct Scenario {
    std::string protocol; // "B Plus" or "ZMODEM"
    uint32_t bps;
    uint32_t latencyMs;
    std::string dataKind; // "random" or "text"
    double ber = 0;
    uint32_t seed = 0;
};

// Options that are the same for every run.
struct Setup {
    std::string hostWindow = "1"; // the simulator host's send window
    size_t limitSecs = 600;       // a run still going then is ended and counted as failed
    bool trace = false;           // trace both B Plus programs and keep the run folders
    bool unpaced = false;         // corvid-bplus leaves the timing to the relay
    bool upload = false;          // B Plus files go from corvid-bplus to the host
    bool marginal = false;        // clean runs again with twice the data
};

struct Outcome {
    bool ok = false;
    double seconds = 0;
    std::string note;
    uint64_t lineBytes = 0; // both directions, resends and acknowledgements included
    uint64_t senderBytes = 0; // from the sending program's side
    uint64_t flips = 0;
    double terminalCpu = 0; // processor seconds of the terminal's program (corvid-bplus or rz)
};

std::string RandomData(size_t size) {
    std::mt19937 random(2024);
    std::string s(size, '\0');
    for (auto& c : s) {
        c = static_cast<char>(random() & 0xFF);
    }
    return s;
}

// Plain English-like text with CR LF line ends.
std::string TextData(size_t size) {
    static const char* const words[] = {"the",  "mail",  "service", "message", "folder", "received",
                                        "sent", "line",  "modem",   "session", "reply",  "subject",
                                        "from", "to",    "and",     "of",      "a",      "with",
                                        "file", "today", "please",  "thanks",  "about",  "meeting"};
    std::mt19937 random(7);
    std::string s;
    size_t column = 0;
    while (s.size() < size) {
        const std::string word = words[random() % (sizeof words / sizeof *words)];
        if (column + word.size() > 70) {
            s += "\r\n";
            column = 0;
        } else if (column > 0) {
            s += ' ';
            ++column;
        }
        s += word;
        column += word.size();
    }
    s.resize(size);
    return s;
}

pid_t Spawn(const std::vector<std::string>& args, int lineFd, bool lineIsStdio, const fs::path& cwd,
            const fs::path& errFile, const std::vector<int>& closeFds) {
    const pid_t pid = ::fork();
    if (pid != 0) {
        return pid;
    }
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
        ::_exit(126);
    }
    if (lineIsStdio) {
        ::dup2(lineFd, 0);
        ::dup2(lineFd, 1);
    }
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    for (int fd : closeFds) {
        ::close(fd);
    }
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// Waits for pid; with cpuSeconds, also says how much processor time it used, all its threads.
int Reap(pid_t pid, std::chrono::steady_clock::time_point deadline, double* cpuSeconds = nullptr) {
    int status = 0;
    rusage usage{};
    bool killed = false;
    while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            killed = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (cpuSeconds != nullptr) {
        const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
        *cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    return !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Outcome RunOne(const Scenario& s, const Setup& setup, const std::string& data,
               const fs::path& work, const fs::path& bin) {
    fs::remove_all(work);
    fs::create_directories(work / "send");
    fs::create_directories(work / "receive");
    WriteFile(work / "send" / "DATA.BIN", data);
    int senderPair[2];
    int receiverPair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, senderPair) != 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, receiverPair) != 0) {
        return {false, 0, "socketpair failed"};
    }
    // The sender's end and the receiver's end are handed to the programs without CLOEXEC.
    ::fcntl(senderPair[0], F_SETFD, 0);
    ::fcntl(receiverPair[0], F_SETFD, 0);
    // A serial port holds a few bytes, not a socket's hundreds of kilobytes: a large buffer
    // ahead of the relay would make every resend of a streaming protocol wait for it to drain.
    for (int fd : {senderPair[0], receiverPair[0]}) {
        const int bytes = 2048;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    }
    PacedRelay relay(senderPair[1], receiverPair[1], s.bps, s.latencyMs);
    relay.SetBitErrors(s.ber, s.seed);
    if (setup.trace) {
        relay.SetByteLog((work / "line.log").string());
    }
    relay.Start();

    std::vector<std::string> senderArgs;
    std::vector<std::string> receiverArgs;
    bool stdio = false;
    if (s.protocol == "B Plus") {
        senderArgs = {(bin / "corvid-sim").string(),
                      "bhost",
                      "--line",
                      "fd:" + std::to_string(senderPair[0]),
                      "--block",
                      "8",
                      "--check",
                      "1",
                      "--window",
                      setup.hostWindow};
        if (setup.upload) {
            // The host asks for the file; corvid-bplus offers it and its exit ends the run.
            senderArgs.insert(senderArgs.end(),
                              {"--into", (work / "receive").string(), "--receive", "DATA.BIN"});
        } else {
            senderArgs.push_back("--send");
            senderArgs.push_back((work / "send" / "DATA.BIN").string() + "=DATA.BIN");
        }
        if (setup.trace) {
            senderArgs.push_back("--trace");
        }
        receiverArgs = {(bin / "corvid-bplus").string(),
                        "--line",
                        "fd:" + std::to_string(receiverPair[0]),
                        "--into",
                        (work / "receive").string(),
                        "--count",
                        "1",
                        "--idle",
                        "60",
                        // The port runs at the line's rate, as a session's port does.
                        "--speed",
                        std::to_string(s.bps),
                        "--quiet"};
        if (setup.upload) {
            receiverArgs.push_back((work / "send" / "DATA.BIN").string());
        }
    } else {
        stdio = true;
        senderArgs = {"sz", "-q", "-b", (work / "send" / "DATA.BIN").string()};
        receiverArgs = {"rz", "-q", "-b", "-y"};
    }
    const auto start = std::chrono::steady_clock::now();
    const auto deadline =
        start + std::chrono::seconds(std::min<size_t>(setup.limitSecs, 30 + 20 * data.size() * 10 / s.bps));
    const pid_t sender = Spawn(senderArgs, senderPair[0], stdio, work / "send", work / "sender.err",
                               {senderPair[1], receiverPair[0], receiverPair[1]});
    const pid_t receiver =
        Spawn(receiverArgs, receiverPair[0], stdio, work / "receive", work / "receiver.err",
              {senderPair[0], senderPair[1], receiverPair[1]});
    ::close(senderPair[0]);
    ::close(receiverPair[0]);
    double terminalCpu = 0;
    const int receiverStatus = Reap(receiver, deadline, &terminalCpu);
    const auto end = std::chrono::steady_clock::now();
    const int senderStatus = Reap(sender, deadline + std::chrono::seconds(10));
    relay.Stop();
    ::close(senderPair[1]);
    ::close(receiverPair[1]);

    Outcome outcome;
    outcome.lineBytes = relay.BytesLeftToRight() + relay.BytesRightToLeft();
    outcome.senderBytes = relay.BytesLeftToRight();
    outcome.flips = relay.BitsFlipped();
    outcome.terminalCpu = terminalCpu;
    outcome.seconds = std::chrono::duration<double>(end - start).count();
    const std::string received = ReadFile(work / "receive" / "DATA.BIN");
    outcome.ok = receiverStatus == 0 && received == data;
    if (!outcome.ok) {
        outcome.note = "receiver " + std::to_string(receiverStatus) + ", sender " +
                       std::to_string(senderStatus) + ", " + std::to_string(received.size()) +
                       " bytes received";
    }
    return outcome;
}

std::vector<double> ParseRates(const std::string& text) {
    std::vector<double> values;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        values.push_back(std::strtod(item.c_str(), nullptr));
    }
    return values;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<uint32_t> ParseList(const std::string& text) {
    std::vector<uint32_t> values;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        values.push_back(static_cast<uint32_t>(std::strtoul(item.c_str(), nullptr, 10)));
    }
    return values;
}

// Efficiency of the second half of a run with twice the data: what the doubled run took beyond
// the single one, so the fixed costs of both cancel.
double MarginalEfficiency(const Outcome& single, const Outcome& twice, size_t size, uint32_t bps) {
    const double extra = twice.seconds - single.seconds;
    return single.ok && twice.ok && extra > 0 ? size / (extra * bps / 10.0) : 0.0;
}

// The highest efficiency a send window of `outstanding` packets allows once data flows: the
// packet and acknowledgement sizes are those the line carried for the added half, and a
// window's next packet cannot leave before the acknowledgement of the packet `outstanding`
// places back has crossed the line both ways.
double WindowLimit(const Outcome& single, const Outcome& twice, size_t size, uint32_t bps,
                   uint32_t latencyMs, uint32_t outstanding) {
    const double packets = static_cast<double>(size) / 1024;
    const double packetChars = (twice.senderBytes - single.senderBytes) / packets;
    const double ackChars = ((twice.lineBytes - twice.senderBytes) -
                             (single.lineBytes - single.senderBytes)) / packets;
    const double charsPerSecond = bps / 10.0;
    const double cycle = std::max(outstanding * packetChars / charsPerSecond,
                                  (packetChars + ackChars) / charsPerSecond + 2 * latencyMs / 1000.0);
    return outstanding * 1024 / (cycle * charsPerSecond);
}

bool HaveZmodem() {
    return std::system("command -v sz >/dev/null 2>&1 && command -v rz >/dev/null 2>&1") == 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<uint32_t> rates = {9600, 57600};
    std::vector<uint32_t> latencies = {0, 100};
    size_t size = 256 * 1024;
    size_t jobs = 0; // 0: every run at once
    std::string only;
    std::vector<double> bers = {0};
    uint32_t seeds = 5;
    std::vector<std::string> kinds = {"random", "text"};
    Setup setup;
    // Absolute: each program starts in its run's folder.
    fs::path bin = fs::absolute(fs::path(argv[0])).parent_path();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (arg == "--rates") {
            rates = ParseList(next());
        } else if (arg == "--latencies") {
            latencies = ParseList(next());
        } else if (arg == "--size") {
            size = std::strtoul(next().c_str(), nullptr, 10);
        } else if (arg == "--serial") {
            jobs = 1;
        } else if (arg == "--jobs") {
            jobs = std::strtoul(next().c_str(), nullptr, 10);
        } else if (arg == "--bin") {
            bin = fs::absolute(next());
        } else if (arg == "--only") {
            only = next();
        } else if (arg == "--ber") {
            bers = ParseRates(next());
        } else if (arg == "--seeds") {
            seeds = static_cast<uint32_t>(std::strtoul(next().c_str(), nullptr, 10));
        } else if (arg == "--limit") {
            setup.limitSecs = std::strtoul(next().c_str(), nullptr, 10);
        } else if (arg == "--window") {
            setup.hostWindow = next();
        } else if (arg == "--marginal") {
            setup.marginal = true;
        } else if (arg == "--upload") {
            setup.upload = true;
        } else if (arg == "--unpaced") {
            // corvid-bplus hands bytes over as fast as they come, as with a serial device: the
            // relay is the line and keeps its time.
            setup.unpaced = true;
            ::setenv("CORVID_LINE_PACING", "off", 1);
        } else if (arg == "--trace") {
            setup.trace = true;
            ::setenv("CORVID_TRACE", "bproto", 1);
        } else if (arg == "--data") {
            const std::string kind = next();
            kinds = kind == "both" ? std::vector<std::string>{"random", "text"}
                                   : std::vector<std::string>{kind};
        } else {
            std::fprintf(stderr, "bench-bplus: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    const bool zmodem = HaveZmodem();
    if (!zmodem) {
        std::fprintf(stderr, "bench-bplus: sz/rz not installed (scripts/bench-bplus installs "
                             "lrzsz); ZMODEM rows skipped\n");
    }
    const std::string randomData = RandomData(size);
    const std::string textData = TextData(size);
    const std::string randomTwice = setup.marginal ? RandomData(2 * size) : std::string();
    const std::string textTwice = setup.marginal ? TextData(2 * size) : std::string();

    std::vector<Scenario> scenarios;
    for (const char* protocol : {"B Plus", "ZMODEM"}) {
        if ((std::string(protocol) == "ZMODEM" && (!zmodem || only == "bplus")) ||
            (std::string(protocol) == "B Plus" && only == "zmodem")) {
            continue;
        }
        for (uint32_t bps : rates) {
            for (uint32_t latency : latencies) {
                for (const std::string& kind : kinds) {
                    for (double ber : bers) {
                        const uint32_t runs = ber > 0 ? std::max<uint32_t>(seeds, 1) : 1;
                        for (uint32_t seed = 1; seed <= runs; ++seed) {
                            scenarios.push_back({protocol, bps, latency, kind, ber, ber > 0 ? seed : 0});
                        }
                    }
                }
            }
        }
    }
    const fs::path base = fs::temp_directory_path() / ("bench-bplus-" + std::to_string(::getpid()));
    // Run i is scenario i with its data; with --marginal, run scenarios.size() + i is the same
    // scenario with twice the data (clean lines only).
    struct Run {
        size_t scenario;
        const std::string* data;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < scenarios.size(); ++i) {
        runs.push_back({i, scenarios[i].dataKind == "random" ? &randomData : &textData});
    }
    std::vector<size_t> twiceRun(scenarios.size(), 0);
    for (size_t i = 0; setup.marginal && i < scenarios.size(); ++i) {
        if (scenarios[i].ber == 0) {
            twiceRun[i] = runs.size();
            runs.push_back({i, scenarios[i].dataKind == "random" ? &randomTwice : &textTwice});
        }
    }
    std::vector<Outcome> results(runs.size());
    // The runs wait on the paced line almost all the time, so they can share the machine.
    std::atomic<size_t> nextRun{0};
    const auto worker = [&] {
        for (size_t r = nextRun++; r < runs.size(); r = nextRun++) {
            results[r] = RunOne(scenarios[runs[r].scenario], setup, *runs[r].data,
                                base / std::to_string(r), bin);
        }
    };
    std::vector<std::thread> workers;
    for (size_t j = 0; j < (jobs == 0 ? runs.size() : std::min(jobs, runs.size())); ++j) {
        workers.emplace_back(worker);
    }
    for (std::thread& t : workers) {
        t.join();
    }
    const std::vector<Outcome> outcomes(results.begin(), results.begin() + scenarios.size());
    if (setup.unpaced) {
        std::printf("corvid-bplus unpaced (CORVID_LINE_PACING=off)\n");
    }
    // cpu: the share of a core the terminal's program used (corvid-bplus, all its threads; rz).
    std::printf("%-7s %6s %8s %-7s %7s %4s %9s %9s %10s %10s %6s %6s  %s\n", "proto", "bps",
                "latency", "data", "ber", "seed", "bytes", "seconds", "efficiency", "line bytes",
                "flips", "cpu", "");
    const auto efficiencyOf = [&](size_t i) {
        const Outcome& o = outcomes[i];
        return o.ok ? size / (o.seconds * scenarios[i].bps / 10.0) : 0.0;
    };
    for (size_t i = 0; i < scenarios.size(); ++i) {
        const Scenario& s = scenarios[i];
        const Outcome& o = outcomes[i];
        std::printf("%-7s %6u %6u ms %-7s %7.0e %4u %9zu %9.2f %9.1f%% %10llu %6llu %5.2f%%  %s\n",
                    s.protocol.c_str(), s.bps, s.latencyMs, s.dataKind.c_str(), s.ber, s.seed, size,
                    o.seconds, 100.0 * efficiencyOf(i), static_cast<unsigned long long>(o.lineBytes),
                    static_cast<unsigned long long>(o.flips),
                    o.seconds > 0 ? 100.0 * o.terminalCpu / o.seconds : 0.0,
                    o.ok ? "" : ("FAILED: " + o.note).c_str());
    }
    // Once data flows: the added half of each doubled run, and B Plus's window limit.
    for (size_t i = 0; setup.marginal && i < scenarios.size(); ++i) {
        const Scenario& s = scenarios[i];
        if (s.ber != 0) {
            continue;
        }
        const Outcome& twice = results[twiceRun[i]];
        std::printf("marginal %-7s %6u bps %4u ms %-7s: %5.1f%% once data flows", s.protocol.c_str(),
                    s.bps, s.latencyMs, s.dataKind.c_str(),
                    100.0 * MarginalEfficiency(outcomes[i], twice, size, s.bps));
        if (s.protocol == "B Plus" && !setup.upload && outcomes[i].ok && twice.ok) {
            // The simulated host lets its window (at most 2) plus one packets be outstanding.
            const uint32_t outstanding =
                std::min<uint32_t>(static_cast<uint32_t>(std::stoul(setup.hostWindow)), 2) + 1;
            std::printf(", %.1f%% window limit",
                        100.0 * WindowLimit(outcomes[i], twice, size, s.bps, s.latencyMs, outstanding));
        }
        std::printf("%s\n", twice.ok ? "" : " (FAILED with twice the data)");
    }
    // Noisy runs: the median over the seeds of each protocol, rate and data (a failed run
    // counts as 0 %).
    for (size_t i = 0; i < scenarios.size(); ++i) {
        const Scenario& s = scenarios[i];
        if (s.seed != 1) {
            continue;
        }
        std::vector<double> values;
        for (size_t j = i; j < scenarios.size() && scenarios[j].ber == s.ber &&
                           scenarios[j].protocol == s.protocol && scenarios[j].bps == s.bps &&
                           scenarios[j].latencyMs == s.latencyMs &&
                           scenarios[j].dataKind == s.dataKind;
             ++j) {
            values.push_back(efficiencyOf(j));
        }
        std::printf("median  %-7s %6u bps %4u ms %-7s ber %.0e over %zu seeds: %5.1f%% (%.1f-%.1f)\n",
                    s.protocol.c_str(), s.bps, s.latencyMs, s.dataKind.c_str(), s.ber,
                    values.size(), 100.0 * Median(values),
                    100.0 * *std::min_element(values.begin(), values.end()),
                    100.0 * *std::max_element(values.begin(), values.end()));
    }
    if (setup.trace) {
        std::fprintf(stderr, "bench-bplus: runs kept in %s\n", base.c_str());
    } else {
        fs::remove_all(base);
    }
    return 0;
}
