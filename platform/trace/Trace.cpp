#include "platform/trace/Trace.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/clock/Clock.h"
#include "platform/state/StateReset.h"

namespace {

constexpr int ChannelCount = 2;

struct TraceState {
    bool configured = false;
    bool on[ChannelCount] = {};
    bool started = false;
    uint64_t startMs = 0; // lines carry the time since the first one
    TraceSink sink;
};

TraceState g_trace;

int Index(TraceChannel channel) {
    return static_cast<int>(channel);
}

void EnableByName(const std::string& name) {
    for (int i = 0; i < ChannelCount; i++) {
        if (name == "all" || name == TraceChannelName(static_cast<TraceChannel>(i))) {
            g_trace.on[i] = true;
        }
    }
}

std::string Elapsed() {
    const uint64_t now = Clock().MonotonicMs();
    if (!g_trace.started) {
        g_trace.started = true;
        g_trace.startMs = now;
    }
    const uint64_t ms = now - g_trace.startMs;
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned long long>(ms % 1000));
    return text;
}

} // namespace

const char* TraceChannelName(TraceChannel channel) {
    switch (channel) {
    case TraceChannel::Session:
        return "session";
    case TraceChannel::BProtocol:
        return "bproto";
    }
    return "?";
}

void ConfigureTrace(const std::string& channels) {
    g_trace.configured = true;
    for (bool& on : g_trace.on) {
        on = false;
    }
    std::string name;
    for (const char c : channels + ",") {
        if (c == ',' || c == ' ' || c == '\t') {
            EnableByName(name);
            name.clear();
        } else {
            name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
}

bool TraceOn(TraceChannel channel) {
    if (!g_trace.configured) {
        const char* value = std::getenv(TraceVariable);
        ConfigureTrace(value != nullptr ? value : "");
    }
    return g_trace.on[Index(channel)];
}

void TraceLine(TraceChannel channel, const std::string& text) {
    if (!TraceOn(channel)) {
        return;
    }
    const std::string line =
        "corvid: " + Elapsed() + " " + TraceChannelName(channel) + ": " + text;
    if (g_trace.sink) {
        g_trace.sink(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

void SetTraceSink(TraceSink sink) {
    g_trace.sink = std::move(sink);
}

void ResetTrace() {
    g_trace = TraceState{};
}

namespace {
const StateReset g_traceReset(CORVID_THIS_LIBRARY, "trace", &ResetTrace);
} // namespace
