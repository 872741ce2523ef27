// What keeping a stream line to its rate costs, side by side in one run: a port on a socket line
// with the machine thread running, paced by the machine (the far end writes everything at once)
// against unpaced (the far end itself trickles at the line's rate, as a real line would bring
// it). Prints processor time during a silent wait and while receiving, the rate reached against
// the programmed one, and how soon a byte after a quiet spell reaches the program. Asserts
// nothing.
//   bench-pacing [seconds-per-row=5] [silent-seconds=20]
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/CommPort.h"
#include "comm/Timers.h"
#include "comm/UartPort.h"
#include "platform/Activity.h"
#include "platform/Line.h"
#include "platform/Machine.h"
#include "platform/Wiring.h"

namespace {

constexpr uint16_t Com1 = 0x3F8;
constexpr uint16_t RingSize = 4096;

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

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
void FarEnd(int fd, size_t total, uint32_t bitsPerSecond, LinePacing pacing,
            std::atomic<double>& cpu) {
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
    cpu = CpuSeconds(RUSAGE_THREAD);
}

void Receive(uint32_t bitsPerSecond, LinePacing pacing, double seconds) {
    Rig rig(bitsPerSecond, pacing);
    if (!rig.port) {
        std::printf("open failed: %u\n", CommStatus);
        return;
    }
    const size_t total = static_cast<size_t>(seconds * bitsPerSecond / 10);
    std::atomic<double> farCpu{0};
    const double cpuStart = CpuSeconds(RUSAGE_SELF);
    const double start = Now();
    std::thread far(FarEnd, rig.far, total, bitsPerSecond, pacing, std::ref(farCpu));
    std::vector<uint8_t> in(RingSize);
    size_t received = 0;
    while (received < total && Now() - start < seconds * 3 + 5) {
        const uint16_t waiting = rig.port->InputCount();
        if (waiting == 0) {
            WaitForActivity();
            continue;
        }
        uint16_t count = 0;
        rig.port->ReadBlockFast(in.data(), waiting, count, DelimiterSet());
        received += count;
    }
    const double wall = Now() - start;
    far.join();
    const double cpu = CpuSeconds(RUSAGE_SELF) - cpuStart - farCpu.load();
    const double lineTime = static_cast<double>(total) * 10 / bitsPerSecond;
    std::printf("%6u bps, %-26s: %zu of %zu bytes in %.2f s (line time %.2f s, %.3f x), "
                "CPU %.3f s = %.2f %% of a core, overflows %u\n",
                bitsPerSecond, Name(pacing), received, total, wall, lineTime, lineTime / wall, cpu,
                100.0 * cpu / wall, static_cast<unsigned>(rig.port->Record()->overflowCount));
}

void Latency(uint32_t bitsPerSecond, LinePacing pacing) {
    Rig rig(bitsPerSecond, pacing);
    if (!rig.port) {
        return;
    }
    const double character = 10.0 / bitsPerSecond;
    double sum = 0;
    double worst = 0;
    constexpr int Rounds = 20;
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
        worst = std::max(worst, late);
    }
    std::printf("%6u bps, %-26s: a byte after a quiet spell reaches the program %.2f ms after "
                "its character time (worst %.2f ms)\n",
                bitsPerSecond, Name(pacing), 1000 * sum / Rounds, 1000 * worst);
}

void Silent(int seconds) {
    Rig rig(9600, LinePacing::Machine);
    if (!rig.port) {
        return;
    }
    const double cpuStart = CpuSeconds(RUSAGE_SELF);
    const double start = Now();
    uint8_t ch = 0;
    rig.port->ReadCharTimed(ch, static_cast<uint16_t>(SecsToTicks(seconds)));
    const double wall = Now() - start;
    const double cpu = CpuSeconds(RUSAGE_SELF) - cpuStart;
    std::printf("silent ReadCharTimed on a paced socket line: %.1f s, CPU %.3f s = %.2f %% of a "
                "core\n",
                wall, cpu, 100.0 * cpu / wall);
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5;
    const int silent = argc > 2 ? std::atoi(argv[2]) : 20;
    for (uint32_t rate : {9600u, 115200u}) {
        for (LinePacing pacing : {LinePacing::Machine, LinePacing::None}) {
            Receive(rate, pacing, seconds);
        }
    }
    for (uint32_t rate : {9600u, 115200u}) {
        for (LinePacing pacing : {LinePacing::Machine, LinePacing::None}) {
            Latency(rate, pacing);
        }
    }
    if (silent > 0) {
        Silent(silent);
    }
    return 0;
}
