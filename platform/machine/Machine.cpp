#include "platform/machine/Machine.h"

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

#include "platform/bios/Bios.h"
#include "platform/clock/Activity.h"
#include "platform/clock/Clock.h"
#include "platform/cpu/Cpu.h"
#include "platform/cpu/Io.h"
#include "platform/cpu/Pic.h"
#include "platform/machine/Wiring.h"
#include "platform/state/StateReset.h"
#include "platform/uart/LinePacer.h"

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
// How often a drain looks whether the far end has taken what the host holds for it.
constexpr int DrainPollMs = 2;
// A paced line in full flow is served in batches this far apart rather than a wake-up per
// character; a byte after a quiet spell is handed over on time.
constexpr uint64_t PacedBatchMicros = 3000;
// A received byte on a paced line ends a burst only after this many character times of silence,
// as the 16550A waits before its character time-out; until then the line counts as in flow.
constexpr uint64_t IdleCharacters = 4;
// Bytes taken off a paced UART at the line's rate while the far end takes none: the most a
// stalled far end holds back before the program finds the transmitter full.
constexpr size_t PacedOutgoingLimit = 4096;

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
    LinePacing pacing = LinePacing::None;
    LinePacer receivePacer;
    LinePacer transmitPacer;
    bool receiveQuiet = true;     // nothing came from the line for the idle time
    bool transmitQuiet = true;    // the UART had nothing for the line at the last look
    // When each pacer last handed bytes over: each direction keeps its own batches, so that a
    // byte sent after a quiet transmit line is not held for the receive side's batch.
    uint64_t lastReceivedMicros = 0;
    uint64_t lastTransmittedMicros = 0;
    uint64_t lastArrivalMicros = 0; // when the line last had bytes for the machine to read

};

bool Paced(const Position& position) {
    return position.pacing == LinePacing::Machine;
}

uint64_t IdleMicros(const Position& position) {
    return (IdleCharacters * position.receivePacer.CharacterNanos() + 999) / 1000;
}

// When a paced line in flow whose far end has nothing more counts as quiet: the idle time after
// its last byte crossed. Bytes that trickle in are read a few at a time, so that byte came in
// the idle time before the read that found it; a far end slower than the line makes the pacer's
// time of it too early, and the read then gives the later bound.
uint64_t ReceiveIdleDueMicros(const Position& position) {
    const uint64_t idle = IdleMicros(position);
    const uint64_t readBound = position.lastArrivalMicros - std::min(position.lastArrivalMicros, idle);
    return std::max(position.receivePacer.LastCrossedMicros(), readBound) + idle;
}

// How far the UART's transmitter may run ahead of a paced line: what crosses between two
// batches and a little, so that a batch never finds it dry.
size_t PacedTransmitAhead(const LineSettings& settings) {
    return static_cast<size_t>(2 * PacedBatchMicros * 1000 / CharacterNanos(settings)) + 2;
}

// Tells the UART and the pacers how the line is paced now.
void ApplyPacing(Position& position) {
    Uart& uart = *position.serial.uart;
    uart.SetWireTaking(Paced(position) ? WireTaking::AtLineRate : WireTaking::AsSent);
    if (!Paced(position)) {
        uart.SetTransmitLineCapacity(position.chunk);
    }
    position.lastSettings.reset(); // the pacers and the wire follow the settings at the next look
    position.receiveQuiet = true;
    position.transmitQuiet = true;
}

