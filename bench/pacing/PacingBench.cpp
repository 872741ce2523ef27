// What keeping a stream line to its rate costs, side by side in one run: a port on a socket line
// with the machine thread running, paced by the machine (the far end writes everything at once)
// against unpaced (the far end itself trickles at the line's rate, as a real line would bring
// it). Prints processor time during a silent wait, while receiving and while sending, thread by
// thread with each thread's wake-ups a second, the rate reached against the programmed one, how
// late bytes reach the program after their character time while receiving or sending, and how
// soon a byte after a quiet spell does. Asserts nothing.
//   bench-pacing [seconds-per-row=5] [silent-seconds=20] [receive|upload|latency|silent|all]
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/CommPort.h"
#include "comm/Timers.h"
#include "comm/UartPort.h"
#include "platform/clock/Activity.h"
#include "platform/line/Line.h"
#include "platform/machine/Machine.h"
#include "platform/machine/Wiring.h"

#include "bench/pacing/ThreadCpu.h"

namespace {

constexpr uint16_t Com1 = 0x3F8;
constexpr uint16_t RingSize = 4096;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A port at COM1 on one end of a socket pair; the bench holds the other end.
struct Rig {
    Rig(uint32_t bitsPerSecond, LinePacing pacing) {
        ResetMachine();
        ResetUartDriver();
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            return;
        }
        far = pair[0];
        std::string error;
        AttachUart(Com1, 4, UartChip::Uart16550A, AdoptFd(pair[1], error));
        SetLinePacing(Com1, pacing);
        StartMachine();
        port = UartPort::Create(0, static_cast<int32_t>(bitsPerSecond), ParityNone, 8, 1, RingSize,
                                RingSize, 0x50);
        if (port) {
            SetUartFifo(Com1, FifoSetting::Enable, 8);
        }
    }
    ~Rig() {
        port.reset();
        StopMachine();
        ResetMachine();
        ResetUartDriver();
        if (far >= 0) {
            close(far);
        }
    }
    int far = -1;
    std::unique_ptr<UartPort> port;
};

const char* Name(LinePacing pacing) {
    return pacing == LinePacing::Machine ? "paced, far end bursts" : "unpaced, far end trickles";
}

