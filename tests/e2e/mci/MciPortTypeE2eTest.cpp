// The MCI Mail session end to end through every other driver: the int 14h services (port types
// 2, 4 and 5, behind CORVID_COM1) and the int 6Bh service (3 and 6, behind CORVID_NET0).
#include "tests/e2e/mci/MciWorld.h"
#include "tests/support/PortTypeCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class MciPortType : public ::testing::TestWithParam<PortTypeCase> {
  protected:
    MciWorld& World() {
        if (!m_world) {
            const PortTypeCase& c = GetParam();
            // On the network port types the service keeps the line as the host left it
            // (9600 bps) until the parameter block is sent, which this session never needs.
            m_world = std::make_unique<MciWorld>(PortTypeOptions(c));
            m_world->SetLineVariable(c.variable);
        }
        return *m_world;
    }

    void AddMail() {
        MciWorld& world = World();
        WriteFile(world.Path("files/out.bin"), m_outAttachment);
        world.AddOutgoing("Bob Bee [111-2221]", "First", {"Hello Bob"});
        world.AddOutgoing("Fax Desk [555-1234]", "Second", {"With a file"},
                          {"--routed-to", "FAX", "--attach", world.Path("files/out.bin").string(),
                           "--attach-name", "OUT.BIN"});
        WriteFile(world.Path("files/in.bin"), m_inAttachment);
        world.AddMailbox("001.msg", "TO: *Ann Lee / MCI ID: 111-0001\n"
                                    "FROM: Kim Lo / MCI ID: 555-0000\n"
                                    "SUBJECT: Files\n"
                                    "DATE: 2001-08-31 09:07\n"
                                    "ATTACH: " +
                                        world.Path("files/in.bin").string() +
                                        "|IN.BIN\n"
                                        "\n"
                                        "One file.\n");
        world.AddMailbox("002.msg", "TO: *Ann Lee / MCI ID: 111-0001\n"
                                    "FROM: Joe Bloggs / MCI ID: 987-6543\n"
                                    "SUBJECT: Figures\n"
                                    "DATE: 1993-03-05 15:45\n"
                                    "\n"
                                    "The figures.\n");
    }

    std::vector<std::string> SubjectsAtService() {
        std::vector<std::string> subjects;
        for (const RecordedMessage& m : World().ReadRecord()) {
            for (const std::string& line : m.envelope) {
                if (line.rfind("Subject: ", 0) == 0) {
                    subjects.push_back(line.substr(9));
                }
            }
        }
        return subjects;
    }

    const std::string m_outAttachment = BinaryBytes(1000, 7);
    const std::string m_inAttachment = BinaryBytes(900, 8);

  private:
    std::unique_ptr<MciWorld> m_world;
};

TEST_P(MciPortType, DeliversAndCollectsEverythingByteForByte) {
    AddMail();
    MciWorld& world = World();
    const RunResult run = world.Run();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find("Unable to open port"), std::string::npos) << run.out;

    const std::vector<RecordedMessage> recorded = world.ReadRecord();
    ASSERT_EQ(recorded.size(), 2u) << run.out << run.err;
    EXPECT_EQ(recorded[0].text, Lines{"Hello Bob"});
    EXPECT_EQ(recorded[1].text, Lines{"With a file"});
    ASSERT_EQ(recorded[1].attachments.count("OUT.BIN"), 1u);
    EXPECT_TRUE(recorded[1].attachments.at("OUT.BIN") == m_outAttachment) << "attachment differs";
    EXPECT_FALSE(std::filesystem::exists(world.OutFolder())) << "every message was sent";

    const std::vector<StoredMessage> in = world.ReadFolder(world.InFolder());
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[0].header.Subject, "Files");
    EXPECT_EQ(in[0].header.AttachName, "IN.BIN");
    EXPECT_TRUE(in[0].attachment == m_inAttachment) << "received attachment differs";
    EXPECT_EQ(in[1].header.Subject, "Figures");
    EXPECT_EQ(in[1].lines, Lines{"The figures."});

    const std::string log = ReadFile(world.Path("host/corvid.log"));
    EXPECT_NE(log.find("++ Logging off MCI Mail"), std::string::npos) << log;
}

// Port type 2 has no carrier to lose (it always counts as connected), so its case is not made.
class MciPortTypeWithCarrier : public MciPortType {};

TEST_P(MciPortTypeWithCarrier, CarrierLossLosesNoOutgoingMessage) {
    AddMail();
    MciWorld& world = World();
    const RunResult run = world.Run({"--fault", "drop-carrier:5"});
    // The line lost with mail still to send: a run that may pass when tried again.
    EXPECT_EQ(run.exitCode, 75) << run.err;
    std::vector<std::string> kept;
    for (const StoredMessage& m : world.ReadFolder(world.OutFolder())) {
        kept.push_back(m.header.Subject);
    }
    const std::vector<std::string> delivered = SubjectsAtService();
    for (const char* subject : {"First", "Second"}) {
        const bool inOut = std::count(kept.begin(), kept.end(), subject) == 1;
        const bool atService = std::count(delivered.begin(), delivered.end(), subject) == 1;
        EXPECT_TRUE(inOut || atService) << subject << " lost";
    }
    EXPECT_FALSE(kept.empty()) << "the line went down before all were sent";
}

TEST_P(MciPortType, ServicesTermIsAnsweredBeforeTheLineDrops) {
    MciWorld& world = World();
    world.AddMailbox("a.msg", "FROM: Joe / MCI ID: 1\nSUBJECT: Hi\n\nHello\n");
    const std::string trace = world.Path("trace.err").string();
    const RunResult run = world.Run({"--finish", "term", "--trace", "2>" + trace});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The simulator may still be reading the line's last bytes when corvid has gone: its trace
    // is read until the reply shows or the simulator has had ample time.
    const std::string reply = "/REPLY TERM 100 (checksum good)";
    std::string seen = ReadFile(trace);
    for (int tries = 0; tries < 100 && seen.find(reply) == std::string::npos; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        seen = ReadFile(trace);
    }
    EXPECT_NE(seen.find(reply), std::string::npos) << seen;
}

std::vector<PortTypeCase> CasesWithCarrier() {
    std::vector<PortTypeCase> cases;
    std::copy_if(std::begin(PortTypeCases), std::end(PortTypeCases), std::back_inserter(cases),
                 [](const PortTypeCase& c) { return c.portType != 2; });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(PortTypes, MciPortType, ::testing::ValuesIn(PortTypeCases),
                         PortTypeCaseName);
INSTANTIATE_TEST_SUITE_P(PortTypes, MciPortTypeWithCarrier, ::testing::ValuesIn(CasesWithCarrier()),
                         PortTypeCaseName);

} // namespace
