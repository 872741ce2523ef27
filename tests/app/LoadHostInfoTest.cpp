/*
 * Tests LoadHostInfo reading TLINFO.DAT from Startup().ConfigDir on a temporary drive. Files are
 * built with EncodeHostInfo from a valid record, with one field changed or cut short. The first
 * test requires every failure to print exactly one line, return false and leave SendMail and
 * ReceiveMail at their start value of true. The second test requires a whole record to load
 * silently, with anything after it ignored and no I/O error left behind.
 */
#include "app/LoadHostInfo.h"
#include "app/Startup.h"
#include "platform/terminal/Console.h"
#include "tests/app/TempDrive.h"
#include "util/FileHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Every required field is filled. SendMail is false, unlike its start value, so a record that
// really loaded can be told apart from one that did not.
HostInfoRecord Valid() {
    HostInfoRecord r;
    r.UserId = "70000,1";
    r.Password = "SECRET";
    r.PacketId = "CORVID";
    r.InDir = "C:\\MAIL";
    r.OutDir = "C:";
    r.SendMail = false;
    r.ReceiveMail = true;
    r.PortType = 1;
    return r;
}

std::string Bytes(const HostInfoRecord& record) {
    const HostInfoBytes bytes = EncodeHostInfo(record);
    return std::string(bytes.begin(), bytes.end());
}

class LoadHostInfoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ClearIoErrors();
        Startup().ConfigDir = "C:\\HOST\\";
    }

    TempDrive m_drive;
};

TEST_F(LoadHostInfoTest, EachFailureWritesItsOneLine) {
    // Takes a pointer to a string member and returns the encoding of a valid record with only that
    // field emptied.
    auto without = [](std::string HostInfoRecord::*field) {
        HostInfoRecord r = Valid();
        r.*field = "";
        return Bytes(r);
    };
    HostInfoRecord noUserNoPassword = Valid();
    noUserNoPassword.UserId = "";
    noUserNoPassword.Password = "";
    struct Row {
        const char* label;
        bool writeFile;
        std::string contents;
        std::string console;
    };
    // A full record is 383 bytes, so the first 382 bytes are one short. The checks run user id,
    // then password, then packet id, and stop at the first one that fails.
    const Row rows[] = {
        {"no file", false, "", "Error Loading TLINFO.DAT\n"},
        {"empty file", true, "", "Error Loading TLINFO.DAT\n"},
        {"one byte short", true, Bytes(Valid()).substr(0, 382), "Error Loading TLINFO.DAT\n"},
        {"no user id", true, without(&HostInfoRecord::UserId),
         "Must Specify UserID in dialing directory.\n"},
        {"no user id and no password: only the first", true, Bytes(noUserNoPassword),
         "Must Specify UserID in dialing directory.\n"},
        {"no password", true, without(&HostInfoRecord::Password),
         "Must Specify Password in dialing directory.\n"},
        {"no packet id", true, without(&HostInfoRecord::PacketId),
         "Must Specify PacketID in dialing directory.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::error_code ignored;
        // Removed each time so that the no-file row does not see a file left by an earlier row.
        std::filesystem::remove(m_drive.Root() / "HOST" / "TLINFO.DAT", ignored);
        if (row.writeFile) {
            m_drive.Write("HOST/TLINFO.DAT", row.contents);
        }
        // Sets the flags back to true before each load, which the checks after the load rely on.
        ResetParameters();
        std::string console;
        bool loaded = true;
        {
            ScopedConsoleCapture capture(console);
            loaded = LoadHostInfo();
        }
        EXPECT_FALSE(loaded);
        EXPECT_EQ(console, row.console);
        EXPECT_TRUE(Parameters().SendMail) << "flags keep their start value after a failure";
        EXPECT_TRUE(Parameters().ReceiveMail);
    }
}

TEST_F(LoadHostInfoTest, AWholeRecordLoadsAndTheRestOfTheFileIsIgnored) {
    struct Row {
        const char* label;
        std::string trailer;
    };
    // Only the first 383 bytes are read. A second encoded record or a Ctrl-Z with text after it
    // changes nothing.
    const Row rows[] = {
        {"exactly 383 bytes", ""},
        {"a second record follows", Bytes(HostInfoRecord{})},
        {"odd bytes follow", "\x1A junk"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ResetParameters();
        m_drive.Write("HOST/TLINFO.DAT", Bytes(Valid()) + row.trailer);
        std::string console;
        bool loaded = false;
        {
            ScopedConsoleCapture capture(console);
            loaded = LoadHostInfo();
        }
        EXPECT_TRUE(loaded);
        EXPECT_EQ(console, "");
        const SessionParameters& p = Parameters();
        EXPECT_EQ(p.HostInfo.UserId, "70000,1");
        // A trailing backslash is added to InDir, while OutDir, a drive on its own, stays "C:".
        EXPECT_EQ(p.HostInfo.InDir, "C:\\MAIL\\") << "folder directory normalised";
        EXPECT_EQ(p.HostInfo.OutDir, "C:");
        EXPECT_FALSE(p.SendMail) << "copied from the record";
        EXPECT_TRUE(p.ReceiveMail);
        EXPECT_FALSE(IoFailed()) << "no I/O error is left behind";
    }
}

TEST_F(LoadHostInfoTest, FlagsStartTrueAndFollowTheRecord) {
    // These are checked before any load in this test, and this test calls no ResetParameters.
    EXPECT_TRUE(Parameters().SendMail);
    EXPECT_TRUE(Parameters().ReceiveMail);
    HostInfoRecord r = Valid();
    r.SendMail = true;
    r.ReceiveMail = false;
    m_drive.Write("HOST/TLINFO.DAT", Bytes(r));
    std::string console;
    ScopedConsoleCapture capture(console);
    ASSERT_TRUE(LoadHostInfo());
    EXPECT_TRUE(Parameters().SendMail);
    EXPECT_FALSE(Parameters().ReceiveMail);
}

} // namespace
