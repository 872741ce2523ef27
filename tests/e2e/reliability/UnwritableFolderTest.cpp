// Sessions whose folders cannot be written. A received message the incoming folder cannot take
// is not acknowledged and stays at the service; an outgoing folder that could not be rewritten
// would keep its sent messages and send them again, so nothing is sent from it. Either way the
// folders stay as they were, a status line says why, and a second session with the folders
// writable again finishes the work.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/ExitStatus.h"
#include "session/MciOutgoing.h"
#include "tests/e2e/reliability/CorvidRun.h"
#include "tests/e2e/reliability/MciMailSet.h"
#include "tests/e2e/reliability/WorldFiles.h"

namespace {

namespace fs = std::filesystem;

constexpr auto SessionLimit = std::chrono::seconds(180);
// Root ignores permission bits: the session then runs as this user, which owns everything but
// what is to be unwritable.
constexpr uid_t OtherUser = 65534;
const fs::path DropPrivileges = "/usr/bin/setpriv";
const std::string NotStored = "Not stored, left at MCI Mail: ";

enum class Lock { InFolderReadOnly, OutFolderReadOnly, MailDirectoryOfAnotherUser };

struct UnwritableCase {
    const char* label;
    Lock lock;
    bool sends;  // the outgoing mail goes out
    bool stores; // the waiting mail is stored
    std::vector<std::string> statuses; // lines the session prints (a prefix of each)
};

void ChownTree(const fs::path& root, uid_t user) {
    ASSERT_EQ(chown(root.c_str(), user, user), 0) << root;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        ASSERT_EQ(lchown(entry.path().c_str(), user, user), 0) << entry.path();
    }
}

void MakeReadOnly(const fs::path& file) {
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// The incoming folder made as corvid-folder makes a missing one: its preamble alone.
void CreateInFolder(MciWorld& world) {
    const Ended made = RunFolderTool(world, {"list", world.InFolder().string()}, "create-in");
    ASSERT_EQ(made.exitCode, 0) << made.err;
}

bool OutputHas(const Ended& ended, const std::string& prefix) {
    return ended.out.find("\n" + prefix) != std::string::npos ||
           ended.out.rfind(prefix, 0) == 0;
}

TEST(UnwritableFolder, NothingIsAcknowledgedOrSentThatAFolderCannotKeep) {
    const std::vector<UnwritableCase> cases = {
        {"the incoming folder is read-only", Lock::InFolderReadOnly, true, false, {NotStored}},
        {"the outgoing folder is read-only", Lock::OutFolderReadOnly, false, true,
         {OutFolderHeldStatus}},
        {"the folders' directory belongs to another user", Lock::MailDirectoryOfAnotherUser,
         false, false, {OutFolderHeldStatus, NotStored}},
    };
    for (const UnwritableCase& c : cases) {
        SCOPED_TRACE(c.label);
        MciWorld world;
        const MciMailSet mail(11);
        mail.Fill(world);
        CreateInFolder(world);
        SpawnOptions options = CorvidOptions(world, "--reply-wait 3000", "locked");
        fs::path program = BuildProgram("corvid");
        std::vector<std::string> arguments = {"MCI"};
        switch (c.lock) {
        case Lock::InFolderReadOnly:
            MakeReadOnly(world.InFolder());
            break;
        case Lock::OutFolderReadOnly:
            MakeReadOnly(world.OutFolder());
            break;
        case Lock::MailDirectoryOfAnotherUser:
            // The last case: a skip ends the test.
            if (geteuid() != 0 || !fs::exists(DropPrivileges)) {
                GTEST_SKIP() << "running as another user needs root and " << DropPrivileges;
            }
            ChownTree(world.Path(""), OtherUser);
            ChownTree(world.Path("mail"), 0);
            fs::permissions(world.Path("mail"), fs::perms::owner_all | fs::perms::group_read |
                                                    fs::perms::group_exec |
                                                    fs::perms::others_read |
                                                    fs::perms::others_exec);
            arguments = {"--reuid=" + std::to_string(OtherUser),
                         "--regid=" + std::to_string(OtherUser), "--clear-groups",
                         program.string(), "MCI"};
            program = DropPrivileges;
            break;
        }
        const std::string inBefore = ReadFile(world.InFolder());
        const std::string outBefore = ReadFile(world.OutFolder());

        const Ended ended = WaitEnded(Spawn(program, arguments, options), SessionLimit);
        EXPECT_TRUE(ended.exited) << "the session ends by itself";
        EXPECT_EQ(ended.exitCode, ExitIoError) << ended.err;
        for (const std::string& status : c.statuses) {
            EXPECT_TRUE(OutputHas(ended, status)) << status << "\n" << ended.out;
        }
        EXPECT_EQ(OutputHas(ended, "Message sent OK"), c.sends) << ended.out;
        EXPECT_EQ(OutputHas(ended, "Binary attachment received"), c.stores) << ended.out;
        const MailCheck first = CheckMciMail(world, mail);
        EXPECT_TRUE(first.violations.empty()) << ::testing::PrintToString(first.violations);
        EXPECT_EQ(first.sent, c.sends ? 3 : 0);
        EXPECT_EQ(first.collected, c.stores ? 2 : 0);
        if (!c.sends) {
            EXPECT_EQ(ReadFile(world.OutFolder()), outBefore) << "the queue is kept as it was";
        }
        if (!c.stores) {
            EXPECT_EQ(ReadFile(world.InFolder()), inBefore) << "nothing is half-written";
        }

        // Writable again: what stayed goes now, nothing twice.
        if (c.lock == Lock::MailDirectoryOfAnotherUser) {
            ChownTree(world.Path(""), 0);
        }
        fs::permissions(world.Path("mail"), fs::perms::owner_all);
        for (const fs::path& folder : {world.InFolder(), world.OutFolder()}) {
            if (fs::exists(folder)) {
                fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_write);
            }
        }
        const Ended again = RunCorvidSession(
            world, CorvidOptions(world, "--reply-wait 3000", "again"), SessionLimit);
        EXPECT_EQ(again.exitCode, 0) << again.err;
        const MailCheck second = CheckMciMail(world, mail);
        EXPECT_TRUE(second.violations.empty()) << ::testing::PrintToString(second.violations);
        EXPECT_EQ(second.sent, 3);
        EXPECT_EQ(second.collected, 2);
        EXPECT_TRUE(second.queuedAndRecorded.empty());
        EXPECT_EQ(second.storedTwice, 0);
    }
}

} // namespace
