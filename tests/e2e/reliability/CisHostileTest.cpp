// Hostile CompuServe services of the test's own on an fd: line: garbage, text that never
// reaches a prompt, a SCAN listing or line that never ends, ENQs, WACKs or garbage packets in
// place of a transfer. Each ends the session by itself in bounded time and memory with its status
// line, and corvid writes no file but its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/CisSession.h"
#include "tests/e2e/cis/CisWorld.h"
#include "tests/e2e/reliability/HostileRun.h"

namespace {

using namespace cise2e;

// Generous: a bounded session ends long before; one that does not end is killed and fails.
constexpr auto SessionLimit = std::chrono::seconds(200);

// The log-in as the service plays it, up to its command-mode mail prompt.
bool LogIn(HostileLine& line) {
    return line.ReadUntil("\x03") && line.Write("\r\nUser ID: ") && line.ReadUntil("\r") &&
           line.Write("\r\nPassword: ") && line.ReadUntil("\r") &&
           line.Write("\r\nCompuServe Mail\r\nMail!");
}

// After SCAN has listed one text message: the caller asks for the text mail.
bool DownloadAsked(HostileLine& line) {
    return LogIn(line) && line.ReadUntil("SCAN\r") &&
           line.Write("\r\n\r\n  1 Joe Bloggs/Welcome\r\n"
                      "30-Jul-93 09:15 EDT 70001,1 LENGTH 40\r\n\r\nMail!") &&
           line.ReadUntil("DOWNLOAD /PRO:B /TYP:ASC ALL\r");
}

// The question answered: the caller waits for the transfer to start.
bool TransferAwaited(HostileLine& line) {
    return DownloadAsked(line) && line.Write("\r\nName of file on your computer: ") &&
           line.ReadUntil("\r");
}

void Forever(HostileLine& line, const std::string& piece) {
    while (line.Write(piece)) {
    }
}

// Printable noise with no prompt in it (no ":" and no "!").
std::string Noise() {
    std::string noise;
    for (int i = 0; i < 512; i++) {
        char c = static_cast<char>(0x20 + (i * 37) % 0x5E);
        noise.push_back(c == ':' || c == '!' ? '.' : c);
    }
    return noise;
}

const std::string Chatter = "Please wait, your mail is being prepared.\r\n";

struct HostileCase {
    const char* label;
    std::string status; // the status line that says why the session ended
    HostileScript script;
};

std::vector<HostileCase> Cases() {
    return {
        {"garbage without line ends before the log-in", CisFloodStatus,
         [](HostileLine& line) { Forever(line, Noise()); }},
        {"text without a prompt after the password", CisFloodStatus,
         [](HostileLine& line) {
             if (line.ReadUntil("\x03") && line.Write("\r\nUser ID: ") && line.ReadUntil("\r") &&
                 line.Write("\r\nPassword: ") && line.ReadUntil("\r")) {
                 Forever(line, Chatter);
             }
         }},
        {"a SCAN line that never ends", CisScanFloodStatus,
         [](HostileLine& line) {
             if (LogIn(line) && line.ReadUntil("SCAN\r") && line.Write("\r\n\r\n")) {
                 Forever(line, std::string(256, 'x'));
             }
         }},
        {"a SCAN listing that never ends", CisScanFloodStatus,
         [](HostileLine& line) {
             if (LogIn(line) && line.ReadUntil("SCAN\r") && line.Write("\r\n\r\n")) {
                 Forever(line, "  1 Joe Bloggs/Welcome\r\n30-Jul-93 09:15 EDT 70001,1 LENGTH 40"
                               "\r\n\r\n");
             }
         }},
        {"text without end in place of the download's question", CisFloodStatus,
         [](HostileLine& line) {
             if (DownloadAsked(line)) {
                 Forever(line, Chatter);
             }
         }},
        {"ENQs without end in place of the transfer", CisFloodStatus,
         [](HostileLine& line) {
             if (TransferAwaited(line)) {
                 Forever(line, std::string(64, '\x05'));
             }
         }},
        {"WACKs without end in place of the transfer", CisFloodStatus,
         [](HostileLine& line) {
             if (TransferAwaited(line)) {
                 Forever(line, std::string("\x10;"));
             }
         }},
        {"garbage packets in place of the transfer", CisFloodStatus,
         [](HostileLine& line) {
             if (TransferAwaited(line)) {
                 Forever(line, std::string("\x10") + "B1TGarbage that is no packet\x03" + "zz");
             }
         }},
    };
}

// One test per misbehaviour, so that they run side by side: each takes half a minute or more
// of the session's own pauses.
class HostileCis : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HostileCis, MisbehaviourEndsTheSessionInBoundedTimeAndMemory) {
    const HostileCase c = Cases().at(GetParam());
    SCOPED_TRACE(c.label);
    // A rate every build keeps up with, so that no overrun ends a flood before its limit.
    CisWorld world({"--baud", "19200"});
    HostileService service(c.script);
    const HostileRun run = RunAgainstHostile(world, service, {}, SessionLimit);
    ExpectBoundedEnd(world, service, run, c.status, "Logging off CompuServe");
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileCis, ::testing::Range<std::size_t>(0, Cases().size()));

} // namespace
