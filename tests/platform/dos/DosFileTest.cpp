// Files by handle, error numbers, attributes, file times, renames and unique files.
#include <functional>
#include <set>

#include "tests/platform/dos/DosFixture.h"

namespace {

// Each test starts from a Work directory holding Data.Bin, with ten digit bytes, and Locked.Txt,
// marked read-only. Most rows below open, fail on or rename these two files.
class DosFileTest : public DosFolderTest {
  protected:
    void SetUp() override {
        DosFolderTest::SetUp();
        MakeDir("Work");
        MakeFile("Work/Data.Bin", "0123456789");
        MakeFile("Work/Locked.Txt", "locked");
        MakeReadOnly("Work/Locked.Txt");
    }
};

// "hello, world" is 12 bytes, so seeking to 7 leaves 5 to read and the 32-byte read stops at
// "world". Seeking -7 from the end gives 12 - 7 = 5, and truncating there cuts the file to
// "hello".
TEST_F(DosFileTest, WritesSeeksReadsAndCuts) {
    DosHandle handle = 0;
    ASSERT_EQ(DosCreate("C:\\WORK\\New.Dat", 0, handle), DosOk);
    EXPECT_GE(handle, DosFirstFileHandle);
    uint32_t done = 0;
    ASSERT_EQ(DosWrite(handle, "hello, world", 12, done), DosOk);
    EXPECT_EQ(done, 12u);
    int64_t position = -1;
    ASSERT_EQ(DosSeek(handle, 7, DosSeekFrom::Start, position), DosOk);
    EXPECT_EQ(position, 7);
    char buffer[32] = {};
    ASSERT_EQ(DosRead(handle, buffer, sizeof buffer, done), DosOk);
    EXPECT_EQ(std::string(buffer, done), "world"); // a short read at the end is no error
    ASSERT_EQ(DosSeek(handle, -7, DosSeekFrom::End, position), DosOk);
    EXPECT_EQ(position, 5);
    // Truncate cuts at the current position, here 5.
    ASSERT_EQ(DosTruncate(handle), DosOk);
    int64_t size = 0;
    ASSERT_EQ(DosFileSize(handle, size), DosOk);
    EXPECT_EQ(size, 5);
    ASSERT_EQ(DosSeek(handle, 0, DosSeekFrom::Current, position), DosOk);
    EXPECT_EQ(position, 5); // the size call does not move the position
    ASSERT_EQ(DosClose(handle), DosOk);
    EXPECT_EQ(ReadFile("Work/New.Dat"), "hello");
    // A zero count shows the close released the handle's slot.
    EXPECT_EQ(DosOpenHandleCount(), 0);

    // Creating over an existing file (spelled in another case) empties it.
    ASSERT_EQ(DosCreate("c:\\work\\data.bin", 0, handle), DosOk);
    ASSERT_EQ(DosClose(handle), DosOk);
    // The lower-case name found the host's Data.Bin and emptied it, keeping its spelling instead
    // of making a second entry named data.bin.
    EXPECT_EQ(ReadFile("Work/Data.Bin"), "");
    EXPECT_FALSE(Exists("Work/data.bin"));
}

// Each row is one expected failure: a label for the trace, the call as a closure over the test's
// locals, and the DOS error number it must return.
struct ErrorRow {
    const char* label;
    std::function<uint16_t()> call;
    uint16_t code;
};

TEST_F(DosFileTest, ReportsDosErrorNumbers) {
    MakeFile("Work/Exists.Txt", "x");
    DosHandle handle = 0;
    DosHandle readOnly = 0;
    DosHandle writeOnly = 0;
    // Two handles stay open through the table: a read-only one for the write and cut rows, and a
    // write-only one for the read row.
    ASSERT_EQ(DosOpen("C:\\WORK\\DATA.BIN", DosAccessRead, readOnly), DosOk);
    ASSERT_EQ(DosOpen("C:\\WORK\\EXISTS.TXT", DosAccessWrite | DosShareDenyWrite, writeOnly),
              DosOk);
    char buffer[4] = {};
    uint32_t done = 0;
    int64_t position = 0;
    // A drive that maps nowhere gives PathNotFound, not FileNotFound, and directories, read-only
    // files and existing targets give AccessDenied. A standard device number such as 0, a
    // never-opened 30 and DosMaxHandles, one past the table, are all invalid handles. The
    // create-new row spells the name in lower case to show that matching ignores case.
    const ErrorRow rows[] = {
        {"open a missing file", [&] { return DosOpen("C:\\WORK\\NONE", 0, handle); },
         DosErrFileNotFound},
        {"open in a missing directory", [&] { return DosOpen("C:\\NONE\\X", 0, handle); },
         DosErrPathNotFound},
        {"open on an unmapped drive", [&] { return DosOpen("Q:\\X", 0, handle); },
         DosErrPathNotFound},
        {"open a directory", [&] { return DosOpen("C:\\WORK", 0, handle); }, DosErrAccessDenied},
        {"open a read-only file for read and write",
         [&] { return DosOpen("C:\\WORK\\LOCKED.TXT", DosAccessReadWrite, handle); },
         DosErrAccessDenied},
        {"open with an invalid access code",
         [&] { return DosOpen("C:\\WORK\\DATA.BIN", 3, handle); }, DosErrInvalidAccess},
        {"read through a handle never opened", [&] { return DosRead(30, buffer, 4, done); },
         DosErrInvalidHandle},
        {"read through a standard device number", [&] { return DosRead(0, buffer, 4, done); },
         DosErrInvalidHandle},
        {"seek through a handle out of range",
         [&] { return DosSeek(DosMaxHandles, 0, DosSeekFrom::Start, position); },
         DosErrInvalidHandle},
        {"write through a read-only handle", [&] { return DosWrite(readOnly, "ab", 2, done); },
         DosErrAccessDenied},
        {"cut through a read-only handle", [&] { return DosTruncate(readOnly); },
         DosErrAccessDenied},
        {"read through a write-only handle", [&] { return DosRead(writeOnly, buffer, 4, done); },
         DosErrAccessDenied},
        {"seek before the start",
         [&] { return DosSeek(readOnly, -1, DosSeekFrom::Start, position); }, DosErrSeek},
        {"create over a read-only file",
         [&] { return DosCreate("C:\\WORK\\LOCKED.TXT", 0, handle); }, DosErrAccessDenied},
        {"create in a missing directory", [&] { return DosCreate("C:\\NONE\\X", 0, handle); },
         DosErrPathNotFound},
        {"create-new over an existing file",
         [&] { return DosCreateNew("C:\\WORK\\exists.txt", 0, handle); }, DosErrFileExists},
        {"erase a missing file", [&] { return DosErase("C:\\WORK\\NONE"); }, DosErrFileNotFound},
        {"erase a read-only file", [&] { return DosErase("C:\\WORK\\LOCKED.TXT"); },
         DosErrAccessDenied},
        {"erase a directory", [&] { return DosErase("C:\\WORK"); }, DosErrAccessDenied},
        {"rename a missing file", [&] { return DosRename("C:\\WORK\\NONE", "C:\\WORK\\X"); },
         DosErrFileNotFound},
        {"rename onto an existing file",
         [&] { return DosRename("C:\\WORK\\DATA.BIN", "C:\\WORK\\EXISTS.TXT"); },
         DosErrAccessDenied},
        {"attributes of a missing file",
         [&] {
             uint8_t attributes = 0;
             return DosGetAttributes("C:\\WORK\\NONE", attributes);
         },
         DosErrFileNotFound},
        {"make a directory that exists", [&] { return DosMakeDir("C:\\WORK"); },
         DosErrAccessDenied},
        {"remove a directory that is not empty", [&] { return DosRemoveDir("C:\\WORK"); },
         DosErrAccessDenied},
    };
    for (const ErrorRow& row : rows) {
        SCOPED_TRACE(row.label);
        // Taking the I/O result before each row drains whatever the previous row left pending, so
        // no row depends on the one before it.
        DosTakeIoResult();
        EXPECT_EQ(row.call(), row.code);
    }
    EXPECT_EQ(DosClose(readOnly), DosOk);
    // A second close of the same handle fails, because the first one freed the slot.
    EXPECT_EQ(DosClose(readOnly), DosErrInvalidHandle);
    EXPECT_EQ(DosClose(writeOnly), DosOk);
    // Nothing was changed by the failures.
    EXPECT_EQ(ReadFile("Work/Data.Bin"), "0123456789");
    EXPECT_EQ(ReadFile("Work/Exists.Txt"), "x");
    EXPECT_TRUE(Exists("Work/Locked.Txt"));
    EXPECT_EQ(DosOpenHandleCount(), 0);
}

TEST_F(DosFileTest, ReportsAFullDiskAsAWriteError) {
    // D: now maps to the host's /dev, so D:\FULL opens /dev/full, where every write fails for lack
    // of space. done starts at 99 to show the failing write sets it to 0, and the error is also
    // left as the pending I/O result.
    ASSERT_TRUE(DosConfigure("C=" + m_root + ";D=/dev", m_root));
    DosHandle handle = 0;
    ASSERT_EQ(DosOpen("D:\\FULL", DosAccessWrite, handle), DosOk);
    DosTakeIoResult();
    uint32_t done = 99;
    EXPECT_EQ(DosWrite(handle, "abc", 3, done), DosErrDiskWrite);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(DosTakeIoResult(), DosErrDiskWrite);
    EXPECT_EQ(DosClose(handle), DosOk);
}

// Opening the same file until the table is full must yield one distinct handle for each slot from
// DosFirstFileHandle up to DosMaxHandles. The ASSERT_LE stops the loop if the limit never comes.
TEST_F(DosFileTest, RunsOutOfHandlesAndRecovers) {
    std::vector<DosHandle> handles;
    DosHandle handle = 0;
    uint16_t code = DosOk;
    while ((code = DosOpen("C:\\WORK\\DATA.BIN", DosAccessRead, handle)) == DosOk) {
        handles.push_back(handle);
        ASSERT_LE(handles.size(), size_t{DosMaxHandles});
    }
    EXPECT_EQ(code, DosErrTooManyOpenFiles);
    EXPECT_EQ(handles.size(), size_t{DosMaxHandles - DosFirstFileHandle});
    EXPECT_EQ(std::set<DosHandle>(handles.begin(), handles.end()).size(), handles.size());
    // Create fails the same way, and no host file is left behind.
    EXPECT_EQ(DosCreate("C:\\WORK\\MORE", 0, handle), DosErrTooManyOpenFiles);
    EXPECT_FALSE(Exists("Work/MORE")); // no file is made without a handle for it
    // Closing one handle frees exactly one slot, so the next open must take that handle.
    ASSERT_EQ(DosClose(handles[3]), DosOk);
    ASSERT_EQ(DosOpen("C:\\WORK\\DATA.BIN", DosAccessRead, handle), DosOk);
    EXPECT_EQ(handle, handles[3]);
}

TEST_F(DosFileTest, KeepsFailuresPendingUntilTaken) {
    // Both the I/O result and the pending DOS error start empty. The failed open's error then
    // stays pending through a later successful open, and one take returns it and resets it to
    // DosOk.
    DosTakeIoResult();
    DosClearPendingError();
    DosHandle handle = 0;
    EXPECT_EQ(DosOpen("C:\\WORK\\NONE", 0, handle), DosErrFileNotFound);
    ASSERT_EQ(DosOpen("C:\\WORK\\DATA.BIN", 0, handle), DosOk); // success leaves it pending
    EXPECT_EQ(DosTakeIoResult(), DosErrFileNotFound);
    EXPECT_EQ(DosTakeIoResult(), DosOk);
    EXPECT_EQ(DosClose(handle), DosOk);

    // Attribute calls leave their result as the pending DOS error, not as an I/O result.
    uint8_t attributes = 0;
    EXPECT_EQ(DosGetAttributes("C:\\WORK\\NONE", attributes), DosErrFileNotFound);
    EXPECT_EQ(DosTakeIoResult(), DosOk);
    EXPECT_EQ(DosPendingError(), DosErrFileNotFound);
    EXPECT_EQ(DosPendingError(), DosErrFileNotFound); // stays until cleared
    DosClearPendingError();
    EXPECT_EQ(DosPendingError(), DosOk);
}

// A host name starting with a dot reports FaHidden along with FaArchive.
TEST_F(DosFileTest, ShowsAndSetsAttributes) {
    MakeFile("Work/.profile");
    const struct {
        const char* label;
        const char* path;
        uint8_t attributes;
    } rows[] = {
        {"plain file", "C:\\WORK\\DATA.BIN", FaArchive},
        {"read-only file", "C:\\WORK\\LOCKED.TXT", FaArchive | FaReadOnly},
        {"directory", "C:\\WORK", FaDirectory},
        {"dot file is hidden", "C:\\WORK\\.PROFILE", FaArchive | FaHidden},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // The value starts at 0xFF, so a call that wrote nothing would not match any row.
        uint8_t attributes = 0xFF;
        EXPECT_EQ(DosGetAttributes(row.path, attributes), DosOk);
        EXPECT_EQ(attributes, row.attributes);
    }
    uint8_t attributes = 0;
    DosHandle handle = 0;
    // Setting FaReadOnly makes the file refuse write opens, and clearing it on Locked.Txt lets a
    // read-write open succeed. FaDirectory cannot be set on a file.
    ASSERT_EQ(DosSetAttributes("C:\\WORK\\DATA.BIN", FaReadOnly | FaArchive), DosOk);
    EXPECT_EQ(DosOpen("C:\\WORK\\DATA.BIN", DosAccessWrite, handle), DosErrAccessDenied);
    ASSERT_EQ(DosGetAttributes("C:\\WORK\\DATA.BIN", attributes), DosOk);
    EXPECT_EQ(attributes, FaReadOnly | FaArchive);
    ASSERT_EQ(DosSetAttributes("C:\\WORK\\LOCKED.TXT", FaArchive), DosOk);
    ASSERT_EQ(DosOpen("C:\\WORK\\LOCKED.TXT", DosAccessReadWrite, handle), DosOk);
    EXPECT_EQ(DosClose(handle), DosOk);
    EXPECT_EQ(DosSetAttributes("C:\\WORK\\LOCKED.TXT", FaDirectory), DosErrAccessDenied);
}

// Each row packs and unpacks a time. Seconds are kept in two-second steps, so 59 comes back as 58,
// and years are held to 1980 through 2107.
TEST_F(DosFileTest, PacksDatesAndTimes) {
    const struct {
        const char* label;
        LocalDateTime when;
        LocalDateTime back;
    } rows[] = {
        {"ordinary", {1993, 7, 30, 14, 5, 58}, {1993, 7, 30, 14, 5, 58}},
        {"odd seconds round down", {2026, 12, 12, 23, 59, 59}, {2026, 12, 12, 23, 59, 58}},
        {"first day", {1980, 1, 1, 0, 0, 0}, {1980, 1, 1, 0, 0, 0}},
        {"before 1980 becomes its first day", {1975, 5, 5, 5, 5, 5}, {1980, 1, 1, 0, 0, 0}},
        {"after 2107 stays in its last year", {2150, 3, 4, 5, 6, 8}, {2107, 3, 4, 5, 6, 8}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const LocalDateTime back = UnpackDosDateTime(PackDosDateTime(row.when));
        EXPECT_EQ(back.year, row.back.year);
        EXPECT_EQ(back.month, row.back.month);
        EXPECT_EQ(back.day, row.back.day);
        EXPECT_EQ(back.hour, row.back.hour);
        EXPECT_EQ(back.minute, row.back.minute);
        EXPECT_EQ(back.second, row.back.second);
    }
    // The date word goes in the high 16 bits: 1993 - 1980 = 13 from bit 9, month 7 from bit 5, day
    // 30 in the low bits. In the time word, hour 14 sits from bit 11, minute 5 from bit 5, and 58
    // / 2 = 29 in the low bits.
    EXPECT_EQ(PackDosDateTime({1993, 7, 30, 14, 5, 58}),
              uint32_t{(13u << 9 | 7u << 5 | 30u) << 16 | (14u << 11 | 5u << 5 | 29u)});
}

// A stamp set through a handle survives a later write and close, and a fresh handle reads back the
// same packed value. Once that handle is closed, asking it for the time fails.
TEST_F(DosFileTest, KeepsASetFileTimeOverLaterWrites) {
    const uint32_t stamp = PackDosDateTime({1993, 7, 30, 14, 5, 58});
    DosHandle handle = 0;
    ASSERT_EQ(DosOpen("C:\\WORK\\DATA.BIN", DosAccessReadWrite, handle), DosOk);
    ASSERT_EQ(DosSetFileTime(handle, stamp), DosOk);
    uint32_t done = 0;
    int64_t position = 0;
    ASSERT_EQ(DosSeek(handle, 0, DosSeekFrom::End, position), DosOk);
    ASSERT_EQ(DosWrite(handle, "more", 4, done), DosOk);
    ASSERT_EQ(DosClose(handle), DosOk);
    ASSERT_EQ(DosOpen("C:\\WORK\\DATA.BIN", DosAccessRead, handle), DosOk);
    uint32_t read = 0;
    ASSERT_EQ(DosGetFileTime(handle, read), DosOk);
    EXPECT_EQ(read, stamp);
    EXPECT_EQ(DosClose(handle), DosOk);
    EXPECT_EQ(DosGetFileTime(handle, read), DosErrInvalidHandle);
}

TEST_F(DosFileTest, RenamesAndReplaces) {
    MakeFile("Work/Old.Txt", "old");
    MakeFile("Work/New.Tmp", "new");
    // A rename that only changes case gives the entry the new spelling.
    ASSERT_EQ(DosRename("C:\\WORK\\DATA.BIN", "C:\\WORK\\data.bin"), DosOk);
    // The source DATA.BIN matched Data.Bin on the host, and the entry now carries the new spelling
    // data.bin.
    EXPECT_TRUE(Exists("Work/data.bin"));
    EXPECT_FALSE(Exists("Work/Data.Bin"));
    // A move to another directory of the same drive.
    MakeDir("Other");
    // The upper-case DOS name still finds the renamed data.bin, since matching ignores case.
    ASSERT_EQ(DosRename("C:\\WORK\\DATA.BIN", "C:\\OTHER\\MOVED.BIN"), DosOk);
    EXPECT_EQ(ReadFile("Other/MOVED.BIN"), "0123456789");
    // Replacing puts the new file over the old one.
    ASSERT_EQ(DosReplace("C:\\WORK\\NEW.TMP", "C:\\WORK\\OLD.TXT"), DosOk);
    // The host file keeps the spelling Old.Txt and takes New.Tmp's contents.
    EXPECT_EQ(ReadFile("Work/Old.Txt"), "new");
    EXPECT_FALSE(Exists("Work/New.Tmp"));
    // Across drives nothing moves.
    ASSERT_TRUE(DosConfigure("C=" + m_root + ";D=" + Host("Other"), m_root));
    // C: stays on the root and D: maps to Other, so this rename crosses drives, is refused and
    // leaves the file unchanged.
    EXPECT_EQ(DosRename("C:\\WORK\\OLD.TXT", "D:\\OLD.TXT"), DosErrNotSameDevice);
    EXPECT_EQ(ReadFile("Work/Old.Txt"), "new");
}

// Each of twenty unique files in Work must get an eight-character name of upper-case hex digits,
// start empty, and differ from every other one.
TEST_F(DosFileTest, CreatesUniqueFiles) {
    std::set<std::string> names;
    for (int i = 0; i < 20; i++) {
        std::string full;
        DosHandle handle = 0;
        ASSERT_EQ(DosCreateUnique("C:\\WORK", 0, full, handle), DosOk);
        ASSERT_EQ(DosClose(handle), DosOk);
        ASSERT_EQ(full.substr(0, 8), "C:\\WORK\\");
        // The prefix "C:\WORK\" is eight characters, so substr(8) leaves just the generated name.
        const std::string name = full.substr(8);
        EXPECT_EQ(name.size(), 8u);
        EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        EXPECT_EQ(ReadFile("Work/" + name), "");
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 20u);
    std::string full;
    DosHandle handle = 0;
    ASSERT_EQ(DosCreateUnique("", 0, full, handle), DosOk); // the current directory
    EXPECT_EQ(DosClose(handle), DosOk);
    // With an empty directory the file lands in the current directory, and the returned name leads
    // to it.
    EXPECT_TRUE(Exists(full));
    // A trailing backslash on a missing directory still fails with PathNotFound.
    EXPECT_EQ(DosCreateUnique("C:\\NONE\\", 0, full, handle), DosErrPathNotFound);
}

} // namespace
