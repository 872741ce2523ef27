// A real run against the simulator at its end: the gateway's last reply reaches the service
// before the line is dropped.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/mci/MciWorld.h"

namespace {

TEST(MciLogOff, ServicesTermIsAnsweredBeforeTheLineDrops) {
    // The service ends the session with TERM; the gateway answers it and hangs up at once. The
    // answer used to be lost in the UART and the line when DTR fell.
    for (int run = 0; run < 3; ++run) {
        MciWorld world;
        world.AddMailbox("a.msg", "FROM: Joe / MCI ID: 1\nSUBJECT: Hi\n\nHello\n");
        const std::string trace = world.Path("trace.err").string();
        const RunResult result = world.Run({"--finish", "term", "--trace", "2>" + trace});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const std::string seen = ReadFile(trace);
        EXPECT_NE(seen.find("/REPLY TERM 100 (checksum good)"), std::string::npos)
            << "run " << run << ":\n"
            << seen;
    }
}

} // namespace
