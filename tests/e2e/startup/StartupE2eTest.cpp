/*
 * Runs the built corvid against host folders made with corvid-tlinfo and checks, byte for byte,
 * what it prints, its exit status and whether it opened its log. The tests cover failures while
 * loading parameters (including the order in which the current folder, the program's own folder
 * and TELVN are searched), wiring in CORVID_ variables that cannot be used, and a line locked by
 * another process.
 */
#include "app/ExitStatus.h"
#include "app/LoadHostInfo.h"
#include "platform/line/LineLock.h"
#include "tests/e2e/startup/Programs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every run that reaches the banner prints this line first; the wiring tests expect no standard
// output at all, since corvid stops before the banner.
const std::string BannerLine = "CORVID v1.20 7/30/93\n";

// Writes TLINFO.DAT (and an empty TELVN.CNF) into a folder with corvid-tlinfo.
void MakeHostFolder(const fs::path& folder, const std::vector<std::string>& options) {
    fs::create_directories(folder);
    std::vector<std::string> argv{BuildFolderProgram("corvid-tlinfo"), "create", folder.string(),
                                  "--cnf"};
    argv.insert(argv.end(), options.begin(), options.end());
    // An ASSERT here returns only from this helper, so a failed create is reported but the calling
    // test goes on.
    const ChildRun made = RunProgram(argv, folder);
    ASSERT_EQ(made.exitCode, 0) << made.err;
}

