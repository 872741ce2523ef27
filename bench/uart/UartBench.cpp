// Throughput of the UART driver to a socket endpoint and back, as a multiple of the fastest UART
// line rate, and the CPU a silent 60-second ReadCharTimed costs. Prints figures; asserts nothing.
//   bench-uart [megabytes=8] [silent-seconds=60]
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

namespace {

// 115200 bits a second at 10 bits a character gives 11520 bytes a second; the measured rate is
// expressed as a multiple of this.
constexpr double FastestLineBytesPerSecond = 115200.0 / 10.0;
constexpr uint16_t RingSize = 4096;
// At most one receive ring's worth, 4096 bytes, may be sent and not yet read back.
constexpr size_t InFlightWindow = RingSize;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The far end: a Unix socket that sends back everything it receives.
class EchoServer {
  public:
    // The path is kept for the destructor's unlink, and a stale socket file is removed before
    // bind. Fails if socket, bind or listen fails; the listener is still closed by the destructor.
    bool Listen(const std::string& path) {
        m_path = path;
        m_listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        unlink(path.c_str());
        return m_listener >= 0 &&
               bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               listen(m_listener, 1) == 0;
    }
    // Call after a successful Listen. The thread accepts a single connection and echoes it until a
    // read returns end of file or an error. A short write is resumed from where it stopped; a
    // failed write closes the peer and ends the thread.
    void Start() {
        m_thread = std::thread([this] {
            const int peer = accept(m_listener, nullptr, nullptr);
            if (peer < 0) {
                return;
            }
            std::vector<char> buffer(65536);
            for (;;) {
                const ssize_t got = read(peer, buffer.data(), buffer.size());
                if (got <= 0) {
                    break;
                }
                ssize_t done = 0;
                while (done < got) {
                    const ssize_t put =
                        write(peer, buffer.data() + done, static_cast<size_t>(got - done));
                    if (put <= 0) {
                        close(peer);
                        return;
                    }
                    done += put;
                }
            }
            close(peer);
        });
    }
    // Joining waits for the echo thread, which ends only once the port's side of the socket is
    // gone or accept fails.
    ~EchoServer() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_listener >= 0) {
            close(m_listener);
        }
        unlink(m_path.c_str());
    }

  private:
    std::string m_path;
    int m_listener = -1;
    std::thread m_thread;
};

