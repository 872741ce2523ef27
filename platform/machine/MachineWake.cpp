#include "platform/machine/MachineWake.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/machine/MachineState.h"
#include "platform/machine/PositionPacing.h"

namespace {

// Set on the machine thread: a wake-up it asks for itself needs no system call, only another
// pass before it sleeps.
thread_local bool t_onMachineThread = false;

// What a wait watches: the wake-up descriptor first, then each endpoint that has something to
// say. Also when a paced line is next due (0: none) and whether a device's modem lines must be
// looked at meanwhile.
struct Work {
    std::vector<pollfd> fds;
    uint64_t pacedDueMicros = 0;
    bool modemPolling = false;
};

short EventsWanted(Position& position) {
    LineEndpoint& endpoint = *position.serial.endpoint;
    short events = 0;
    // A paced line in flow is read at its next look, not at each byte's arrival.
    if (position.incomingNext >= position.incoming.size() &&
        (!Paced(position) || position.receiveQuiet) && position.serial.uart->RoomToReceive() &&
        endpoint.ReadyToReceive()) {
        events |= POLLIN;
    }
    if (!position.outgoing.empty()) {
        events |= POLLOUT;
    }
    return events;
}

void CollectWork(Work& work) {
    MachineState& state = State();
    work.fds.assign(1, pollfd{state.wakeFd, POLLIN, 0});
    work.pacedDueMicros = 0;
    work.modemPolling = false;
    for (auto& [base, position] : state.positions) {
        LineEndpoint& endpoint = *position.serial.endpoint;
        work.modemPolling |= endpoint.NeedsModemPolling();
        if (uint64_t due = NextPacedMicros(position)) {
            work.pacedDueMicros =
                work.pacedDueMicros == 0 ? due : std::min(work.pacedDueMicros, due);
        }
        const int fd = endpoint.PollFd();
        const short events = fd < 0 ? 0 : EventsWanted(position);
        if (events) {
            work.fds.push_back({fd, events, 0});
        }
    }
}

// The wait's length in microseconds: no longer than the modem lines or a paced line allow.
uint64_t WaitMicros(const Work& work, uint64_t timeoutMs) {
    if (work.modemPolling) {
        timeoutMs = std::min(timeoutMs, ModemPollMs);
    }
    uint64_t micros = timeoutMs * 1000;
    if (work.pacedDueMicros != 0) {
        const uint64_t now = Clock().MonotonicMicros();
        micros = std::min(micros, work.pacedDueMicros > now ? work.pacedDueMicros - now : 0);
    }
    return micros;
}

void TakeWakeUps(int ready, const Work& work) {
    if (ready > 0 && (work.fds[0].revents & POLLIN)) {
        uint64_t count = 0;
        ssize_t got = read(State().wakeFd, &count, sizeof count); // one read takes the whole count
        (void)got;
    }
}

} // namespace

void MarkMachineThread(bool onMachineThread) {
    t_onMachineThread = onMachineThread;
}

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

void WaitForWork(uint64_t timeoutMs) {
    thread_local Work work; // kept, so that a wait allocates nothing
    CollectWork(work);
    const uint64_t micros = WaitMicros(work, timeoutMs);
    timespec timeout{static_cast<time_t>(micros / 1000000),
                     static_cast<long>(micros % 1000000 * 1000)};
    TakeWakeUps(ppoll(work.fds.data(), work.fds.size(), &timeout, nullptr), work);
}

void WaitForWorkOnClock(uint64_t timeoutMs) {
    Work work;
    CollectWork(work);
    const uint32_t ms = static_cast<uint32_t>((WaitMicros(work, timeoutMs) + 999) / 1000);
    TakeWakeUps(Clock().Poll(work.fds.data(), work.fds.size(), ms, ms), work);
}
