#pragma once
// Run-time tracing for whoever debugs a session: named channels, switched on by the environment
// variable CORVID_TRACE ("session,bproto", "all") or a program's --trace, one line per event on
// standard error. Nothing is formatted while a channel is off: callers that build a line ask
// TraceOn first. Secrets (the password) are never handed to a trace. Any thread may trace.
#include <cstddef>
#include <functional>
#include <string>

enum class TraceChannel {
    Session,   // script state changes: "from -> to"
    BProtocol, // B protocol packet states and reported codes
    Machine,   // lines attached, carrier changes, line speed and pacing, interrupts raised
    // The simulators' services (corvid-sim), each its own channel.
    Cis,
    Mci,
    Modem,
    BHost,
};
inline constexpr size_t TraceChannelCount = 7;

inline constexpr char TraceVariable[] = "CORVID_TRACE";

// Channel names as CORVID_TRACE spells them.
const char* TraceChannelName(TraceChannel channel);

// Switches on the channels named in a list separated by commas or blanks, in any letter case
// ("all" names every one); unknown names are ignored. Replaces what was on before.
void ConfigureTrace(const std::string& channels);
// Switches one channel on beside those CORVID_TRACE names (a program's --trace).
void EnableTrace(TraceChannel channel);
// Whether the channel is on; CORVID_TRACE is read on the first call after a reset.
bool TraceOn(TraceChannel channel);
// Writes "<program>: <seconds> <channel>: <text>" when the channel is on; the seconds count from
// the first line.
void TraceLine(TraceChannel channel, const std::string& text);
// The program that traces, first on each line ("corvid" unless a program says otherwise).
void SetTraceProgram(const std::string& name);

// Where trace lines go; none puts standard error back (tests catch lines with it).
using TraceSink = std::function<void(const std::string& line)>;
void SetTraceSink(TraceSink sink);
// Everything off, standard error as the sink, "corvid" as the program, CORVID_TRACE to be read
// again.
void ResetTrace();
