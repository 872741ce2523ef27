/*
 * Channel switches are atomics that TraceOn reads without the lock; until something configures
 * them, the first query reads CORVID_TRACE once under the lock. TraceLine checks its channel
 * first, then builds the prefix and hands the line to the sink or standard error while holding the
 * lock, so lines from different threads never interleave. ResetTrace puts every field back to its
 * starting value and is registered with StateReset under "trace".
 */
#include "platform/trace/Trace.h"

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>

#include "platform/clock/Clock.h"
#include "platform/state/StateReset.h"

namespace {

constexpr const char* ChannelNames[] = {"session", "bproto", "machine", "cis", "mci", "modem", "bhost"};
static_assert(std::size(ChannelNames) == TraceChannelCount, "every channel has its name");
static_assert(static_cast<size_t>(TraceChannel::BHost) + 1 == TraceChannelCount,
              "TraceChannelCount counts every channel");

// The machine thread traces beside the program's own thread: the switches are read without a
// lock, everything else is changed and written under it, one whole line at a time.
struct TraceState {
    std::mutex lock;
    std::atomic<bool> configured{false};
    // One switch per channel, indexed by the enum's value.
    std::atomic<bool> on[TraceChannelCount] = {};
    bool started = false;
    uint64_t startMs = 0; // lines carry the time since the first one
    std::string program = "corvid";
    TraceSink sink;
};

TraceState g_trace;

size_t Index(TraceChannel channel) {
    return static_cast<size_t>(channel);
}

// With the lock held.
void Configure(const std::string& channels) {
    for (std::atomic<bool>& on : g_trace.on) {
        on.store(false);
    }
    std::string name;
    // The appended comma flushes the last name. Example: "Session, bproto" gives "session", then
    // an empty name from the blank, then "bproto".
    for (const char c : channels + ",") {
        if (c != ',' && c != ' ' && c != '\t') {
            name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            continue;
        }
        for (size_t i = 0; i < TraceChannelCount; i++) {
            // An empty name matches nothing; "all" turns on every channel.
            if (name == "all" || name == ChannelNames[i]) {
                g_trace.on[i].store(true);
            }
        }
        name.clear();
    }
    g_trace.configured.store(true);
}

// With the lock held.
void ConfigureFromEnvironment() {
    // Once ConfigureTrace or an earlier call has run, the environment is not read again until
    // ResetTrace.
    if (!g_trace.configured.load()) {
        const char* value = std::getenv(TraceVariable);
        Configure(value != nullptr ? value : "");
    }
}

// With the lock held.
std::string Elapsed() {
    const uint64_t now = Clock().MonotonicMs();
    // The clock starts at the first line written, so that line reads 0.000.
    if (!g_trace.started) {
        g_trace.started = true;
        g_trace.startMs = now;
    }
    const uint64_t ms = now - g_trace.startMs;
    char text[32];
    // Milliseconds split into seconds and three digits: 12345 ms prints as 12.345.
    std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned long long>(ms % 1000));
    return text;
}

} // namespace

const char* TraceChannelName(TraceChannel channel) {
    // A value outside the enum's range prints "?".
    return Index(channel) < TraceChannelCount ? ChannelNames[Index(channel)] : "?";
}

void ConfigureTrace(const std::string& channels) {
    std::lock_guard guard(g_trace.lock);
    Configure(channels);
}

void EnableTrace(TraceChannel channel) {
    std::lock_guard guard(g_trace.lock);
    ConfigureFromEnvironment();
    // The environment is read first, so the channel adds to CORVID_TRACE's set instead of being
    // wiped by a later first TraceOn.
    g_trace.on[Index(channel)].store(true);
}

bool TraceOn(TraceChannel channel) {
    // The lock is taken only until configuration has happened; ConfigureFromEnvironment checks
    // again under it, so two racing threads configure once.
    if (!g_trace.configured.load()) {
        std::lock_guard guard(g_trace.lock);
        ConfigureFromEnvironment();
    }
    return g_trace.on[Index(channel)].load(std::memory_order_relaxed);
}

void TraceLine(TraceChannel channel, const std::string& text) {
    // An off channel costs one atomic load and never takes the lock.
    if (!TraceOn(channel)) {
        return;
    }
    std::lock_guard guard(g_trace.lock);
    const std::string line =
        g_trace.program + ": " + Elapsed() + " " + TraceChannelName(channel) + ": " + text;
    // The sink runs with the lock held; since std::mutex is not recursive, a sink must not call
    // back into these functions.
    if (g_trace.sink) {
        g_trace.sink(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

void SetTraceProgram(const std::string& name) {
    std::lock_guard guard(g_trace.lock);
    g_trace.program = name;
}

void SetTraceSink(TraceSink sink) {
    std::lock_guard guard(g_trace.lock);
    g_trace.sink = std::move(sink);
}

void ResetTrace() {
    std::lock_guard guard(g_trace.lock);
    for (std::atomic<bool>& on : g_trace.on) {
        on.store(false);
    }
    g_trace.configured.store(false);
    g_trace.started = false;
    g_trace.startMs = 0;
    g_trace.program = "corvid";
    g_trace.sink = nullptr;
}

namespace {
const StateReset g_traceReset(CORVID_THIS_LIBRARY, "trace", &ResetTrace);
} // namespace
