/*
 * Runs corvid-tlinfo's create, show and help commands in scratch folders and checks what they
 * write and print. Each written TLINFO.DAT is read back through the application's own
 * DecodeHostInfo, so the tests compare whole HostInfoRecord values rather than bytes. Stored host
 * paths are turned back through the DOS path layer. Refused requests are checked by exit status,
 * by a non-empty reason, and by no file appearing.
 */
#include "app/LoadHostInfo.h"
#include "platform/dos/Dos.h"
#include "tests/e2e/startup/Programs.h"
#include "tests/support/ServiceWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Prepends corvid-tlinfo to the arguments and runs it in the given folder with RunProgram's
// cleaned environment.
ChildRun Tlinfo(const std::vector<std::string>& arguments, const fs::path& workingDir) {
    std::vector<std::string> argv{BuildFolderProgram("corvid-tlinfo")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(argv, workingDir);
}

HostInfoRecord ReadRecord(const fs::path& file) {
    const std::string bytes = ReadFile(file);
    HostInfoBytes record{};
    // A size mismatch is reported but does not stop the decode: copy_n copies at most the record's
    // size, and a short file leaves the rest of the value-initialised record zero.
    EXPECT_EQ(bytes.size(), HostInfoRecordSize) << file;
    std::copy_n(bytes.begin(), std::min(bytes.size(), record.size()), record.begin());
    return DecodeHostInfo(record);
}

TEST(CorvidTlinfo, CreateWithoutOptionsWritesTheDefaults) {
    ScratchFolder temp;
    // With no folder given, create writes into the working folder.
    const ChildRun made = Tlinfo({"create"}, temp.Path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Fields not set here keep HostInfoRecord's own defaults, so the file must hold those values
    // too.
    HostInfoRecord expected;
    expected.PortType = 1;
    expected.UartBase = 0x3F8;
    expected.UartIrq = 4;
    expected.PortNumber = 1;
    expected.BaudRate = 19200;
    expected.Parity = 0;
    expected.DataBits = 8;
    expected.StopBits = 1;
    expected.SendMail = true;
    expected.ReceiveMail = true;
    expected.DatePicture = "mm/dd/yy";
    expected.TimePicture = "hh:mm:ss";
    EXPECT_EQ(ReadRecord(temp / "TLINFO.DAT"), expected);
    EXPECT_FALSE(fs::exists(temp / "TELVN.CNF")) << "only written when asked";
}

TEST(CorvidTlinfo, EveryFieldIsSetByItsOption) {
    ScratchFolder temp;
    // The folder is named explicitly while the working folder is /, so the file lands in temp
    // because of the argument. The values show the accepted forms: --out-dir=D:\OUT with an equals
    // sign, yes, on and true for true and no for false, and 2F8 as hexadecimal without a prefix.
    const ChildRun made = Tlinfo({"create",
                                  temp.Path().string(),
                                  "--user",
                                  "70000,1",
                                  "--password",
                                  "SECRET",
                                  "--packet",
                                  "CORVID",
                                  "--in-dir",
                                  "C:\\MAIL\\IN",
                                  "--out-dir=D:\\OUT",
                                  "--send",
                                  "no",
                                  "--receive",
                                  "yes",
                                  "--log",
                                  "C:\\CORVID.LOG",
                                  "--date-picture",
                                  "dd-nnn-yy",
                                  "--time-picture",
                                  "hh:mm te",
                                  "--port-type",
                                  "5",
                                  "--uart-base",
                                  "2F8",
                                  "--irq",
                                  "11",
                                  "--port",
                                  "3",
                                  "--baud",
                                  "2400",
                                  "--parity",
                                  "2",
                                  "--data-bits",
                                  "7",
                                  "--stop-bits",
                                  "2",
                                  "--xon-xoff",
                                  "yes",
                                  "--rts-cts",
                                  "on",
                                  "--dtr-dsr",
                                  "true",
                                  "--net-port",
                                  "9",
                                  "--net-params",
                                  "01 02 03",
                                  "--palette",
                                  "71,1F,2E",
                                  "--cnf"},
                                 "/");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    HostInfoRecord expected;
    expected.UserId = "70000,1";
    expected.Password = "SECRET";
    expected.PacketId = "CORVID";
    expected.InDir = "C:\\MAIL\\IN";
    expected.OutDir = "D:\\OUT";
    expected.SendMail = false;
    expected.ReceiveMail = true;
    expected.LogFileName = "C:\\CORVID.LOG";
    expected.DatePicture = "dd-nnn-yy";
    expected.TimePicture = "hh:mm te";
    expected.PortType = 5;
    expected.UartBase = 0x2F8;
    expected.UartIrq = 11;
    expected.PortNumber = 3;
    expected.BaudRate = 2400;
    expected.Parity = 2;
    expected.DataBits = 7;
    expected.StopBits = 2;
    expected.XonXoff = true;
    expected.RtsCts = true;
    expected.DtrDsr = true;
    expected.NetPortNumber = 9;
    // The space-separated hexadecimal "01 02 03" becomes the three bytes 1, 2 and 3.
    expected.NetParamBlock = {1, 2, 3};
    // Each comma-separated pair (71, 1F, 2E) becomes one character of the palette string.
    expected.AppPalette = "\x71\x1F\x2E";
    EXPECT_EQ(ReadRecord(temp / "TLINFO.DAT"), expected);
    EXPECT_TRUE(fs::exists(temp / "TELVN.CNF"));
    // --cnf creates TELVN.CNF with nothing in it.
    EXPECT_EQ(ReadFile(temp / "TELVN.CNF"), "");
}

TEST(CorvidTlinfo, HostPathsAreWrittenAsTheDosPathsThatLeadBackToThem) {
    ScratchFolder temp;
    fs::create_directories(temp / "In");
    const ChildRun made =
        Tlinfo({"create", "--in-dir", (temp / "In").string(), "--log", (temp / "x.log").string()},
               temp.Path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const HostInfoRecord record = ReadRecord(temp / "TLINFO.DAT");
    // The DOS layer is configured before converting, and the result is asserted because both
    // conversions depend on it.
    ASSERT_TRUE(DosConfigure(""));
    std::string host;
    ASSERT_EQ(DosToHostPath(record.InDir, host), DosOk) << record.InDir;
    EXPECT_EQ(fs::path(host), temp / "In");
    ASSERT_EQ(DosToHostPath(record.LogFileName, host), DosOk) << record.LogFileName;
    EXPECT_EQ(fs::path(host), temp / "x.log");
}

TEST(CorvidTlinfo, ShowListsEveryFieldAndHidesThePasswordUnlessAsked) {
    ScratchFolder temp;
    ASSERT_EQ(
        Tlinfo({"create", "--user", "70000,1", "--password", "PW123", "--packet", "P"}, temp.Path())
            .exitCode,
        0);
    // The record can be named by its folder, by its file, or left out to use the working folder;
    // only the last row passes --show-password.
    struct Row {
        const char* label;
        std::vector<std::string> arguments;
        bool passwordShown;
    };
    const Row rows[] = {
        {"directory, hidden", {"show", temp.Path().string()}, false},
        {"file, hidden", {"show", (temp / "TLINFO.DAT").string()}, false},
        {"current directory, shown", {"show", "--show-password"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const ChildRun shown = Tlinfo(row.arguments, temp.Path());
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        for (const HostFieldLayout& field : HostInfoLayout()) {
            // Each field name from HostInfoLayout must start a line and be followed by a space, so
            // a name that only occurs inside other text does not count.
            EXPECT_NE(shown.out.find("\n" + std::string(field.name) + " "), std::string::npos)
                << field.name;
        }
        // The user id is printed in quotes; the password appears only when asked for.
        EXPECT_NE(shown.out.find("\"70000,1\""), std::string::npos);
        EXPECT_EQ(shown.out.find("PW123") != std::string::npos, row.passwordShown);
    }
}

TEST(CorvidTlinfo, BadRequestsAreRefusedWithoutWritingAnything) {
    ScratchFolder temp;
    // This writes a record one byte shorter than HostInfoRecordSize, and a TELVN.CNF with content
    // that a later create must keep.
    WriteFile(temp / "short/TLINFO.DAT", std::string(HostInfoRecordSize - 1, '\0'));
    WriteFile(temp / "kept/TELVN.CNF", "host settings");
    struct Row {
        const char* label;
        std::vector<std::string> arguments;
        int exitCode;
    };
    const Row rows[] = {
        {"no command", {}, 2},
        {"unknown command", {"make"}, 2},
        {"unknown option", {"create", "--colour", "red"}, 2},
        {"option without its value", {"create", "--user"}, 2},
        {"user id over 30 characters", {"create", "--user", std::string(31, 'u')}, 2},
        {"packet id over 8 characters", {"create", "--packet", "NINECHARS"}, 2},
        {"interrupt line over 15", {"create", "--irq", "16"}, 2},
        {"base address not hexadecimal", {"create", "--uart-base", "3G8"}, 2},
        {"flag neither yes nor no", {"create", "--send", "maybe"}, 2},
        {"negative speed", {"create", "--baud", "-1"}, 2},
        {"parameter block over 15 bytes", {"create", "--net-params", std::string(32, '0')}, 2},
        {"palette with an odd digit", {"create", "--palette", "123"}, 2},
        {"two directories", {"create", "a", "b"}, 2},
        {"password display on create", {"create", "--show-password"}, 2},
        {"create into a missing directory", {"create", (temp / "missing").string()}, 1},
        {"show a missing file", {"show", (temp / "missing").string()}, 1},
        {"show a file one byte short", {"show", (temp / "short").string()}, 1},
    };
    // Every row runs in temp, where a create without a folder would write, so finding no
    // TLINFO.DAT there afterwards shows that no refused create wrote one.
    for (const Row& row : rows) {
        const ChildRun result = Tlinfo(row.arguments, temp.Path());
        EXPECT_EQ(result.exitCode, row.exitCode) << row.label;
        EXPECT_NE(result.err, "") << row.label << ": says why";
    }
    EXPECT_FALSE(fs::exists(temp / "TLINFO.DAT")) << "no refused create wrote a file";

    // A successful create with --cnf into a folder that already has a TELVN.CNF must leave its
    // content untouched.
    ASSERT_EQ(Tlinfo({"create", (temp / "kept").string(), "--cnf"}, temp.Path()).exitCode, 0);
    EXPECT_EQ(ReadFile(temp / "kept/TELVN.CNF"), "host settings")
        << "an existing TELVN.CNF is never emptied";
}

TEST(CorvidTlinfo, HelpNamesEveryOption) {
    ScratchFolder temp;
    const ChildRun help = Tlinfo({"--help"}, temp.Path());
    EXPECT_EQ(help.exitCode, 0);
    // These are the options used when every field is set, plus --show-password; each must appear
    // somewhere in the help text.
    for (const char* option :
         {"--user",         "--password",  "--packet",     "--in-dir",       "--out-dir",
          "--send",         "--receive",   "--log",        "--date-picture", "--time-picture",
          "--port-type",    "--uart-base", "--irq",        "--port",         "--baud",
          "--parity",       "--data-bits", "--stop-bits",  "--xon-xoff",     "--rts-cts",
          "--dtr-dsr",      "--net-port",  "--net-params", "--palette",      "--cnf",
          "--show-password"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
}

} // namespace
