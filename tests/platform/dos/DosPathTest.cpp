// Drive map, DOS path translation, current directories, full paths, the path search.
#include <stdlib.h>
#include <unistd.h>

#include "tests/platform/dos/DosFixture.h"

namespace {

// Case holds two files whose names differ only in case, so a case-blind lookup has to choose
// between them. Mail holds one mixed-case file to be found through upper-case DOS names.
class DosPathTest : public DosFolderTest {
  protected:
    void SetUp() override {
        DosFolderTest::SetUp();
        MakeDir("Mail");
        MakeFile("Mail/Inbox.Fld", "in");
        MakeDir("Case");
        MakeFile("Case/abc.txt", "lower");
        MakeFile("Case/ABC.TXT", "upper");
    }
};

struct TranslationRow {
    const char* label;
    const char* dosPath;
    uint16_t code;
    // Rows with an error code leave this empty; it is never read for them.
    const char* hostRelative; // expected host path below the root when code is 0
};

// Each path part is looked up without regard to case, and an exact spelling wins. With no exact
// match, the first name in byte order is taken: "Abc.Txt" resolves to ABC.TXT because upper-case
// letters sort first. A last part that does not exist keeps the spelling asked for, so new files
// can be created. A part that names a file, an unmapped drive, or a drive that is not a letter
// gives DosErrPathNotFound.
TEST_F(DosPathTest, TranslatesDosPathsToHostPaths) {
    const TranslationRow rows[] = {
        {"drive root", "C:\\", DosOk, ""},
        {"directories found without regard to case", "C:\\MAIL\\INBOX.FLD", DosOk,
         "Mail/Inbox.Fld"},
        {"lower-case drive letter and forward slashes", "c:/mail/inbox.fld", DosOk,
         "Mail/Inbox.Fld"},
        {"exact lower-case match wins", "C:\\CASE\\abc.txt", DosOk, "Case/abc.txt"},
        {"exact upper-case match wins", "C:\\CASE\\ABC.TXT", DosOk, "Case/ABC.TXT"},
        {"mixed case takes the first in byte order", "C:\\case\\Abc.Txt", DosOk, "Case/ABC.TXT"},
        {"a new file keeps its spelling", "C:\\MAIL\\New.Msg", DosOk, "Mail/New.Msg"},
        {"dot and dot-dot resolved", "C:\\MAIL\\.\\..\\CASE\\abc.txt", DosOk, "Case/abc.txt"},
        {"dot-dot stops at the root", "C:\\..\\..\\MAIL", DosOk, "Mail"},
        {"missing directory", "C:\\NOPE\\X.TXT", DosErrPathNotFound, ""},
        {"a file used as a directory", "C:\\MAIL\\INBOX.FLD\\X", DosErrPathNotFound, ""},
        {"unmapped drive", "Q:\\X", DosErrPathNotFound, ""},
        {"not a drive letter", "1:\\X", DosErrPathNotFound, ""},
    };
    for (const TranslationRow& row : rows) {
        SCOPED_TRACE(row.label);
        // The preset value is compared only for rows that succeed, so what a failing call leaves
        // in host is not checked.
        std::string host = "unchanged";
        EXPECT_EQ(DosToHostPath(row.dosPath, host), row.code);
        if (row.code == DosOk) {
            const std::string expected =
                std::string(row.hostRelative).empty() ? m_root : Host(row.hostRelative);
            EXPECT_EQ(host, expected);
        }
    }
}

struct DriveMapRow {
    const char* label;
    // The loop below replaces every '@' with m_root before the map is parsed.
    const char* map; // "@" stands for the test's root folder
    bool parses;
    const char* mappedDrives;
};

// The map is a list of LETTER=absolute-folder entries separated by ';'. Empty entries are skipped,
// lower-case letters are accepted, and folders are normalised. An empty map leaves only C: mapped.
// Per the rows, every failed parse also leaves only C: mapped, so a bad map never leaves the
// earlier drives in place.
TEST_F(DosPathTest, ParsesTheDriveMap) {
    const DriveMapRow rows[] = {
        {"one drive", "C=@", true, "C"},
        {"two drives, lower-case letter, empty entries", ";c=@;;D=@/Mail;", true, "CD"},
        {"trailing slash and dot parts", "E=@/Mail/../Case/", true, "E"},
        {"empty map is the default", "", true, "C"},
        {"no equals sign", "C@", false, "C"},
        {"relative folder", "C=relative/dir", false, "C"},
        {"not a letter", "1=@", false, "C"},
    };
    for (const DriveMapRow& row : rows) {
        SCOPED_TRACE(row.label);
        std::string map = row.map;
        for (size_t at = map.find('@'); at != std::string::npos; at = map.find('@')) {
            map.replace(at, 1, m_root);
        }
        EXPECT_EQ(DosConfigure(map, m_root), row.parses);
        std::string mapped;
        // Drives are numbered from 1 for A, so 3 is C and 4 is D; the loop turns each mapped
        // number back into its letter.
        for (uint8_t drive = 1; drive <= 26; drive++) {
            if (DosDriveMapped(drive)) {
                mapped += static_cast<char>('A' + drive - 1);
            }
        }
        EXPECT_EQ(mapped, row.mappedDrives);
    }
}

// D: is rooted inside C:, so Mail/Inbox.Fld could be named as C:\Mail\Inbox.Fld or as
// D:\Inbox.Fld. The deeper root, D:, is chosen. A host path outside every root returns false, and
// the D: name translates back to the same host file.
TEST_F(DosPathTest, MapsHostPathsBackUnderTheLongestRoot) {
    ASSERT_TRUE(DosConfigure("C=" + m_root + ";D=" + Host("Mail"), m_root));
    std::string dos;
    ASSERT_TRUE(DosFromHostPath(Host("Mail/Inbox.Fld"), dos));
    EXPECT_EQ(dos, "D:\\Inbox.Fld");
    ASSERT_TRUE(DosFromHostPath(Host("Case/abc.txt"), dos));
    EXPECT_EQ(dos, "C:\\Case\\abc.txt");
    EXPECT_FALSE(DosFromHostPath("/definitely-not-under-the-root", dos));
    std::string host;
    ASSERT_EQ(DosToHostPath("D:\\INBOX.FLD", host), DosOk);
    EXPECT_EQ(host, Host("Mail/Inbox.Fld"));
}

struct CurrentDirRow {
    const char* label;
    const char* map;     // "@" stands for the root
    const char* working; // "@" stands for the root
    uint8_t drive;
    const char* directory;
};

// The current drive is the deepest root that holds the working directory, and the current
// directory is the rest of the path. When no root holds it, C: at its root is used if C: is
// mapped; otherwise the lowest mapped letter is used (D before E, though E is listed first). In
// the last row C: is rooted at a link to Real, and the working directory is given by its real
// path.
TEST_F(DosPathTest, TakesTheCurrentDirectoryFromTheWorkingDirectory) {
    const CurrentDirRow rows[] = {
        {"working directory at the root", "C=@", "@", 3, "C:\\"},
        {"working directory below the root", "C=@", "@/Mail", 3, "C:\\Mail"},
        {"deeper drive root wins", "C=@;D=@/Mail", "@/Mail", 4, "D:\\"},
        {"outside every drive: C: at its root", "C=@/Mail", "@/Case", 3, "C:\\"},
        {"outside, no C: the first drive", "E=@/Mail;D=@/Case", "/", 4, "D:\\"},
        {"root through a symbolic link", "C=@/Link", "@/Real/Sub", 3, "C:\\Sub"},
    };
    MakeDir("Real/Sub");
    // Link points at Real, so only the link-resolving comparison in the last row can put Real/Sub
    // on C:.
    std::filesystem::create_directory_symlink(Host("Real"), Host("Link"));
    for (const CurrentDirRow& row : rows) {
        SCOPED_TRACE(row.label);
        std::string map = row.map;
        for (size_t at = map.find('@'); at != std::string::npos; at = map.find('@')) {
            map.replace(at, 1, m_root);
        }
        std::string working = row.working;
        // Only a leading '@' is replaced; the "/" row is used as written.
        if (working[0] == '@') {
            working.replace(0, 1, m_root);
        }
        ASSERT_TRUE(DosConfigure(map, working));
        EXPECT_EQ(DosCurrentDrive(), row.drive);
        std::string directory;
        // Drive 0 asks for the current drive.
        EXPECT_EQ(DosGetCurrentDir(0, directory), DosOk);
        EXPECT_EQ(directory, row.directory);
    }
}

// Changing to a missing directory, or to a file, gives DosErrPathNotFound, while an unmapped drive
// gives DosErrInvalidDrive; a failed change leaves C:\Mail current. Each drive keeps its own
// current directory: D: was never changed, so it stays at its root, and drive 17 is unmapped.
TEST_F(DosPathTest, ChangesDirectoryAndExpandsFullPaths) {
    ASSERT_TRUE(DosConfigure("C=" + m_root + ";D=" + Host("Case"), m_root));
    EXPECT_EQ(DosSetCurrentDir("C:\\MAIL"), DosOk);
    EXPECT_EQ(DosSetCurrentDir("C:\\NOPE"), DosErrPathNotFound);
    EXPECT_EQ(DosSetCurrentDir("C:\\MAIL\\INBOX.FLD"), DosErrPathNotFound);
    EXPECT_EQ(DosSetCurrentDir("Q:\\"), DosErrInvalidDrive);
    std::string directory;
    EXPECT_EQ(DosGetCurrentDir(3, directory), DosOk);
    EXPECT_EQ(directory, "C:\\Mail");
    EXPECT_EQ(DosGetCurrentDir(4, directory), DosOk);
    EXPECT_EQ(directory, "D:\\");
    EXPECT_EQ(DosGetCurrentDir(17, directory), DosErrInvalidDrive);

    const struct {
        const char* label;
        const char* name;
        const char* full;
    } rows[] = {
        {"relative name", "x.txt", "C:\\Mail\\x.txt"},
        {"rooted name", "\\x.txt", "C:\\x.txt"},
        {"dot-dot and dot", "..\\A\\.\\B", "C:\\A\\B"},
        {"drive-relative name", "C:y", "C:\\Mail\\y"},
        {"other drive", "d:z", "D:\\z"},
        {"unmapped drive", "Q:x", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(DosFullPath(row.name), row.full);
    }
    // The relative name is found where the current directory is.
    std::string host;
    // The relative name resolves under C:\Mail, and case is ignored, so it reaches Inbox.Fld.
    ASSERT_EQ(DosToHostPath("inbox.fld", host), DosOk);
    EXPECT_EQ(host, Host("Mail/Inbox.Fld"));
}

TEST_F(DosPathTest, ShowsTheProgramPathAsADosPath) {
    char buffer[4096];
    // readlink does not add a terminating NUL, so the returned length builds the string; one byte
    // is held back from the buffer size.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    ASSERT_GT(length, 0);
    const std::string exe(buffer, static_cast<size_t>(length));
    // Mapping C: to the host root puts the running program on C:, whatever its host path is.
    ASSERT_TRUE(DosConfigure("C=/", m_root));
    const std::string path = DosProgramPath();
    std::string host;
    ASSERT_EQ(DosToHostPath(path, host), DosOk);
    EXPECT_EQ(host, exe);
    EXPECT_EQ(path.substr(0, 3), "C:\\");
    // No drive holds the program: no path.
    ASSERT_TRUE(DosConfigure("C=" + m_root, m_root));
    EXPECT_EQ(DosProgramPath(), "");
}

// An exact spelling of the name is tried first; after that, a variable whose whole name matches
// without regard to case is accepted. A prefix never matches, and an unset name gives an empty
// string.
TEST_F(DosPathTest, ReadsTheEnvironment) {
    setenv("CORVID_DOS_TEST_VALUE", "C:\\A;D:\\B", 1);
    setenv("corvid_dos_test_other", "lower", 1);
    setenv("CORVID_DOS_TEST_TWICE", "upper", 1);
    setenv("corvid_dos_test_twice", "lower", 1);
    const struct {
        const char* label;
        const char* name;
        const char* value;
    } rows[] = {
        {"exact name", "CORVID_DOS_TEST_VALUE", "C:\\A;D:\\B"},
        {"name set in lower case", "CORVID_DOS_TEST_OTHER", "lower"},
        {"exact spelling wins", "CORVID_DOS_TEST_TWICE", "upper"},
        {"a prefix is not the name", "CORVID_DOS_TEST", ""},
        {"not set", "CORVID_DOS_TEST_NONE", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(DosGetEnv(row.name), row.value);
    }
    unsetenv("CORVID_DOS_TEST_VALUE");
    unsetenv("corvid_dos_test_other");
    unsetenv("CORVID_DOS_TEST_TWICE");
    unsetenv("corvid_dos_test_twice");
    EXPECT_EQ(DosGetEnv("CORVID_DOS_TEST_VALUE"), "");
}

// The name is tried in the current directory first and, if found there, returned as given. Then
// each list entry is tried in order: empty entries are skipped, a trailing backslash is allowed,
// and unmapped drives are passed over. The first entry holding a file of that name (not a
// directory) is joined with the name as given, so TELVN.CNF keeps its upper case though the host
// file is lower case. An empty name finds nothing.
TEST_F(DosPathTest, SearchesTheCurrentDirectoryThenTheList) {
    MakeDir("One");
    MakeDir("Two");
    MakeDir("Two/TELVN.CNF"); // a directory of that name is not a find
    MakeDir("Three");
    MakeFile("Three/telvn.cnf");
    MakeFile("Two/OTHER.CNF");
    MakeFile("HERE.CNF");
    const struct {
        const char* label;
        const char* name;
        const char* list;
        const char* found;
    } rows[] = {
        {"in the list, after a directory of that name", "TELVN.CNF", "C:\\ONE;C:\\TWO;C:\\THREE",
         "C:\\THREE\\TELVN.CNF"},
        {"list entries with a backslash and empty ones", "TELVN.CNF", ";C:\\THREE\\;",
         "C:\\THREE\\TELVN.CNF"},
        {"current directory first", "HERE.CNF", "C:\\TWO", "HERE.CNF"},
        {"first list directory that holds it", "OTHER.CNF", "C:\\THREE;C:\\TWO",
         "C:\\TWO\\OTHER.CNF"},
        {"nowhere", "NONE.CNF", "C:\\ONE;C:\\TWO;Q:\\", ""},
        {"empty name", "", "C:\\THREE", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(DosSearchPath(row.name, row.list), row.found);
    }
}

// No fixture here, so this changes the process-wide drive map directly. A value that does not
// parse makes DosStartup return false and leaves only C: mapped; with the variable unset it
// succeeds.
TEST(DosStartupTest, TakesTheDriveMapFromTheEnvironment) {
    setenv("CORVID_DRIVES", "C=/;D=/tmp", 1);
    EXPECT_TRUE(DosStartup());
    EXPECT_TRUE(DosDriveMapped(4));
    setenv("CORVID_DRIVES", "nonsense", 1);
    EXPECT_FALSE(DosStartup());
    EXPECT_TRUE(DosDriveMapped(3));
    EXPECT_FALSE(DosDriveMapped(4));
    unsetenv("CORVID_DRIVES");
    EXPECT_TRUE(DosStartup());
}

} // namespace
