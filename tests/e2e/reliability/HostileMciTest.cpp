// Hostile MCI Mail services: each misbehaviour ends the session by itself in bounded time and
// memory, with a status line, and corvid writes no file but its own.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "session/MciLimits.h"
#include "session/MepLink.h"
#include "sim/MciWire.h"
#include "tests/e2e/mci/MciWorld.h"
#include "tests/e2e/reliability/HostileRun.h"

namespace {

// Generous: a bounded session ends long before; one that does not end is killed and fails.
constexpr auto SessionLimit = std::chrono::seconds(150);

// The caller has sent TURN: the line is handed over.
bool AfterTurn(HostileLine& line) {
    return HostileLogIn(line) && line.ReadUntil("/TURN*") && line.ReadUntil("\r\n") &&
           line.Write(MepBlockFrame("REPLY TURN 100", {}));
}

// The caller has answered the CREATE: an envelope follows.
bool MessageBegun(HostileLine& line) {
    return AfterTurn(line) && line.Write(MepSimpleFrame("CREATE")) &&
           line.ReadUntil("/END REPLY*") &&
           line.Write(MepBlockFrame("ENV", {"TO: *Ann Lee / MCI ID: 1", "SUBJECT: Flood"})) &&
           line.ReadUntil("/END REPLY*");
}

void Forever(HostileLine& line, const std::string& piece) {
    while (line.Write(piece)) {
    }
}

void AttachmentFlood(HostileLine& line) {
    if (MessageBegun(line)) {
        line.Write("/TEXT BINARY:FLOOD.BIN\r\n");
        Forever(line, std::string(60, 'A') + "\r\n");
    }
}

struct HostileCase {
    const char* label;
    bool outgoing; // one message queued, so that corvid is master first
    std::string status; // the status line that says why the session ended
    HostileScript script;
    std::map<std::string, std::string> settings = {}; // more of corvid's environment
};

// Low, so that a flood reaches it in seconds at the line's rate.
constexpr int AttachmentLimit = 4096;

const std::string GaveUp = "Master error seq: 5";

std::vector<HostileCase> Cases() {
    return {
        {"garbage without line ends", false, LineTooLongStatus,
         [](HostileLine& line) {
             if (AfterTurn(line)) {
                 std::string noise;
                 for (int i = 0; i < 512; i++) {
                     noise.push_back(static_cast<char>(0x20 + (i * 37) % 0x5E));
                 }
                 Forever(line, noise);
             }
         }},
        {"lines that are no commands", false, NoCommandStatus,
         [](HostileLine& line) {
             if (AfterTurn(line)) {
                 Forever(line, "Please hold, your mail is being prepared.\r\n");
             }
         }},
        {"a command line that never ends", false, LineTooLongStatus,
         [](HostileLine& line) {
             if (AfterTurn(line)) {
                 line.Write("/CREATE");
                 Forever(line, std::string(256, 'A'));
             }
         }},
        {"a text block that never ends", false, BlockTooLongStatus,
         [](HostileLine& line) {
             if (MessageBegun(line)) {
                 line.Write("/TEXT\r\n");
                 Forever(line, "x\r\n");
             }
         }},
        {"an attachment block that never ends", false,
         "Not stored, left at MCI Mail: FLOOD.BIN (larger than " +
             std::to_string(AttachmentLimit) + " bytes)",
         &AttachmentFlood, {{MciAttachmentLimitVariable, std::to_string(AttachmentLimit)}}},
        {"an attachment block on a disk without room", false,
         "Not stored, left at MCI Mail: FLOOD.BIN (too little free disk space)", &AttachmentFlood,
         {{MciDiskReserveVariable, "1000000G"}}},
        {"BUSY for ever", true, GaveUp,
         [](HostileLine& line) {
             if (HostileLogIn(line) && line.ReadUntil("/CREATE*") && line.ReadUntil("\r\n") &&
                 line.Write(MepBlockFrame("REPLY CREATE 100", {}))) {
                 Forever(line, MepSimpleFrame("BUSY"));
             }
         }},
        {"every reply refused", true,
         "MCI Mail refused the message (REPLY RESET 403): it stays in the outgoing folder",
         [](HostileLine& line) {
             if (HostileLogIn(line)) {
                 Forever(line, MepBlockFrame("REPLY RESET 403", {"Out of order"}));
             }
         }},
    };
}

TEST(HostileMci, EveryMisbehaviourEndsTheSessionInBoundedTimeAndMemory) {
    for (const HostileCase& c : Cases()) {
        SCOPED_TRACE(c.label);
        // A rate every build keeps up with, so that no overrun ends a flood before its limit.
        MciWorld world({"--baud", "19200"});
        if (c.outgoing) {
            world.AddOutgoing("Bob Bee [111-2221]", "Queued", {"Queued text"});
        }
        const std::string outBefore = ReadFile(world.OutFolder());
        HostileService service(c.script);
        const HostileRun run = RunAgainstHostile(world, service, c.settings, SessionLimit);
        // No work file is left behind either.
        ExpectBoundedEnd(world, service, run, c.status, "off MCI Mail");
        if (c.outgoing) {
            EXPECT_EQ(ReadFile(world.OutFolder()), outBefore) << "the queued message stays";
        }
    }
}

} // namespace