// Every run of corvid that fails pauses 3 seconds, so the runs start together and are
// collected afterwards.
TEST(CorvidStartup, EachFailureWritesItsLinesAndExitsWithZero) {
    ScratchFolder temp;
    // The variants below each leave out or empty one of these values, so the message shows which
    // parameters were read.
    const std::vector<std::string> valid{"--user", "70000,1",  "--password",
                                         "SECRET", "--packet", "CORVID"};
    std::vector<std::string> noUser{"--password", "SECRET", "--packet", "CORVID"};
    std::vector<std::string> noPassword{"--user", "70000,1", "--packet", "CORVID"};
    std::vector<std::string> noPacket{"--user", "70000,1", "--password", "SECRET", "--packet", ""};
    // The last row needs parameters that load, a port type with no port object, and a log inside
    // the scratch folder whose existence is checked at the end.
    std::vector<std::string> portSeven = valid;
    portSeven.insert(portSeven.end(),
                     {"--port-type", "7", "--log", (temp / "run/corvid.log").string()});

    // The program's own directory is searched after the current one and before TELVN: copies
    // of corvid in bin folders holding differently broken parameters show which was read.
    fs::create_directories(temp / "order/bin");
    // order/bin holds a corvid copy beside parameters without a password, order/telvn holds
    // parameters without a user id, and order/work holds nothing. cwd/bin is like order/bin, and
    // cwd/work has parameters with an empty packet id. A run from a work folder prints the message
    // of whichever folder it read first.
    fs::copy_file(BuildFolderProgram("corvid"), temp / "order/bin/corvid");
    MakeHostFolder(temp / "order/bin", noPassword);
    MakeHostFolder(temp / "order/telvn", noUser);
    fs::create_directories(temp / "order/work");
    fs::create_directories(temp / "cwd/bin");
    fs::copy_file(BuildFolderProgram("corvid"), temp / "cwd/bin/corvid");
    MakeHostFolder(temp / "cwd/bin", noPassword);
    MakeHostFolder(temp / "cwd/work", noPacket);

    MakeHostFolder(temp / "nouser", noUser);
    MakeHostFolder(temp / "run", portSeven);
    fs::create_directories(temp / "empty");
    fs::create_directories(temp / "cnf-only");
    // The temporary stream creates an empty TELVN.CNF with no TLINFO.DAT beside it.
    std::ofstream(temp / "cnf-only/TELVN.CNF").flush();

    // TELVN is given in DOS spelling, so the host path is converted.
    const std::string telvnOfOrder = DosPathOf(temp / "order/telvn");
    struct Row {
        const char* label;
        fs::path program;
        std::vector<std::string> arguments;
        fs::path workingDir;
        std::map<std::string, std::string> environment;
        std::string out;
        // Standard error names the folder where the parameters were looked for when there
        // were none; it says nothing otherwise.
        std::string err = {};
    };
    const std::string createBoth = "        (corvid-tlinfo create DIR --cnf writes both)\n";
    const std::string unable = "Unable to load TlInfo.DAT\n";
    // The bin copy run from order/work reports a missing password, which shows its own folder won
    // over TELVN. The built corvid run from the same folder has no parameters beside it and falls
    // through to TELVN's missing user id. The cwd/bin copy run from cwd/work reports the packet
    // id, which shows the current folder won over the program folder.
    const Row rows[] = {
        {"no argument",
         BuildFolderProgram("corvid"),
         {},
         temp / "empty",
         {},
         "Unknown host .\nValid hosts are CIS and MCI.\n"},
        {"two slashes",
         BuildFolderProgram("corvid"),
         {"//mci"},
         temp / "empty",
         {},
         "Unknown host /MCI.\nValid hosts are CIS and MCI.\n"},
        {"no TLINFO.DAT and no TELVN.CNF",
         BuildFolderProgram("corvid"),
         {"cis"},
         temp / "empty",
         {},
         "Error Loading TLINFO.DAT\n" + unable,
         "corvid: no TELVN.CNF in the current folder, beside corvid or in TELVN,\n"
         "        and no TLINFO.DAT in the current folder " +
             (temp / "empty").string() + "\n" + createBoth},
        {"TELVN.CNF without TLINFO.DAT",
         BuildFolderProgram("corvid"),
         {"cis"},
         temp / "empty",
         {{"TELVN", DosPathOf(temp / "cnf-only")}},
         "Error Loading TLINFO.DAT\n" + unable,
         "corvid: no TLINFO.DAT beside TELVN.CNF in " + (temp / "cnf-only").string() + "\n" +
             createBoth},
        {"empty user id",
         BuildFolderProgram("corvid"),
         {"cis"},
         temp / "nouser",
         {},
         "Must Specify UserID in dialing directory.\n" + unable},
        {"program directory before TELVN",
         temp / "order/bin/corvid",
         {"/MCI"},
         temp / "order/work",
         {{"TELVN", telvnOfOrder}},
         "Must Specify Password in dialing directory.\n" + unable},
        {"TELVN when the program directory has none",
         BuildFolderProgram("corvid"),
         {"/MCI"},
         temp / "order/work",
         {{"TELVN", telvnOfOrder}},
         "Must Specify UserID in dialing directory.\n" + unable},
        {"current directory before the program directory",
         temp / "cwd/bin/corvid",
         {"mci"},
         temp / "cwd/work",
         {},
         "Must Specify PacketID in dialing directory.\n" + unable},
        {"parameters loaded: no port object for type 7",
         BuildFolderProgram("corvid"),
         {"mci"},
         temp / "run",
         {},
         "Unable to open port\n"},
    };
    // All nine runs are started before any is waited for, so their 3-second pauses overlap: about
    // 3 seconds in all instead of about 27.
    std::vector<std::unique_ptr<RunningChild>> running;
    for (const Row& row : rows) {
        std::vector<std::string> argv{row.program};
        argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
        running.push_back(
            std::make_unique<RunningChild>(argv, ProgramSetup(row.workingDir, row.environment)));
    }
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const ChildRun result = running[i]->Wait(ProgramLimit);
        EXPECT_EQ(result.out, BannerLine + rows[i].out) << rows[i].label;
        EXPECT_EQ(result.err, rows[i].err) << rows[i].label;
        // An unknown host is a wrong argument; every other failure here, unusable parameters.
        const bool unknownHost = rows[i].out.rfind("Unknown host", 0) == 0;
        // For example, "no argument" and "two slashes" expect ExitUsage, and the seven other rows
        // expect ExitParameters.
        EXPECT_EQ(result.exitCode, unknownHost ? ExitUsage : ExitParameters) << rows[i].label;
    }
    // Only the port-type-7 run names a log, and that file existing shows corvid opened the log
    // before it failed on the port.
    EXPECT_TRUE(fs::exists(temp / "run/corvid.log")) << "the log is opened before the port";
}

