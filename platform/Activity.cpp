#include "platform/Activity.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <sched.h>
#include <vector>

#include "platform/Clock.h"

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

void Drain(ActivityState& state) {
    uint64_t value = 0;
    while (read(state.eventFd, &value, sizeof value) == static_cast<ssize_t>(sizeof value)) {
    }
}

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
    std::vector<pollfd> fds{{state.eventFd, POLLIN, 0}};
    {
        std::lock_guard guard(state.fdLock);
        for (int fd : state.watched) {
            fds.push_back({fd, POLLIN, 0});
        }
    }
    if (Clock().IsFake()) {
        // Fake time must not cost real time: give the machine thread a moment, look once, and
        // move the clock on by the whole wait when nothing happened.
        sched_yield();
        int ready = poll(fds.data(), fds.size(), 0);
        if (ready > 0 || state.signalled.load()) {
            state.signalled.store(false);
            Drain(state);
            return;
        }
        Clock().Sleep(maxMs);
        return;
    }
    poll(fds.data(), fds.size(), static_cast<int>(maxMs));
    state.signalled.store(false);
    Drain(state);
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
