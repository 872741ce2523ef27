#include "platform/Machine.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Activity.h"
#include "platform/Bios.h"
#include "platform/Cpu.h"
#include "platform/Io.h"
#include "platform/Pic.h"
#include "platform/Wiring.h"

namespace {

// Bytes moved per endpoint call. In-memory lines keep it small so that little is in flight when
// flow control acts; a host descriptor has a kernel buffer far larger anyway, so its chunks are
// large to move full-speed lines in few passes.
constexpr size_t MemoryLineChunk = 16;
constexpr size_t HostLineChunk = 1024;
// Bytes read from a line ahead of the UART: once the driver lowers RTS these still arrive, so
// they must fit in the room a handshaking driver keeps (4096-byte ring stopped at 3800).
constexpr size_t ReceiveAheadLimit = 256;
// How often modem inputs of a real device are looked at, and the longest idle sleep.
constexpr int ModemPollMs = 10;
constexpr int IdlePollMs = 50;

struct Position {
    SerialPosition serial;
    std::vector<uint8_t> incoming; // read from the endpoint, not yet taken by the UART
    size_t incomingNext = 0;
    std::vector<uint8_t> outgoing; // taken from the UART, not yet accepted by the endpoint
    size_t chunk = MemoryLineChunk;
    std::optional<ModemOutputs> lastOutputs;
    std::optional<LineSettings> lastSettings;
    std::optional<ModemInputs> lastInputs;
    uint64_t lastModemPollMs = 0;
};

struct MachineState {
    std::recursive_mutex setupLock; // attach, start, stop, reset
    std::map<uint16_t, Position> positions;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> stopRequested{false};
    int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::atomic<bool> wakePending{false};
    std::atomic<uint64_t> passes{0};
};

MachineState& State() {
    static MachineState state;
    return state;
}

uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void ConnectNotifiers() {
    SetInterruptRequestNotifier(&WakeMachine);
    SetCpuWakeNotifier(&WakeMachine);
}

// One position's share of a pass; true when anything moved or changed.
enum class Dispatch : uint8_t { Never, WhenFull };

bool ServicePosition(Position& position, uint64_t nowMs, Dispatch dispatch) {
    Uart& uart = *position.serial.uart;
    LineEndpoint& endpoint = *position.serial.endpoint;
    bool activity = false;

    // Modem inputs first, so that a sender learns of a handshake change before more bytes go.
    if (!endpoint.NeedsModemPolling() || nowMs - position.lastModemPollMs >= ModemPollMs ||
        !position.lastInputs) {
        position.lastModemPollMs = nowMs;
        ModemInputs inputs = endpoint.GetModemInputs();
        if (position.lastInputs != inputs) {
            uart.SetModemInputs(inputs);
            position.lastInputs = inputs;
            activity = true;
        }
    }
    LineSettings settings = uart.GetLineSettings();
    if (position.lastSettings != settings) {
        endpoint.ApplySettings(settings);
        position.lastSettings = settings;
    }
    ModemOutputs outputs = uart.GetModemOutputs();
    if (position.lastOutputs != outputs) {
        endpoint.SetModemOutputs(outputs);
        position.lastOutputs = outputs;
    }

    // Line to UART, only as fast as the UART has room: the host line waits, nothing is lost.
    // When the UART fills, its handler runs (as the chip's interrupt would) and delivery goes
    // on, so a burst crosses in one pass rather than one FIFO per pass.
    bool lineQuiet = false;
    for (size_t delivered = 0; delivered < position.chunk * 4; ++delivered) {
        if (!uart.RoomToReceive()) {
            if (dispatch == Dispatch::Never || !DispatchInterrupts() || !uart.RoomToReceive()) {
                break;
            }
        }
        if (position.incomingNext >= position.incoming.size()) {
            // The handler may have lowered RTS during this pass; the line must know before
            // more is read, and no more may be read ahead than the driver leaves room for.
            ModemOutputs now = uart.GetModemOutputs();
            if (position.lastOutputs != now) {
                endpoint.SetModemOutputs(now);
                position.lastOutputs = now;
            }
            size_t want = std::min(position.chunk, ReceiveAheadLimit);
            position.incoming.resize(want);
            size_t got = endpoint.Receive(position.incoming.data(), want);
            position.incoming.resize(got);
            position.incomingNext = 0;
            if (got == 0) {
                lineQuiet = true;
                break;
            }
        }
        uart.ReceiveFromLine(position.incoming[position.incomingNext++]);
        activity = true;
    }
    if (lineQuiet) {
        uart.NoteLineIdle();
    }

    // UART to line.
    for (;;) {
        if (position.outgoing.empty()) {
            position.outgoing.resize(position.chunk);
            size_t taken = uart.TakeTransmitted(position.outgoing.data(), position.chunk);
            position.outgoing.resize(taken);
            if (taken == 0) {
                break;
            }
        }
        size_t sent = endpoint.Send(position.outgoing.data(), position.outgoing.size());
        if (sent == 0) {
            break;
        }
        position.outgoing.erase(position.outgoing.begin(),
                                position.outgoing.begin() + static_cast<std::ptrdiff_t>(sent));
        activity = true;
    }

    return activity;
}

bool Pass() {
    MachineState& state = State();
    bool activity = false;
    uint64_t nowMs = NowMs();
    for (auto& [base, position] : state.positions) {
        activity |= ServicePosition(position, nowMs, Dispatch::WhenFull);
    }
    activity |= DispatchInterrupts();
    state.passes.fetch_add(1, std::memory_order_relaxed);
    if (activity) {
        SignalActivity();
    }
    return activity;
}

void WaitForWork(int timeoutMs) {
    MachineState& state = State();
    std::vector<pollfd> fds{{state.wakeFd, POLLIN, 0}};
    bool modemPolling = false;
    for (auto& [base, position] : state.positions) {
        LineEndpoint& endpoint = *position.serial.endpoint;
        modemPolling |= endpoint.NeedsModemPolling();
        int fd = endpoint.PollFd();
        if (fd < 0) {
            continue;
        }
        short events = 0;
        if (position.incomingNext >= position.incoming.size() &&
            position.serial.uart->RoomToReceive() && endpoint.ReadyToReceive()) {
            events |= POLLIN;
        }
        if (!position.outgoing.empty()) {
            events |= POLLOUT;
        }
        if (events) {
            fds.push_back({fd, events, 0});
        }
    }
    if (modemPolling && timeoutMs > ModemPollMs) {
        timeoutMs = ModemPollMs;
    }
    poll(fds.data(), fds.size(), timeoutMs);
}

void MachineThread() {
    // A far end that goes away must show as a lost carrier, never as a signal.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);

    MachineState& state = State();
    while (!state.stopRequested.load()) {
        uint64_t drained = 0;
        while (read(state.wakeFd, &drained, sizeof drained) > 0) {
        }
        state.wakePending.store(false);
        if (Pass()) {
            continue; // something moved: look again before sleeping
        }
        WaitForWork(IdlePollMs);
    }
}

} // namespace