bool Throughput(size_t megabytes) {
    // The process id in the path keeps runs started at the same time from sharing a socket file.
    const std::string path = "/tmp/corvid-bench-uart-" + std::to_string(getpid()) + ".sock";
    EchoServer echo;
    if (!echo.Listen(path)) {
        std::printf("cannot listen on %s\n", path.c_str());
        return false;
    }
    echo.Start();
    std::string error;
    std::unique_ptr<LineEndpoint> endpoint = ConnectUnix(path, error);
    if (!endpoint) {
        std::printf("cannot connect: %s\n", error.c_str());
        return false;
    }
    AttachUart(0x3F8, 4, UartChip::Uart16550A, std::move(endpoint));
    // The driver's own speed is measured, not the line's: the socket runs unpaced.
    SetLinePacing(0x3F8, LinePacing::None);
    StartMachine();
    std::unique_ptr<UartPort> port =
        UartPort::Create(0, 115200, ParityNone, 8, 1, RingSize, RingSize, 0x50 | OptNoReadPrecheck);
    if (!port) {
        std::printf("open failed: %u\n", CommStatus);
        return false;
    }
    SetUartFifo(0x3F8, FifoSetting::Enable, 8);

    // Megabytes of 2^20 bytes: the default 8 gives 8388608 bytes each way.
    const size_t total = megabytes << 20;
    std::vector<uint8_t> out(RingSize);
    std::vector<uint8_t> in(RingSize);
    size_t sent = 0;
    size_t received = 0;
    size_t mismatches = 0;
    const double cpuStart = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    auto lastProgress = start;
    while (received < total) {
        // Five seconds without any byte moving either way counts as a stall: the ring state is
        // printed and the loop ends.
        if (std::chrono::steady_clock::now() - lastProgress > std::chrono::seconds(5)) {
            const PortRecord& r = *port->Record();
            std::printf("stalled: sent %zu, received %zu, output %u, input %u, idle %d, held %u, "
                        "overflows %u\n",
                        sent, received, static_cast<unsigned>(r.outputCount),
                        static_cast<unsigned>(r.inputCount), r.transmitterIdle.load(),
                        static_cast<unsigned>(r.transmitHeld.load()),
                        static_cast<unsigned>(r.overflowCount));
            break;
        }
        bool moved = false;
        // No more in flight than the receive ring holds: with no flow control on a socket, the
        // echo would otherwise overrun it.
        const size_t window = InFlightWindow - std::min(InFlightWindow, sent - received);
        const size_t room = std::min<size_t>(port->OutputRoom(), window);
        if (sent < total && room > 0) {
            const uint16_t chunk = static_cast<uint16_t>(std::min<size_t>(room, total - sent));
            for (uint16_t i = 0; i < chunk; ++i) {
                // Byte n is (n * 7) mod 256, and the reader checks the same formula against its
                // running count. A lost or extra byte shifts every later byte, and most of those
                // then count as mismatches.
                out[i] = static_cast<uint8_t>((sent + i) * 7);
            }
            uint16_t count = 0;
            // The driver may take fewer bytes than offered; only the count it took advances sent.
            port->WriteBlockFast(out.data(), chunk, count);
            sent += count;
            moved = count > 0;
        }
        const uint16_t waiting = port->InputCount();
        if (waiting > 0) {
            uint16_t count = 0;
            port->ReadBlockFast(in.data(), waiting, count, DelimiterSet());
            for (uint16_t i = 0; i < count; ++i) {
                mismatches += in[i] != static_cast<uint8_t>((received + i) * 7);
            }
            received += count;
            moved = moved || count > 0;
        }
        if (moved) {
            lastProgress = std::chrono::steady_clock::now();
        } else {
            // The thread sleeps only on a pass where neither direction moved, so a busy transfer
            // is never slowed by waiting.
            WaitForActivity();
        }
    }
    const double wall = Seconds(std::chrono::steady_clock::now() - start);
    const double cpu = CpuSeconds() - cpuStart;
    const double rate = static_cast<double>(total) / wall;
    std::printf("round trip through UartPort and a Unix socket: %zu MB out and back in %.2f s\n",
                megabytes, wall);
    std::printf("  %.0f bytes/s each way = %.1f x 115200 bps (11520 bytes/s); CPU %.2f s\n", rate,
                rate / FastestLineBytesPerSecond, cpu);
    std::printf("  mismatched bytes %zu, receive ring overflows %u\n", mismatches,
                static_cast<unsigned>(port->Record()->overflowCount));
    // The port closes before the machine stops, and both the machine and the driver are reset so
    // that SilentWait starts from a clean state.
    port.reset();
    StopMachine();
    ResetMachine();
    ResetUartDriver();
    return true;
}

// Nothing is ever fed to the in-memory line, so the timed read runs until its tick count expires.
// The seconds, converted to ticks, are truncated to 16 bits; CommStatus reports how it ended.
void SilentWait(int seconds) {
    MemoryLine line = MakeMemoryLine();
    AttachUart(0x3F8, 4, UartChip::Uart16550A, std::move(line.endpoint));
    StartMachine();
    std::unique_ptr<UartPort> port =
        UartPort::Create(0, 9600, ParityNone, 8, 1, RingSize, RingSize, 0x50);
    if (!port) {
        std::printf("open failed: %u\n", CommStatus);
        return;
    }
    const uint16_t ticks = static_cast<uint16_t>(SecsToTicks(seconds));
    const double cpuStart = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    uint8_t ch = 0;
    port->ReadCharTimed(ch, ticks);
    const double wall = Seconds(std::chrono::steady_clock::now() - start);
    const double cpu = CpuSeconds() - cpuStart;
    std::printf(
        "silent ReadCharTimed(%u ticks): status %u after %.1f s, CPU %.3f s = %.2f %% of one "
        "core\n",
        ticks, CommStatus, wall, cpu, 100.0 * cpu / wall);
    port.reset();
    StopMachine();
    ResetMachine();
    ResetUartDriver();
}

} // namespace

int main(int argc, char** argv) {
    // Line buffering makes each result line appear as soon as it is printed. A count of zero for
    // either argument skips that part.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const size_t megabytes = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 8;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    ResetMachine();
    ResetUartDriver();
    if (megabytes > 0) {
        Throughput(megabytes);
    }
    if (seconds > 0) {
        SilentWait(seconds);
    }
    return 0;
}