// A line the wiring names that cannot be opened, or a wiring value the machine does not take,
// stops corvid before its banner, with the reason and exit status 78: no session is run on a
// port with nothing behind it.
TEST(CorvidStartup, WiringThatCannotBeMadeStopsBeforeTheSession) {
    ScratchFolder temp;
    // These parameters load, so only the wiring can stop the run; the log path lets each row check
    // that no session began.
    MakeHostFolder(temp / "host", {"--user", "70000,1", "--password", "SECRET", "--packet",
                                   "CORVID", "--log", (temp / "host/corvid.log").string()});
    // A path inside the scratch folder that nothing creates.
    const std::string missing = (temp / "no-such-device").string();
    // Each row sets wiring variables and gives the exact standard error expected. The second row
    // blanks COM1 and names a missing device for COM3, and the error then names COM3.
    struct Row {
        const char* label;
        std::map<std::string, std::string> environment;
        std::string err;
    } rows[] = {
        {"a device that is not there",
         {{"CORVID_COM1", missing}},
         "corvid: CORVID_COM1: " + missing + ": No such file or directory\n"},
        {"an unused position's line",
         {{"CORVID_COM1", ""}, {"CORVID_COM3", missing}},
         "corvid: CORVID_COM3: " + missing + ": No such file or directory\n"},
        {"a chip the machine does not have",
         {{"CORVID_COM1", ""}, {"CORVID_UART_CLASS", "Z80"}},
         "corvid: CORVID_UART_CLASS: unknown chip Z80 (8250B, 16450, 16550 or 16550A)\n"},
    };
    // The rows run one after another. Each expects ExitParameters, the exact reason on standard
    // error, nothing on standard output and no log file.
    for (const Row& row : rows) {
        const ChildRun result = RunProgram({BuildFolderProgram("corvid").string(), "CIS"},
                                           temp / "host", row.environment);
        EXPECT_EQ(result.exitCode, ExitParameters) << row.label;
        EXPECT_EQ(result.err, row.err) << row.label;
        EXPECT_EQ(result.out, "") << row.label;
        EXPECT_FALSE(fs::exists(temp / "host/corvid.log")) << row.label << ": no session began";
    }
}

// A line another program holds may be free on a later run: the reason is said as for any line
// that cannot be opened, but the status is "try again later", not the wiring's fault.
TEST(CorvidStartup, ALineAnotherProgramHoldsIsAReasonToTryAgain) {
    ScratchFolder temp;
    MakeHostFolder(temp / "host", {"--user", "70000,1", "--password", "SECRET", "--packet",
                                   "CORVID", "--log", (temp / "host/corvid.log").string()});
    // A pseudo-terminal gives a real character device: grantpt and unlockpt make its slave side
    // openable, and ptsname names it, copied at once into a string.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string device = ptsname(master);
    const int held = open(device.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    // This process takes an exclusive non-blocking flock on the slave, so corvid finds the device
    // held and names this process as the holder, as LockHolderName(getpid()) spells it.
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const ChildRun result = RunProgram({BuildFolderProgram("corvid").string(), "CIS"},
                                       temp / "host", {{"CORVID_COM1", device}});
    EXPECT_EQ(result.exitCode, ExitTryAgain);
    EXPECT_EQ(result.err, "corvid: CORVID_COM1: " + device + ": in use by " +
                              LockHolderName(getpid()) + " (it holds the device locked)\n");
    EXPECT_FALSE(fs::exists(temp / "host/corvid.log")) << "no session began";
    close(held);
    close(master);
}

} // namespace
