#include "platform/clock/Activity.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/state/StateReset.h"

namespace {

// One eventfd carries every signal; a pending signal makes the next wait return at once, so a
// signal given between a caller's check and its wait is never lost.
struct ActivityState {
    int eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::atomic<bool> signalled{false};
    std::atomic<uint64_t> signals{0};
    std::mutex fdLock;
    std::vector<int> watched;
};

ActivityState& State() {
    static ActivityState state;
    return state;
}

// One read takes the whole count of an eventfd.
void Drain(ActivityState& state) {
    uint64_t value = 0;
    ssize_t got = read(state.eventFd, &value, sizeof value);
    (void)got; // nothing there is fine too
}

// No signal pending, none counted, no descriptor watched.
void ResetActivity() {
    ActivityState& state = State();
    state.signalled.store(false);
    Drain(state);
    state.signals.store(0);
    std::lock_guard guard(state.fdLock);
    state.watched.clear();
}

const StateReset g_activityReset(CORVID_THIS_LIBRARY, "activity", &ResetActivity);

} // namespace

void SignalActivity() {
    ActivityState& state = State();
    state.signals.fetch_add(1, std::memory_order_relaxed);
    if (!state.signalled.exchange(true)) {
        uint64_t one = 1;
        ssize_t written = write(state.eventFd, &one, sizeof one);
        (void)written; // a full counter still wakes the reader
    }
}

void WaitForActivity(uint32_t maxMs) {
    ActivityState& state = State();
    if (state.signalled.exchange(false)) {
        Drain(state);
        return;
    }
    // Kept per thread so that a wait allocates nothing once it has run.
    thread_local std::vector<pollfd> fds;
    fds.assign(1, pollfd{state.eventFd, POLLIN, 0});
    {
        std::lock_guard guard(state.fdLock);
        for (int fd : state.watched) {
            fds.push_back({fd, POLLIN, 0});
        }
    }
    Clock().Poll(fds.data(), fds.size(), maxMs);
    // A signal after this still finds the flag clear and writes again; one before it left the
    // descriptor readable, which the next wait sees.
    state.signalled.store(false);
    if (fds[0].revents & POLLIN) {
        Drain(state);
    }
}

void WatchActivityFd(int fd) {
    ActivityState& state = State();
    std::lock_guard guard(state.fdLock);
    if (std::find(state.watched.begin(), state.watched.end(), fd) == state.watched.end()) {
        state.watched.push_back(fd);
    }
}

void UnwatchActivityFd(int fd) {
    ActivityState& state = State();
    std::lock_guard guard(state.fdLock);
    state.watched.erase(std::remove(state.watched.begin(), state.watched.end(), fd),
                        state.watched.end());
}

uint64_t ActivitySignalCount() {
    return State().signals.load();
}