void WakeMachine() {
    MachineState& state = State();
    if (!state.wakePending.exchange(true)) {
        uint64_t one = 1;
        ssize_t written = write(state.wakeFd, &one, sizeof one);
        (void)written; // a full counter still wakes the thread
    }
}

void RunMachineOnce() {
    MachineState& state = State();
    std::lock_guard guard(state.setupLock);
    ConnectNotifiers();
    Pass();
}

uint64_t MachinePassCount() {
    return State().passes.load();
}

Uart* AttachUart(uint16_t base, int irq, UartChip chip, std::unique_ptr<LineEndpoint> endpoint,
                 UartStartState start) {
    MachineState& state = State();
    std::lock_guard guard(state.setupLock);
    bool wasRunning = MachineRunning();
    StopMachine();
    ConnectNotifiers();
    auto existing = state.positions.find(base);
    if (existing != state.positions.end()) {
        UnmapIoDevice(existing->second.serial.uart.get());
        SetIrqLine(existing->second.serial.uart->Irq(), false);
        state.positions.erase(existing);
    }
    Position& position = state.positions[base];
    position.serial.uart = std::make_unique<Uart>(base, irq, chip);
    position.serial.endpoint = endpoint ? std::move(endpoint) : MakeDeadLine("nothing attached");
    Uart& uart = *position.serial.uart;
    MapIoRange(base, UartReg::Count, &uart);
    if (start == UartStartState::LeftByHost) {
        // As a terminal program leaves a connection it hands over: 9600 bps, 8N1, DTR and RTS on.
        uart.Out(base + UartReg::Lcr, Lcr::DivisorLatch);
        uart.Out(base + UartReg::Dll, static_cast<uint8_t>(UartBaseRate / 9600));
        uart.Out(base + UartReg::Dlm, 0);
        uart.Out(base + UartReg::Lcr, Lcr::Data8);
        uart.Out(base + UartReg::Mcr, Mcr::Dtr | Mcr::Rts);
    }
    position.chunk = position.serial.endpoint->PollFd() >= 0 ? HostLineChunk : MemoryLineChunk;
    uart.SetTransmitLineCapacity(position.chunk);
    uart.SetLineNotifier(&WakeMachine);
    position.serial.endpoint->SetNotifier(&WakeMachine);
    // The endpoint learns the UART's lines and settings, and the UART the endpoint's inputs,
    // before anyone looks.
    ServicePosition(position, NowMs(), Dispatch::Never);
    // The cable was there before the machine was switched on: no modem-status change is pending.
    uart.In(base + UartReg::Msr);
    if (wasRunning) {
        StartMachine();
    }
    return &uart;
}

Uart* UartAt(uint16_t base) {
    MachineState& state = State();
    std::lock_guard guard(state.setupLock);
    auto found = state.positions.find(base);
    return found == state.positions.end() ? nullptr : found->second.serial.uart.get();
}

LineEndpoint* EndpointAt(uint16_t base) {
    MachineState& state = State();
    std::lock_guard guard(state.setupLock);
    auto found = state.positions.find(base);
    return found == state.positions.end() ? nullptr : found->second.serial.endpoint.get();
}

void StartMachine() {
    MachineState& state = State();
    std::lock_guard guard(state.setupLock);
    if (state.running.load()) {
        return;
    }
    ConnectNotifiers();
    state.stopRequested.store(false);
    state.running.store(true);
    state.thread = std::thread(MachineThread);
}

void StopMachine() {
    MachineState& state = State();
    std::lock_guard guard(state.setupLock);
    if (!state.running.load()) {
        return;
    }
    state.stopRequested.store(true);
    uint64_t one = 1;
    ssize_t written = write(state.wakeFd, &one, sizeof one);
    (void)written;
    state.thread.join();
    state.running.store(false);
}

bool MachineRunning() {
    return State().running.load();
}

void ResetMachine() {
    MachineState& state = State();
    std::lock_guard guard(state.setupLock);
    StopMachine();
    ResetCpu();
    for (auto& [base, position] : state.positions) {
        UnmapIoDevice(position.serial.uart.get());
        position.serial.uart->SetLineNotifier(nullptr);
    }
    state.positions.clear();
    ResetIoBus();
    ResetPics();
    ResetBios();
    ConnectNotifiers();
    state.passes.store(0);
}
