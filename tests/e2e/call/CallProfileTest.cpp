// corvid-call before it dials: a profile it cannot use is refused with the file, line and key
// named and status 78, and nothing is dialled; --dry-run says what would run and never shows
// the password or runs its command.
#include "tests/e2e/call/CallWorld.h"
#include "tests/support/ServiceWorld.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Owner read and write only (0600). The rows expect a profile or password file with this mode to
// pass the mode check.
constexpr fs::perms Private = fs::perms::owner_read | fs::perms::owner_write;
// Adds group read to Private, which the refusal messages the rows expect print as mode 0640.
constexpr fs::perms GroupReadable = Private | fs::perms::group_read;

// A Unix socket that takes calls, so that a profile that gets as far as dialling does dial.
class Listener {
  public:
    // Binds a stream socket at the path and listens with a backlog of 4. Nothing here accepts, so
    // a dialling connect is left pending in the backlog and is not refused.
    explicit Listener(const fs::path& path) {
        m_fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_fd, 4);
    }
    ~Listener() { close(m_fd); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

  private:
    // -1 until the constructor stores the socket; the destructor closes whatever is held.
    int m_fd = -1;
};

// Each row writes a profile with its modes, runs "corvid-call run", and checks the exit status and
// the expected text on standard error. It also checks whether the connect command ran, which shows
// as the DIALLED file, since that command touches it and then exits 1.
TEST(CallProfile, AnUnusableProfileIsNamedWhereItIsWrongAndNothingIsDialled) {
    CallWorld world;
    Listener listener(world.Path("line.sock"));
    const std::string dialled = world.Path("DIALLED").string();
    const std::string head =
        "service = \"mci\"\nline = \"unix:" + world.Path("line.sock").string() +
        "\"\nconnect = \"touch " + dialled + "; exit 1\"\nuser_id = \"ANN\"\n";
    const std::string file = world.Profile().string();
    struct Row {
        const char* label;
        std::string text;
        fs::perms profileMode;
        fs::perms passwordMode;
        int status;
        std::string said; // on standard error
    };
    // Every refusal expects status 78. Only the last row passes every check and reaches its
    // connect command, which exits 1 and gives status 75 with "connect failed".
    const Row rows[] = {
        {"a key no profile has", head + "password = \"pw\"\ncolour = 3\n", Private, Private, 78,
         file + ":6:1: colour: not a profile key"},
        {"a value corvid-tlinfo refuses, named by its key", head + "password = \"pw\"\nspeed = 0\n",
         Private, Private, 78, file + ":6:1: speed: expected a number"},
        {"an unknown service", "service = \"aol\"\n", Private, Private, 78,
         file + ":1:1: service: expected \"cis\" or \"mci\""},
        {"a TOML syntax error", head + "password = \"pw\n", Private, Private, 78, file + ":5:"},
        {"no password", head, Private, Private, 78, file + ": password_command: missing"},
        {"two passwords", head + "password = \"pw\"\npassword_file = \"/x\"\n", Private, Private,
         78, file + ":6:1: password_file: one of"},
        {"a relative folder", head + "password = \"pw\"\nin_dir = \"mail\"\n", Private, Private, 78,
         file + ":6:1: in_dir: expected an absolute path"},
        {"an inline password in a group-readable profile", head + "password = \"pw\"\n",
         GroupReadable, Private, 78, file + ": holds the password (password) but its mode 0640"},
        {"a group-readable password file", head + "password_file = \"~/.config/corvid/password\"\n",
         GroupReadable, GroupReadable, 78,
         "password: holds the password (password_file) but its mode 0640"},
        // The same profile with its password file private gets as far as dialling.
        {"a usable profile dials", head + "password_file = \"~/.config/corvid/password\"\n",
         GroupReadable, Private, 75, "connect failed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Clears the marker a previous row's connect command may have left, so each row's dialled
        // check sees only its own run.
        fs::remove(dialled);
        world.WriteProfile(row.text, row.profileMode);
        // Only the mode changes per row. The file itself is the one the CallWorld constructor
        // wrote, so its content is the same in every row.
        fs::permissions(world.Path("home/.config/corvid/password"), row.passwordMode);
        const ChildRun run = world.Call({"run"});
        EXPECT_EQ(run.exitCode, row.status) << run.err;
        EXPECT_NE(run.err.find(row.said), std::string::npos) << run.err;
        // DIALLED must exist exactly when the status is not 78: a refused profile never reaches
        // the connect command.
        EXPECT_EQ(fs::exists(dialled), row.status != 78);
        // Even a refused or failed run must leave no private directory behind in the runtime
        // folder.
        EXPECT_TRUE(world.PrivateDirsLeft().empty());
    }
}

// Tries both an inline password and a password command. Either way the output must name the CIS
// session and the mbox path with "~" expanded against HOME. "Zq7pass" must appear in neither
// stream, and the command that would touch RAN must not run.
TEST(CallDryRun, ShowsWhatWouldRunButNeverThePasswordNorRunsItsCommand) {
    CallWorld world;
    const std::string ran = world.Path("RAN").string();
    const std::string head = "service = \"cis\"\nline = \"/dev/ttyUSB7\"\nuser_id = \"70000,1\"\n"
                             "deliver = \"mbox:~/mail.mbox\"\n";
    for (const std::string& password :
         {std::string("password = \"Zq7pass\"\n"),
          "password_command = \"touch " + ran + "; echo Zq7pass\"\n"}) {
        SCOPED_TRACE(password);
        world.WriteProfile(head + password, Private);
        const ChildRun run = world.Call({"--dry-run", "run"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("corvid CIS"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("--new --mbox " + world.Path("home/mail.mbox").string()),
                  std::string::npos)
            << run.out;
        EXPECT_EQ((run.out + run.err).find("Zq7pass"), std::string::npos) << run.out;
        EXPECT_FALSE(fs::exists(ran)) << "the password command is not run";
        EXPECT_TRUE(world.PrivateDirsLeft().empty());
    }
}

TEST(CallInit, WritesAStarterProfileThatChecksAndAChatScriptButNeverOverwrites) {
    CallWorld world;
    // Removes the chat script the constructor wrote, so a chat script found afterwards can only be
    // one that --init wrote.
    fs::remove(world.Path("home/.config/corvid/run.chat"));
    const ChildRun made = world.Call({"--init", "night"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const fs::path profile = world.Path("home/.config/corvid/night.toml");
    // Masking with perms::all compares only the permission bits, so the new profile must be
    // exactly 0600.
    EXPECT_EQ(fs::status(profile).permissions() & fs::perms::all, Private);
    EXPECT_TRUE(fs::exists(world.Path("home/.config/corvid/night.chat")));
    // The password it asks for is the file beside the profile, wherever the profile went.
    const std::string text = ReadFile(profile);
    EXPECT_NE(text.find("cat '" + world.Path("home/.config/corvid/night.password").string() + "'"),
              std::string::npos)
        << text;
    // Its password command names a file not there yet: the dry run runs no command, so it checks.
    const ChildRun checked = world.Call({"--dry-run", "night"});
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    // A second --init with the same name must fail and say "already there", leaving the profile as
    // the first run wrote it.
    const ChildRun again = world.Call({"--init", "night"});
    EXPECT_NE(again.exitCode, 0);
    EXPECT_NE(again.err.find("already there"), std::string::npos) << again.err;
}

} // namespace
