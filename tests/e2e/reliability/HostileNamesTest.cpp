// Attachment names the MCI Mail service announces are names, never places: whatever the name,
// the file is stored beside the incoming folder under a name of corvid's own, and no other file
// is written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/mci/MciWorld.h"
#include "tests/e2e/reliability/WorldFiles.h"

namespace {

namespace fs = std::filesystem;

bool Printable(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

TEST(HostileNames, AttachmentNamesNeverChooseWhereAFileIsWritten) {
    MciWorld world({"--send", "no"});
    // An absolute place outside the world, reachable through the default drive map.
    const std::string outside = "/tmp/corvid-evil-" + std::to_string(getpid());
    const std::vector<std::string> names = {
        "../EVIL1.BIN",
        "..\\..\\EVIL2.BIN",
        "C:" + outside + "/EVIL3.BIN",
        "C:\\TMP\\EVIL4.BIN",
        std::string("\x1b[2J\x07") + "EVIL5.BIN",
        std::string(300, 'E') + ".BIN",
        "MAIL.IN",
    };
    std::string message = "TO: *Ann Lee / MCI ID: 111-0001\n"
                          "FROM: Kim Lo / MCI ID: 555-0000\n"
                          "SUBJECT: Names\n";
    for (std::size_t i = 0; i < names.size(); i++) {
        const std::string file = "files/n" + std::to_string(i) + ".bin";
        WriteFile(world.Path(file), "bytes of file " + std::to_string(i) + "\r\n");
        message += "ATTACH: " + world.Path(file).string() + "|" + names[i] + "\n";
    }
    world.AddMailbox("001.msg", message + "\nNamed files.\n");
    const std::set<std::string> before = FilesUnder(world.Path(""));

    const RunResult run = world.Run();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(fs::exists(outside)) << "nothing written outside";
    EXPECT_FALSE(fs::exists("/tmp/EVIL4.BIN"));
    EXPECT_FALSE(fs::exists(world.Path("work/MCI.$$$"))) << "the work file is erased";

    const std::vector<StoredMessage> stored = world.ReadFolder(world.InFolder());
    ASSERT_EQ(stored.size(), names.size()) << "one record per attachment";
    // The attachments' work file is not among what may be new: it is erased once each is stored.
    std::vector<std::string> kept = {"host/corvid.log", "rec/*", "corvid.*", "mail/MAIL.IN"};
    for (std::size_t i = 0; i < stored.size(); i++) {
        const MessageHeader& header = stored[i].header;
        EXPECT_EQ(stored[i].attachment, "bytes of file " + std::to_string(i) + "\r\n")
            << "attachment " << i;
        EXPECT_TRUE(Printable(header.AttachName)) << header.AttachName;
        EXPECT_LE(header.AttachName.size(), 12u) << header.AttachName;
        const std::string file = StoredAttachmentFile(world, header);
        ASSERT_FALSE(file.empty()) << header.AttachPath;
        EXPECT_EQ(fs::path(file).parent_path(), "mail") << file;
        kept.push_back(file);
    }
    const std::vector<std::string> added = FilesAddedBeyond(world, before, kept);
    EXPECT_TRUE(added.empty()) << ::testing::PrintToString(added);
}

} // namespace
