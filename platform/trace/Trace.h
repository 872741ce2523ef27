#pragma once
// Run-time tracing for whoever debugs a session: named channels, switched on by the environment
// variable CORVID_TRACE ("session,bproto", "all"), one line per event on standard error. Nothing
// is formatted while a channel is off. Secrets (the password) are never handed to a trace.
#include <functional>
#include <string>

enum class TraceChannel {
    Session, // script state changes: "from -> to"
    BProtocol, // B protocol packet states and reported codes
};

inline constexpr char TraceVariable[] = "CORVID_TRACE";

// Channel names as CORVID_TRACE spells them.
const char* TraceChannelName(TraceChannel channel);

// Switches on the channels named in a list separated by commas or blanks, in any letter case
// ("all" names every one); unknown names are ignored. Replaces what was on before.
void ConfigureTrace(const std::string& channels);
// Whether the channel is on; CORVID_TRACE is read on the first call after a reset.
bool TraceOn(TraceChannel channel);
// Writes "corvid: <seconds> <channel>: <text>" when the channel is on.
void TraceLine(TraceChannel channel, const std::string& text);

// Where trace lines go; none puts standard error back (tests catch lines with it).
using TraceSink = std::function<void(const std::string& line)>;
void SetTraceSink(TraceSink sink);
// Everything off, standard error as the sink, CORVID_TRACE to be read again.
void ResetTrace();
