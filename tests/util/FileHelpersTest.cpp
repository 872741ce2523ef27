// File helpers: error collection, plain files, deletion by mask, copying, temporary files.
#include <gtest/gtest.h>

#include "tests/platform/dos/DosFixture.h"
#include "util/FileHelpers.h"

namespace {

// Each test starts with a Work folder holding Source.Dat with the text "source bytes". The tests
// reach it as C:\WORK\SOURCE.DAT, so upper-case DOS names find the mixed-case host names.
class FileHelpersTest : public DosFolderTest {
  protected:
    void SetUp() override {
        DosFolderTest::SetUp();
        InitFileHelpers();
        MakeDir("Work");
        MakeFile("Work/Source.Dat", "source bytes");
    }

    // A file of the given size whose bytes differ from block to block.
    static std::string Pattern(size_t size) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; i++) {
            // The i / 65520 term adds one to every byte of each later run of 65520, so runs that
            // line up still differ. Byte 1 is 7, and byte 65520 is 145 where byte 0 is 0.
            bytes[i] = static_cast<char>((i * 7 + i / 65520) & 0xFF);
        }
        return bytes;
    }
};

// IoFailed takes whatever error is pending, an I/O result or a DOS error, and the DOS error wins
// when both are set, as the 5 and 3 row shows. LastIoError then still returns the taken code.
TEST_F(FileHelpersTest, CollectsPendingErrors) {
    const struct {
        const char* label;
        uint16_t ioResult;
        uint16_t dosError;
        bool failed;
        uint16_t last;
    } rows[] = {
        {"nothing pending", 0, 0, false, 0},
        {"an I/O result", 2, 0, true, 2},
        {"a DOS error", 0, 18, true, 18},
        {"a DOS error replaces the I/O result", 5, 3, true, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        DosSetIoResult(row.ioResult);
        if (row.dosError != 0) {
            DosSearchRec rec;
            // Only the 18 and 3 rows make a DOS error. A pattern that matches nothing in an
            // existing root gives 18, and a search in a missing folder gives 3.
            DosFindFirst(row.dosError == 18 ? "C:\\*.NON" : "C:\\NONE\\*.*", 0, rec);
        }
        EXPECT_EQ(IoFailed(), row.failed);
        EXPECT_EQ(LastIoError(), row.last);
        // Both are taken: the next call finds nothing.
        EXPECT_FALSE(IoFailed());
        EXPECT_EQ(LastIoError(), 0);
    }
    // ClearIoErrors drops a pending I/O result, so the next IoFailed finds nothing.
    DosSetIoResult(101);
    ClearIoErrors();
    EXPECT_FALSE(IoFailed());
}

// A directory is not a plain file, yet it leaves no error. A missing name gives file-not-found
// when its folder exists and path-not-found when the folder is missing.
TEST_F(FileHelpersTest, TellsPlainFiles) {
    const struct {
        const char* label;
        const char* name;
        bool plain;
        uint16_t last;
    } rows[] = {
        {"a file", "C:\\WORK\\SOURCE.DAT", true, 0},
        {"a directory", "C:\\WORK", false, 0},
        {"missing", "C:\\WORK\\NONE", false, DosErrFileNotFound},
        {"missing directory", "C:\\NONE\\X", false, DosErrPathNotFound},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(IsPlainFile(row.name), row.plain);
        // IsPlainFile leaves its error where LastIoError reads it, with no IoFailed call in
        // between.
        EXPECT_EQ(LastIoError(), row.last);
    }
}

TEST_F(FileHelpersTest, DeletesMatchingPlainFilesOnly) {
    MakeFile("Work/a.bak");
    MakeFile("Work/B.BAK");
    MakeFile("Work/keep.txt");
    MakeFile("Work/locked.bak");
    MakeReadOnly("Work/locked.bak");
    MakeFile("Work/.hidden.bak");
    MakeDir("Work/dir.bak");
    EXPECT_TRUE(DeleteMatching("C:\\WORK\\*.BAK"));
    // The search ran to its end, so the last error is no-more-files and not the read-only file's
    // failure.
    EXPECT_EQ(LastIoError(), DosErrNoMoreFiles);
    EXPECT_FALSE(Exists("Work/a.bak"));
    EXPECT_FALSE(Exists("Work/B.BAK"));
    EXPECT_TRUE(Exists("Work/keep.txt"));
    EXPECT_TRUE(Exists("Work/locked.bak")); // passed over, the search goes on
    EXPECT_TRUE(Exists("Work/.hidden.bak"));
    EXPECT_TRUE(Exists("Work/dir.bak"));
    // An exact name deletes that file alone.
    MakeFile("Work/one.txt");
    EXPECT_TRUE(DeleteMatching("C:\\WORK\\ONE.TXT"));
    EXPECT_FALSE(Exists("Work/one.txt"));
    EXPECT_TRUE(Exists("Work/keep.txt"));
    // A mask in a missing folder still returns true and leaves path-not-found in LastIoError.
    EXPECT_TRUE(DeleteMatching("C:\\NONE\\*.*"));
    EXPECT_EQ(LastIoError(), DosErrPathNotFound);
}

TEST_F(FileHelpersTest, CopiesAndAppends) {
    // 200000 bytes span several copy buffers and several of Pattern's differing runs.
    const std::string big = Pattern(200000); // several buffers' worth
    MakeFile("Work/Big.Dat", big);
    // The source gets a stamp of its own, so the check below shows that the copy carries the
    // source's time.
    const uint32_t stamp = PackDosDateTime({1993, 7, 30, 14, 5, 58});
    DosHandle handle = 0;
    ASSERT_EQ(DosOpen("C:\\WORK\\BIG.DAT", DosAccessRead, handle), DosOk);
    ASSERT_EQ(DosSetFileTime(handle, stamp), DosOk);
    ASSERT_EQ(DosClose(handle), DosOk);

    ASSERT_TRUE(CopyFileData("C:\\WORK\\BIG.DAT", "C:\\WORK\\COPY.DAT", CopyMode::Replace));
    EXPECT_EQ(ReadFile("Work/COPY.DAT"), big);
    ASSERT_EQ(DosOpen("C:\\WORK\\COPY.DAT", DosAccessRead, handle), DosOk);
    uint32_t copied = 0;
    EXPECT_EQ(DosGetFileTime(handle, copied), DosOk);
    EXPECT_EQ(copied, stamp);
    EXPECT_EQ(DosClose(handle), DosOk);

    MakeFile("Work/Log.Txt", "head|");
    // Append adds the source after what the target already holds.
    ASSERT_TRUE(CopyFileData("C:\\WORK\\SOURCE.DAT", "C:\\WORK\\LOG.TXT", CopyMode::Append));
    EXPECT_EQ(ReadFile("Work/Log.Txt"), "head|source bytes");

    // A replaced target loses what it held.
    ASSERT_TRUE(CopyFileData("C:\\WORK\\SOURCE.DAT", "C:\\WORK\\COPY.DAT", CopyMode::Replace));
    EXPECT_EQ(ReadFile("Work/COPY.DAT"), "source bytes");
    // Every handle the copies opened has been closed again.
    EXPECT_EQ(DosOpenHandleCount(), 0);
}

// Each target names the source another way. CopyFileData returns true and copies nothing, so
// Replace does not empty the source and Append does not double it.
TEST_F(FileHelpersTest, CopiesNothingOntoItself) {
    // D: is the host Work folder, so D:\SOURCE.DAT reaches the same file as C:\WORK\SOURCE.DAT.
    ASSERT_TRUE(DosConfigure("C=" + m_root + ";D=" + Host("Work"), m_root));
    ASSERT_EQ(DosSetCurrentDir("C:\\WORK"), DosOk);
    const struct {
        const char* label;
        const char* target;
        CopyMode mode;
    } rows[] = {
        {"relative and absolute", "source.dat", CopyMode::Replace},
        {"other case and dot-dot", "c:\\work\\..\\WORK\\SOURCE.DAT", CopyMode::Append},
        {"one folder behind two drives", "D:\\SOURCE.DAT", CopyMode::Replace},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_TRUE(CopyFileData("C:\\WORK\\SOURCE.DAT", row.target, row.mode));
        EXPECT_EQ(ReadFile("Work/Source.Dat"), "source bytes");
    }
}

// Each failure returns false, leaves its DOS error in LastIoError and closes every handle it
// opened.
TEST_F(FileHelpersTest, ReportsCopyFailures) {
    MakeFile("Work/Locked.Txt", "old");
    MakeReadOnly("Work/Locked.Txt");
    const struct {
        const char* label;
        const char* source;
        const char* target;
        CopyMode mode;
        uint16_t last;
    } rows[] = {
        {"missing source", "C:\\WORK\\NONE", "C:\\WORK\\OUT", CopyMode::Replace,
         DosErrFileNotFound},
        {"target in a missing directory", "C:\\WORK\\SOURCE.DAT", "C:\\NONE\\OUT",
         CopyMode::Replace, DosErrPathNotFound},
        {"append to a missing target", "C:\\WORK\\SOURCE.DAT", "C:\\WORK\\NEW.LOG",
         CopyMode::Append, DosErrFileNotFound},
        {"read-only target", "C:\\WORK\\SOURCE.DAT", "C:\\WORK\\LOCKED.TXT", CopyMode::Replace,
         DosErrAccessDenied},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_FALSE(CopyFileData(row.source, row.target, row.mode));
        EXPECT_EQ(LastIoError(), row.last);
        EXPECT_EQ(DosOpenHandleCount(), 0);
    }
    // Append never creates a missing target, and a refused Replace leaves the read-only file's
    // text as it was.
    EXPECT_FALSE(Exists("Work/NEW.LOG"));
    EXPECT_EQ(ReadFile("Work/Locked.Txt"), "old");
}

// The name follows the directory given: empty becomes .\, a missing backslash is added, and a
// drive alone stays C:. The file is made and left empty.
TEST_F(FileHelpersTest, MakesEmptyTemporaryFiles) {
    ASSERT_EQ(DosSetCurrentDir("C:\\WORK"), DosOk);
    const struct {
        const char* label;
        const char* directory;
        const char* prefix;
    } rows[] = {
        {"current directory", "", ".\\"},
        {"directory without backslash", "C:\\WORK", "C:\\WORK\\"},
        {"directory with backslash", "C:\\", "C:\\"},
        {"drive only", "C:", "C:"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        std::string full;
        ASSERT_TRUE(MakeTempFile(row.directory, full));
        const std::string prefix = row.prefix;
        ASSERT_EQ(full.substr(0, prefix.size()), prefix);
        EXPECT_GT(full.size(), prefix.size());
        EXPECT_TRUE(IsPlainFile(full));
        DosHandle handle = 0;
        int64_t size = -1;
        ASSERT_EQ(DosOpen(full, DosAccessRead, handle), DosOk);
        EXPECT_EQ(DosFileSize(handle, size), DosOk);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(DosClose(handle), DosOk);
    }
    std::string full = "unchanged";
    // A missing folder returns false with path-not-found and leaves the output string untouched.
    EXPECT_FALSE(MakeTempFile("C:\\NONE", full));
    EXPECT_EQ(LastIoError(), DosErrPathNotFound);
    EXPECT_EQ(full, "unchanged");
}

} // namespace
