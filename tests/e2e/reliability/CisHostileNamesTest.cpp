// Names the CompuServe service gives are never places. A binary message's subject (a parent
// folder, a drive path, control characters, a device name) becomes an 8.3 attachment name of
// no harm, the file stored beside the incoming folder under a name of corvid's own; and a
// download the service names otherwise than corvid asked is not kept, nor is any file of that
// name written over.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/ExitStatus.h"
#include "tests/e2e/cis/CisWorld.h"
#include "tests/e2e/reliability/WorldFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace cise2e;

bool HarmlessName(const std::string& name) {
    static const std::vector<std::string> devices = {"CON",  "PRN",  "AUX",  "NUL",
                                                     "COM1", "COM2", "COM3", "COM4",
                                                     "LPT1", "LPT2", "LPT3", "CLOCK$"};
    std::string base = name.substr(0, name.find('.'));
    std::transform(base.begin(), base.end(), base.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const bool printable = std::all_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) > 0x20 && c != 0x7F;
    });
    return printable && name.size() <= 12 && name.find_first_of("\\/:") == std::string::npos &&
           name != "." && name != ".." &&
           std::find(devices.begin(), devices.end(), base) == devices.end();
}

void AddBinary(CisWorld& world, int i, const std::string& subject) {
    const std::string file = "files/n" + std::to_string(i) + ".bin";
    WriteFile(world.Path(file), "bytes of file " + std::to_string(i) + "\r\n");
    world.AddMailbox("m" + std::to_string(i) + ".msg",
                     "FROM: Print Shop\nID: 70001,2\nSUBJECT: " + subject +
                         "\nDATE: 1993-07-30 14:05\nBINARY: " + world.Path(file).string() + "\n");
}

TEST(HostileCisNames, BinaryMessageSubjectsNeverChooseWhereAFileIsWritten) {
    CisWorld world({"--send", "no"});
    const std::string outside = "/tmp/corvid-evil-cis-" + std::to_string(getpid());
    const std::vector<std::string> subjects = {
        "..\\..\\EVIL1.BIN",
        "C:" + outside + "\\EVIL2.BIN",
        std::string("\x1b[2J\x07") + "EVIL3.BIN",
        "..",
        "CON",
        "NUL.TXT",
        "LPT1",
        "MAIL.IN",
        std::string(300, 'E') + ".BIN",
    };
    for (std::size_t i = 0; i < subjects.size(); i++) {
        AddBinary(world, static_cast<int>(i), subjects[i]);
    }
    const std::set<std::string> before = FilesUnder(world.Path(""));

    const RunResult run = world.Run({"--consume"});
    EXPECT_EQ(run.exitCode, 0) << world.Story(run);
    EXPECT_FALSE(fs::exists(outside)) << "nothing written outside";

    const std::vector<StoredMessage> stored = world.ReadFolder(world.InFolder());
    ASSERT_EQ(stored.size(), subjects.size()) << world.Story(run);
    std::vector<std::string> kept = {"host/corvid.log", "rec/*", "corvid.*", "sim.log",
                                     "mail/MAIL.IN"};
    for (std::size_t i = 0; i < stored.size(); i++) {
        const MessageHeader& header = stored[i].header;
        EXPECT_EQ(stored[i].attachment, "bytes of file " + std::to_string(i) + "\r\n") << i;
        EXPECT_TRUE(HarmlessName(header.AttachName)) << i << ": " << header.AttachName;
        const std::string file = StoredAttachmentFile(world, header);
        ASSERT_FALSE(file.empty()) << header.AttachPath;
        EXPECT_EQ(fs::path(file).parent_path(), "mail") << file;
        kept.push_back(file);
    }
    const std::vector<std::string> added = FilesAddedBeyond(world, before, kept);
    EXPECT_TRUE(added.empty()) << ::testing::PrintToString(added);
}

TEST(HostileCisNames, DownloadNamedOtherwiseIsNotKeptNorWrittenOver) {
    struct Row {
        const char* label;
        std::string name; // the name the service gives its download
        std::string shown; // in the status line
    };
    const Row rows[] = {
        {"a new file up the tree", "..\\..\\EVIL.BIN", "EVIL.BIN"},
        {"a file that is there", "KEEP.TXT", "KEEP.TXT"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CisWorld world({"--send", "no"});
        AddBinary(world, 1, "REPORT.BIN");
        world.AddMailbox("t.msg", "FROM: Joe Bloggs\nID: 70001,1\nSUBJECT: Welcome\n\nHello.\n");
        WriteFile(world.Path("work/KEEP.TXT"), "kept as it was\r\n");
        const std::set<std::string> before = FilesUnder(world.Path(""));

        const RunResult run = world.Run({"--consume", "--fault", "download-as:" + row.name});
        // The download not kept stays at the service.
        EXPECT_EQ(run.exitCode, ExitTryAgain) << world.Story(run);
        EXPECT_NE(run.out.find("CompuServe sent a file under another name: " + row.shown +
                               " not kept"),
                  std::string::npos)
            << run.out;
        EXPECT_TRUE(world.ReadFolder(world.InFolder()).empty()) << "nothing is stored";
        EXPECT_EQ(world.RecordFile("DELETED.LST"), "") << "so nothing is deleted";
        EXPECT_EQ(ReadFile(world.Path("work/KEEP.TXT")), "kept as it was\r\n");
        EXPECT_FALSE(fs::exists(world.Path("EVIL.BIN")));
        const std::vector<std::string> added = FilesAddedBeyond(
            world, before, {"host/corvid.log", "rec/*", "corvid.*", "sim.log", "mail/MAIL.IN"});
        EXPECT_TRUE(added.empty()) << ::testing::PrintToString(added);
    }
}

} // namespace