// The far end's share: everything at once, or a millisecond's worth at a time.
void FarEnd(int fd, size_t total, uint32_t bitsPerSecond, LinePacing pacing) {
    std::vector<char> bytes(total, 'x');
    size_t sent = 0;
    const double start = Now();
    while (sent < total) {
        size_t allowed = total;
        if (pacing != LinePacing::Machine) {
            allowed = std::min(total, static_cast<size_t>((Now() - start) * bitsPerSecond / 10));
            timespec pause{0, 1000000};
            clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
        }
        if (allowed > sent) {
            ssize_t put = write(fd, bytes.data() + sent, allowed - sent);
            if (put > 0) {
                sent += static_cast<size_t>(put);
            } else if (pacing == LinePacing::Machine) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
}

// Milliseconds at the given shares of a sorted list.
void PrintSpread(const char* what, std::vector<double>& ms) {
    if (ms.empty()) {
        return;
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&ms](double share) {
        return ms[std::min(ms.size() - 1, static_cast<size_t>(share * static_cast<double>(ms.size())))];
    };
    std::printf("        %s: median %.2f ms, 99th percentile %.2f ms, worst %.2f ms\n", what, at(0.5),
                at(0.99), ms.back());
}

void Receive(uint32_t bitsPerSecond, LinePacing pacing, double seconds) {
    Rig rig(bitsPerSecond, pacing);
    if (!rig.port) {
        std::printf("open failed: %u\n", CommStatus);
        return;
    }
    const size_t total = static_cast<size_t>(seconds * bitsPerSecond / 10);
    const double character = 10.0 / bitsPerSecond;
    const ThreadSample before = SampleThreads();
    const double start = Now();
    std::thread far(FarEnd, rig.far, total, bitsPerSecond, pacing);
    std::vector<uint8_t> in(RingSize);
    // When each byte reached the program, less its place on the line's schedule. The schedule's
    // start is where the earliest byte of the last tenth of a second puts it, so each byte is
    // late by its excess over that, and a slip of the line's time counts only briefly.
    std::vector<double> arrivals;
    std::vector<size_t> readEnds; // the bytes each read brought, as an index past the last
    arrivals.reserve(total);
    size_t received = 0;
    while (received < total && Now() - start < seconds * 3 + 5) {
        const uint16_t waiting = rig.port->InputCount();
        if (waiting == 0) {
            WaitForActivity();
            continue;
        }
        uint16_t count = 0;
        rig.port->ReadBlockFast(in.data(), waiting, count, DelimiterSet());
        const double now = Now();
        for (size_t byte = received; byte < received + count; ++byte) {
            arrivals.push_back(now - static_cast<double>(byte) * character);
        }
        received += count;
        readEnds.push_back(received);
    }
    const size_t window = std::max<size_t>(1, static_cast<size_t>(0.1 / character));
    std::vector<double> byteLateMs;
    std::deque<size_t> earliest; // indexes of rising arrivals within the window
    for (size_t index = 0; index < arrivals.size(); ++index) {
        while (!earliest.empty() && arrivals[earliest.back()] >= arrivals[index]) {
            earliest.pop_back();
        }
        earliest.push_back(index);
        if (earliest.front() + window <= index) {
            earliest.pop_front();
        }
        byteLateMs.push_back(1000 * (arrivals[index] - arrivals[earliest.front()]));
    }
    std::vector<double> readLateMs;
    for (size_t end : readEnds) {
        readLateMs.push_back(byteLateMs[end - 1]);
    }
    const double wall = Now() - start;
    far.join(); // the far end has long finished: its thread is gone from the sample below
    const ThreadSample after = SampleThreads();
    const double cpu = SampleCpuSeconds(before, after);
    const double lineTime = static_cast<double>(total) * 10 / bitsPerSecond;
    std::printf("%6u bps, %-26s: %zu of %zu bytes in %.2f s (line time %.2f s, %.3f x), "
                "CPU %.3f s = %.2f %% of a core, overflows %u\n",
                bitsPerSecond, Name(pacing), received, total, wall, lineTime, lineTime / wall, cpu,
                100.0 * cpu / wall, static_cast<unsigned>(rig.port->Record()->overflowCount));
    PrintThreads(before, after, wall);
    PrintSpread("each byte reaches the program after its time on the line", byteLateMs);
    PrintSpread("a read's newest byte reaches the program after its time", readLateMs);
}

// The far end during an upload: reads everything the port sends, as a far end on a real line
// would, noting when the last byte came, and every 50 ms sends a byte the program must notice.
struct FarEndLog {
    std::atomic<double> lastAt{0};
    std::atomic<size_t> got{0};
    std::atomic<double> pingAt{0}; // when the byte now on its way was written; 0 when none is
};

void FarReader(int fd, size_t total, FarEndLog& log) {
    pthread_setname_np(pthread_self(), "far-end"); // told apart from CORVID's in profiles
    std::vector<char> in(4096);
    double nextPing = Now() + 0.05;
    while (log.got.load() < total) {
        if (Now() >= nextPing && log.pingAt.load() == 0) {
            log.pingAt = Now();
            if (write(fd, "p", 1) != 1) {
                return;
            }
            nextPing += 0.05;
        }
        pollfd readable{fd, POLLIN, 0};
        const int waitMs = std::max(1, static_cast<int>(1000 * (nextPing - Now())));
        const int ready = poll(&readable, 1, std::min(waitMs, 1000));
        if (ready < 0 || (ready == 0 && waitMs >= 1000)) {
            return; // the port stopped sending
        }
        if (ready == 0) {
            continue;
        }
        const ssize_t count = read(fd, in.data(), in.size());
        if (count <= 0) {
            return;
        }
        log.got += static_cast<size_t>(count);
        log.lastAt = Now();
    }
}

// The program sends a file's worth through the port driver, refilling its ring whenever it is
// woken; the far end reads as fast as it can, so the line's pacing alone sets the rate.
void Upload(uint32_t bitsPerSecond, LinePacing pacing, double seconds) {
    Rig rig(bitsPerSecond, pacing);
    if (!rig.port) {
        std::printf("open failed: %u\n", CommStatus);
        return;
    }
    const size_t total = static_cast<size_t>(seconds * bitsPerSecond / 10);
    std::vector<uint8_t> file(total);
    for (size_t index = 0; index < total; ++index) {
        file[index] = static_cast<uint8_t>(index * 7);
    }
    FarEndLog log;
    std::thread reader(FarReader, rig.far, total, std::ref(log));
    const double character = 10.0 / bitsPerSecond;
    std::vector<double> pingLateMs;
    // A byte from the far end reaches the program while it sends: how long after its time.
    auto takePing = [&] {
        if (rig.port->InputCount() == 0) {
            return;
        }
        uint8_t ch = 0;
        rig.port->ReadChar(ch);
        pingLateMs.push_back(1000 * (Now() - log.pingAt.load() - character));
        log.pingAt = 0;
    };
    const ThreadSample before = SampleThreads();
    const double start = Now();
    size_t written = 0;
    uint64_t programWakes = 0;
    while (written < total && Now() - start < seconds * 3 + 5) {
        const uint16_t room = rig.port->OutputRoom();
        if (room == 0) {
            WaitForActivity();
            ++programWakes;
            takePing();
            continue;
        }
        const uint16_t length = static_cast<uint16_t>(std::min<size_t>(room, total - written));
        uint16_t count = 0;
        rig.port->WriteBlockFast(file.data() + written, length, count);
        written += count;
    }
    while (log.got.load() < written && Now() - start < seconds * 3 + 5) {
        WaitForActivity();
        takePing();
    }
    const double wall = std::max(log.lastAt.load(), start) - start;
    reader.join(); // the far end is not CORVID: gone from the sample below, it does not count
    const ThreadSample after = SampleThreads();
    const double cpu = SampleCpuSeconds(before, after);
    const double lineTime = static_cast<double>(total) * 10 / bitsPerSecond;
    std::printf("%6u bps, upload, %-18s: %zu of %zu bytes reached the far end in %.2f s "
                "(%.0f bytes a second, the line's limit %u, %.3f x), CPU %.3f s = %.2f %% of a "
                "core, %.0f program waits a second\n",
                bitsPerSecond, pacing == LinePacing::Machine ? "paced" : "unpaced", log.got.load(),
                total, wall, static_cast<double>(log.got.load()) / wall, bitsPerSecond / 10,
                lineTime / wall, cpu, 100.0 * cpu / wall, static_cast<double>(programWakes) / wall);
    PrintThreads(before, after, wall);
    PrintSpread("a byte from the far end meanwhile reaches the program after its time", pingLateMs);
}

void Latency(uint32_t bitsPerSecond, LinePacing pacing) {
    Rig rig(bitsPerSecond, pacing);
    if (!rig.port) {
        return;
    }
    const double character = 10.0 / bitsPerSecond;
    std::vector<double> lateMs;
    double sum = 0;
    constexpr int Rounds = 50;
    for (int round = 0; round < Rounds; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const double start = Now();
        if (write(rig.far, "p", 1) != 1) {
            return;
        }
        while (rig.port->InputCount() == 0 && Now() - start < 1) {
            WaitForActivity();
        }
        uint8_t ch = 0;
        rig.port->ReadChar(ch);
        const double late = Now() - start - (pacing == LinePacing::Machine ? character : 0);
        sum += late;
        lateMs.push_back(1000 * late);
    }
    std::printf("%6u bps, %-26s: a byte after a quiet spell reaches the program %.2f ms after "
                "its character time\n",
                bitsPerSecond, Name(pacing), 1000 * sum / Rounds);
    PrintSpread("after a quiet spell", lateMs);
}

void Silent(int seconds) {
    Rig rig(9600, LinePacing::Machine);
    if (!rig.port) {
        return;
    }
    const ThreadSample before = SampleThreads();
    const double start = Now();
    uint8_t ch = 0;
    rig.port->ReadCharTimed(ch, static_cast<uint16_t>(SecsToTicks(seconds)));
    const double wall = Now() - start;
    const ThreadSample after = SampleThreads();
    const double cpu = SampleCpuSeconds(before, after);
    std::printf("silent ReadCharTimed on a paced socket line: %.1f s, CPU %.3f s = %.2f %% of a "
                "core\n",
                wall, cpu, 100.0 * cpu / wall);
    PrintThreads(before, after, wall);
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5;
    const int silent = argc > 2 ? std::atoi(argv[2]) : 20;
    const std::string only = argc > 3 ? argv[3] : "all";
    auto runs = [&only](const char* part) { return only == "all" || only == part; };
    for (uint32_t rate : {9600u, 115200u}) {
        for (LinePacing pacing : {LinePacing::Machine, LinePacing::None}) {
            if (runs("receive")) {
                Receive(rate, pacing, seconds);
            }
        }
    }
    for (uint32_t rate : {9600u, 115200u}) {
        if (runs("upload")) {
            Upload(rate, LinePacing::Machine, seconds);
        }
    }
    for (uint32_t rate : {9600u, 115200u}) {
        for (LinePacing pacing : {LinePacing::Machine, LinePacing::None}) {
            if (runs("latency")) {
                Latency(rate, pacing);
            }
        }
    }
    if (silent > 0 && runs("silent")) {
        Silent(silent);
    }
    return 0;
}