struct MachineState {
    std::recursive_mutex setupLock; // attach, start, stop, reset
    std::map<uint16_t, Position> positions;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> stopRequested{false};
    int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::atomic<bool> wakePending{false};
    bool lookAgain = false; // the machine thread's own wake-ups (only it touches this)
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

// Set on the machine thread: a wake-up it asks for itself needs no system call, only another
// pass before it sleeps.
thread_local bool t_onMachineThread = false;

void ConnectNotifiers() {
    SetInterruptRequestNotifier(&WakeMachine);
    SetCpuWakeNotifier(&WakeMachine);
}

enum class Dispatch : uint8_t { Never, WhenFull };

// What a pass did: anything at all (the machine looks again before it sleeps), and anything the
// program can see without an interrupt telling it (the program's wait is woken only for that).
struct Moved {
    bool any = false;
    bool visible = false;
    Moved& operator|=(const Moved& other) {
        any |= other.any;
        visible |= other.visible;
        return *this;
    }
};

// Whether the program hears of this UART event by interrupt, so that the byte itself, sitting in
// the chip, tells it nothing yet.
bool ReportedByInterrupt(Uart& uart, uint8_t ierBit) {
    return (uart.PeekIer() & ierBit) != 0 && (uart.PeekMcr() & Mcr::Out2) != 0;
}

// A paced line's share of the transmit work: bytes leave the UART one character time apart,
// whether or not the far end takes them yet.
bool TakePacedTransmit(Position& position, uint64_t nowMicros) {
    Uart& uart = *position.serial.uart;
    size_t waiting = uart.TransmittedWaiting();
    if (waiting == 0) {
        position.transmitQuiet = true;
        return false;
    }
    if (position.transmitQuiet) {
        position.transmitPacer.Start(nowMicros);
        position.transmitQuiet = false;
    }
    size_t room = PacedOutgoingLimit - std::min(PacedOutgoingLimit, position.outgoing.size());
    size_t count = std::min(position.transmitPacer.Crossed(nowMicros, waiting), room);
    if (count == 0) {
        return false;
    }
    size_t had = position.outgoing.size();
    position.outgoing.resize(had + count);
    size_t taken = uart.TakeTransmitted(position.outgoing.data() + had, count);
    position.outgoing.resize(had + taken);
    position.transmitPacer.Take(taken);
    position.lastTransmittedMicros = nowMicros;
    return taken > 0;
}

// One position's share of a pass.
Moved ServicePosition(Position& position, uint64_t nowMs, uint64_t nowMicros, Dispatch dispatch) {
    Uart& uart = *position.serial.uart;
    LineEndpoint& endpoint = *position.serial.endpoint;
    Moved moved;

    // Modem inputs first, so that a sender learns of a handshake change before more bytes go.
    if (!endpoint.NeedsModemPolling() || nowMs - position.lastModemPollMs >= ModemPollMs ||
        !position.lastInputs) {
        position.lastModemPollMs = nowMs;
        ModemInputs inputs = endpoint.GetModemInputs();
        // Bytes the far end sent before it hung up are still on their way to the UART: as on a
        // wire, the carrier falls once they have crossed, so that the program reads a last
        // packet before it hears of the hang-up. A UART with no room takes nothing more, and
        // then holds nothing back.
        const bool bytesQueued = position.incomingNext < position.incoming.size();
        if (position.lastInputs && position.lastInputs->carrier && !inputs.carrier &&
            bytesQueued && uart.RoomToReceive()) {
            inputs.carrier = true;
        }
        if (position.lastInputs != inputs) {
            uart.SetModemInputs(inputs);
            position.lastInputs = inputs;
            moved.any = moved.visible = true;
        }
    }
    LineSettings settings = uart.GetLineSettings();
    if (position.lastSettings != settings) {
        endpoint.ApplySettings(settings);
        position.lastSettings = settings;
        position.receivePacer.SetSettings(settings);
        position.transmitPacer.SetSettings(settings);
        if (Paced(position)) {
            uart.SetTransmitLineCapacity(PacedTransmitAhead(settings));
        }
    }
    ModemOutputs outputs = uart.GetModemOutputs();
    if (position.lastOutputs != outputs) {
        endpoint.SetModemOutputs(outputs);
        position.lastOutputs = outputs;
    }

    // Line to UART, only as fast as the UART has room: the host line waits, nothing is lost.
    // When the UART fills, its handler runs (as the chip's interrupt would) and delivery goes
    // on, so a burst crosses in one pass rather than one FIFO per pass.
    // A paced line hands a byte over only once its character time has passed.
    bool lineQuiet = false;
    size_t allowance = 0;
    for (size_t delivered = 0; delivered < position.chunk * 4; ++delivered) {
        if (!uart.RoomToReceive()) {
            if (dispatch == Dispatch::Never || !DispatchInterrupts()) {
                break;
            }
            moved.visible = true;
            if (!uart.RoomToReceive()) {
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
                // A far end that trickles at the line's rate has nothing between two bytes: on a
                // paced line that is a pause only once the idle time has passed.
                if (!Paced(position) || position.receiveQuiet ||
                    nowMicros >= ReceiveIdleDueMicros(position)) {
                    lineQuiet = true;
                    position.receiveQuiet = true;
                }
                break;
            }
            if (position.receiveQuiet && Paced(position)) {
                position.receivePacer.Start(nowMicros);
            }
            position.lastArrivalMicros = nowMicros;
            position.receiveQuiet = false;
        }
        if (Paced(position)) {
            if (allowance == 0) {
                allowance = position.receivePacer.Crossed(nowMicros, position.incoming.size() -
                                                                         position.incomingNext);
                if (allowance == 0) {
                    break;
                }
                position.lastReceivedMicros = nowMicros;
            }
            --allowance;
            position.receivePacer.Take(1);
        }
        uart.ReceiveFromLine(position.incoming[position.incomingNext++]);
        moved.any = true;
    }
    if (moved.any && !ReportedByInterrupt(uart, Ier::ReceivedData)) {
        moved.visible = true;
    }
    if (lineQuiet) {
        uart.NoteLineIdle();
    }

    // UART to line. Room in the transmitter, or its last byte gone, is news to a program that
    // does not take its interrupt; a byte leaving from behind others is not.
    constexpr uint8_t TransmitterBits = Lsr::HoldingEmpty | Lsr::TransmitterEmpty;
    const uint8_t transmitterWas = uart.PeekLsr() & TransmitterBits;
    bool transmitted = Paced(position) && TakePacedTransmit(position, nowMicros);
    for (;;) {
        if (position.outgoing.empty() && !Paced(position)) {
            position.outgoing.resize(position.chunk);
            size_t taken = uart.TakeTransmitted(position.outgoing.data(), position.chunk);
            position.outgoing.resize(taken);
            if (taken == 0) {
                break;
            }
            transmitted = true;
        }
        if (position.outgoing.empty()) {
            break;
        }
        size_t sent = endpoint.Send(position.outgoing.data(), position.outgoing.size());
        if (sent == 0) {
            break;
        }
        position.outgoing.erase(position.outgoing.begin(),
                                position.outgoing.begin() + static_cast<std::ptrdiff_t>(sent));
        moved.any = true;
    }
    if (transmitted) {
        moved.any = true;
        moved.visible |= !ReportedByInterrupt(uart, Ier::TransmitterEmpty) &&
                         (uart.PeekLsr() & TransmitterBits) != transmitterWas;
    }
    return moved;
}

// True when anything moved or changed.
bool Pass() {
    MachineState& state = State();
    Moved moved;
    uint64_t nowMs = NowMs();
    uint64_t nowMicros = Clock().MonotonicMicros();
    for (auto& [base, position] : state.positions) {
        moved |= ServicePosition(position, nowMs, nowMicros, Dispatch::WhenFull);
    }
    if (DispatchInterrupts()) {
        moved.any = moved.visible = true;
    }
    state.passes.fetch_add(1, std::memory_order_relaxed);
    if (moved.visible) {
        SignalActivity();
    }
    return moved.any;
}

// When a paced line next needs the machine (on the machine's clock), or 0 when nothing waits.
// Bytes in full flow wait for their direction's batch; a byte after a quiet spell goes at its
// own time. Received bytes that the program would not hear of yet (a FIFO below its trigger
// level) wait until the one that tells it is due, but never so long that the pacer counts them
// stalled; fewer than the trigger (a packet's tail) wait until the chip's character time-out
// would report them. A line in flow with nothing read ahead is looked at again when its idle
// time ends, so that a far end trickling at the line's rate costs a wake-up per few bytes.
uint64_t NextPacedMicros(Position& position) {
    if (!Paced(position)) {
        return 0;
    }
    uint64_t due = 0;
    auto consider = [&due](uint64_t when) { due = due == 0 ? when : std::min(due, when); };
    Uart& uart = *position.serial.uart;
    if (position.incomingNext < position.incoming.size() && uart.RoomToReceive()) {
        const size_t waiting = position.incoming.size() - position.incomingNext;
        const size_t untilReported = uart.ReceivedUntilReported();
        const LinePacer& pacer = position.receivePacer;
        uint64_t when = pacer.DueMicros(std::min(waiting, untilReported));
        if (waiting < untilReported && untilReported > 1) {
            // Too few to reach the trigger: the program hears of them when the chip's time-out
            // would tell, and whatever trickles in meanwhile goes along.
            when += IdleMicros(position);
        }
        when = std::min(when, pacer.NextDueMicros() + pacer.CatchUpNanos() / 2000);
        // A batch that would end after the last of them has crossed would only hold a burst's
        // tail back (the end of a packet, waited for by an acknowledgement).
        const uint64_t batchEnd = position.lastReceivedMicros + PacedBatchMicros;
        if (waiting > untilReported && pacer.DueMicros(waiting) > batchEnd) {
            when = std::max(when, batchEnd);
        }
        consider(when);
    } else if (!position.receiveQuiet && position.incomingNext >= position.incoming.size()) {
        // In flow, the bytes that trickle in meanwhile are taken together then, or the pause
        // is told.
        consider(ReceiveIdleDueMicros(position));
    }
    const size_t sending = uart.TransmittedWaiting();
    if (position.outgoing.size() < PacedOutgoingLimit && sending > 0) {
        // A program that hears of room by the transmitter's interrupt is served when the bytes
        // queued ahead have all crossed: its handler then refills the whole queue at once, and
        // the line never runs dry. One that reads the chip itself sees each byte leave.
        const LinePacer& pacer = position.transmitPacer;
        uint64_t when = ReportedByInterrupt(uart, Ier::TransmitterEmpty) ? pacer.DueMicros(sending)
                                                                         : pacer.NextDueMicros();
        // Likewise a short message (an acknowledgement) goes whole at its own pace.
        const uint64_t batchEnd = position.lastTransmittedMicros + PacedBatchMicros;
        if (!position.transmitQuiet && pacer.DueMicros(sending) > batchEnd) {
            when = std::max(when, batchEnd);
        }
        consider(when);
    }
    return due;
}

void WaitForWork(int timeoutMs) {
    MachineState& state = State();
    thread_local std::vector<pollfd> fds; // kept, so that a wait allocates nothing
    fds.assign(1, pollfd{state.wakeFd, POLLIN, 0});
    bool modemPolling = false;
    uint64_t pacedDue = 0;
    for (auto& [base, position] : state.positions) {
        LineEndpoint& endpoint = *position.serial.endpoint;
        modemPolling |= endpoint.NeedsModemPolling();
        if (uint64_t due = NextPacedMicros(position)) {
            pacedDue = pacedDue == 0 ? due : std::min(pacedDue, due);
        }
        int fd = endpoint.PollFd();
        if (fd < 0) {
            continue;
        }
        short events = 0;
        // A paced line in flow is read at its next look, not at each byte's arrival.
        if (position.incomingNext >= position.incoming.size() &&
            (!Paced(position) || position.receiveQuiet) &&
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
    uint64_t timeoutMicros = static_cast<uint64_t>(timeoutMs) * 1000;
    if (pacedDue != 0) {
        uint64_t now = Clock().MonotonicMicros();
        timeoutMicros = std::min(timeoutMicros, pacedDue > now ? pacedDue - now : 0);
    }
    timespec timeout{static_cast<time_t>(timeoutMicros / 1000000),
                     static_cast<long>(timeoutMicros % 1000000 * 1000)};
    if (ppoll(fds.data(), fds.size(), &timeout, nullptr) > 0 && (fds[0].revents & POLLIN)) {
        uint64_t count = 0;
        ssize_t got = read(state.wakeFd, &count, sizeof count); // one read takes the whole count
        (void)got;
    }
}

void MachineThread() {
    // A far end that goes away must show as a lost carrier, never as a signal.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    pthread_setname_np(pthread_self(), "corvid-machine"); // shows in top -H and profiles

    MachineState& state = State();
    t_onMachineThread = true;
    while (!state.stopRequested.load()) {
        // A wake-up after this writes the descriptor again, so the wait below cannot miss it.
        state.wakePending.store(false);
        state.lookAgain = false;
        if (Pass() || state.lookAgain) {
            continue; // something moved: look again before sleeping
        }
        WaitForWork(IdlePollMs);
    }
    t_onMachineThread = false;
}

} // namespace

void WakeMachine() {
    MachineState& state = State();
    if (t_onMachineThread) {
        state.lookAgain = true;
        return;
    }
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
        SetIrqLine(existing->second.serial.uart->Irq(), IrqLevel::Low);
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
    position.pacing = position.serial.endpoint->Pacing();
    ApplyPacing(position);
    uart.SetLineNotifier(&WakeMachine);
    position.serial.endpoint->SetNotifier(&WakeMachine);
    // The endpoint learns the UART's lines and settings, and the UART the endpoint's inputs,
    // before anyone looks.
    ServicePosition(position, NowMs(), Clock().MonotonicMicros(), Dispatch::Never);
    // The cable was there before the machine was switched on: no modem-status change is pending.
    uart.In(base + UartReg::Msr);
    if (wasRunning) {
        StartMachine();
    }
    return &uart;
}

void SetLinePacing(uint16_t base, LinePacing pacing) {
    MachineState& state = State();
    std::lock_guard guard(state.setupLock);
    bool wasRunning = MachineRunning();
    StopMachine();
    auto found = state.positions.find(base);
    if (found != state.positions.end()) {
        found->second.pacing = pacing;
        ApplyPacing(found->second);
    }
    if (wasRunning) {
        StartMachine();
    }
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

namespace {
// Stopped before anything is put back, so that no interrupt handler runs while state changes.
const StateStop g_machineStop(CORVID_THIS_LIBRARY, "machine thread", &StopMachine);
const StateReset g_machineReset(CORVID_THIS_LIBRARY, "machine", &ResetMachine);
} // namespace

bool DrainLines(uint32_t limitMs) {
    MachineState& state = State();
    std::lock_guard guard(state.setupLock);
    // The passes run here, on the caller's thread, so that nothing moves between the look at
    // what is left and the decision.
    const bool wasRunning = MachineRunning();
    StopMachine();
    ConnectNotifiers();
    const uint64_t deadline = NowMs() + limitMs;
    bool drained = false;
    for (;;) {
        Pass();
        bool empty = true;
        for (auto& [base, position] : state.positions) {
            Uart& uart = *position.serial.uart;
            empty = empty && (uart.PeekLsr() & Lsr::HoldingEmpty) != 0 &&
                    uart.TransmittedWaiting() == 0 && position.outgoing.empty() &&
                    position.serial.endpoint->OutputPending() == 0;
        }
        // Each endpoint counts what the far end has not taken yet as the host system sees it,
        // so empty is final: no settling time, which a loaded machine can outlast.
        drained = empty;
        if (drained || NowMs() >= deadline) {
            break;
        }
        WaitForWork(DrainPollMs);
    }
    if (wasRunning) {
        StartMachine();
    }
    return drained;
}
