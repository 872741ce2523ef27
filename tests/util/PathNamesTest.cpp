// Path helpers: extensions, 8.3 names, directories, absolute paths, DOS names.
#include <gtest/gtest.h>

#include "tests/platform/dos/DosFixture.h"
#include "util/PathNames.h"

namespace {

// ExtensionDot reports the 1-based place of the last dot and finds it only when no backslash
// follows. In C:\DIR.X\FILE the dot is character 7, so 7 comes back with false.
TEST(PathNamesTest, FindsTheExtensionDot) {
    const struct {
        const char* label;
        const char* name;
        bool found;
        int position;
    } rows[] = {
        {"plain extension", "FILE.TXT", true, 5},
        {"last of several dots", "A.B.C", true, 4},
        {"no dot", "README", false, 0},
        {"dot in a directory only", "C:\\DIR.X\\FILE", false, 7},
        {"dot after the last backslash", "C:\\DIR.X\\FILE.Y", true, 14},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        int position = -1;
        EXPECT_EQ(ExtensionDot(row.name, position), row.found);
        EXPECT_EQ(position, row.position);
    }
}

// Fit83 keeps 8 name and 3 extension characters. With no extension dot the whole text counts as
// the name, so C:\DIR.X\FILE is cut to its first 8 characters, C:\DIR.X.
TEST(PathNamesTest, FitsNamesAndSplitsPaths) {
    const struct {
        const char* label;
        std::string result;
        const char* expected;
    } rows[] = {
        {"long name and extension", Fit83("LONGFILENAME.TEXT"), "LONGFILE.TEX"},
        {"dot inside a directory", Fit83("C:\\DIR.X\\FILE"), "C:\\DIR.X"},
        {"short name unchanged", Fit83("A.B"), "A.B"},
        {"no extension", Fit83("ABCDEFGHIJ"), "ABCDEFGH"},
        {"directory of a rooted file", DirOfPath("C:\\FILE.TXT"), "C:\\"},
        {"directory of a drive-relative file", DirOfPath("C:FILE"), "C:"},
        {"directory of a nested file", DirOfPath("C:\\DIR\\FILE.TXT"), "C:\\DIR"},
        {"directory of a bare name", DirOfPath("FILE.TXT"), ""},
        {"directory of a name at the root", DirOfPath("\\FILE"), "\\"},
        {"directory of a relative path", DirOfPath("MAIL\\IN\\X"), "MAIL\\IN"},
        {"backslash added", WithBackslash("C:\\MAIL"), "C:\\MAIL\\"},
        {"drive kept", WithBackslash("C:"), "C:"},
        {"backslash kept", WithBackslash("C:\\MAIL\\"), "C:\\MAIL\\"},
        {"empty kept", WithBackslash(""), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.result, row.expected);
    }
    // SplitPath keeps the backslash on the directory and the dot on the extension. The dot inside
    // MAIL.D is not taken as the extension.
    std::string directory, name, extension;
    SplitPath("C:\\MAIL.D\\CISTEMP.MSG", directory, name, extension);
    EXPECT_EQ(directory, "C:\\MAIL.D\\");
    EXPECT_EQ(name, "CISTEMP");
    EXPECT_EQ(extension, ".MSG");
    SplitPath("C:README", directory, name, extension);
    EXPECT_EQ(directory, "C:");
    EXPECT_EQ(name, "README");
    EXPECT_EQ(extension, "");
}

// A blank becomes $, and a leading dot, any dot but the last, or a character outside the name set
// becomes _. The name is then cut to 8, so "report, final" gives report_$.
TEST(PathNamesTest, MakesDosNames) {
    const struct {
        const char* label;
        std::string text;
        std::string name;
    } rows[] = {
        {"blanks and an inner dot", "my letter.to bob.txt", "my$lette.txt"},
        {"comma and blank, cut to 8", "report, final", "report_$"},
        {"leading dot", ".login", "_login"},
        {"accented letter", std::string("caf\x82.txt"), "caf_.txt"},
        {"letters keep their case", "Notes.Txt", "Notes.Txt"},
        {"every dot but the last", "a.b.c.d", "a_b_c.d"},
        {"control and high characters", std::string("a\tb\xFF"), "a_b_"},
        {"empty", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(MakeDosName(row.text), row.name);
    }
    // The set holds 56 characters, and lower-case letters are outside it, though MakeDosName keeps
    // them as written.
    EXPECT_EQ(ValidNameChars().count(), 56u);
    for (char c : std::string("!#$%&'()*-.0123456789:?@AZ\\^_`{}")) {
        EXPECT_TRUE(ValidNameChars().test(static_cast<uint8_t>(c))) << c;
    }
    for (char c : std::string(" \"+,/;<=>[]|~az")) {
        EXPECT_FALSE(ValidNameChars().test(static_cast<uint8_t>(c))) << c;
    }
}

class AbsolutePathTest : public DosFolderTest {};

// C: is the host root and D: the Mail folder. Setting c:\mail gives the current directory the host
// folder's spelling, Mail.
TEST_F(AbsolutePathTest, PutsDriveAndDirectoryInFront) {
    MakeDir("Mail");
    ASSERT_TRUE(DosConfigure("C=" + m_root + ";D=" + Host("Mail"), m_root));
    ASSERT_EQ(DosSetCurrentDir("c:\\mail"), DosOk);
    // A drive-relative name takes that drive's current directory: D:, never changed, is at its
    // root, and so is the unmapped Q:. A .. is kept as written.
    const struct {
        const char* label;
        const char* name;
        const char* full;
    } rows[] = {
        {"relative name", "TELVN.CNF", "C:\\Mail\\TELVN.CNF"},
        {"rooted name", "\\TELVN.CNF", "C:\\TELVN.CNF"},
        {"full path unchanged", "D:\\X\\Y", "D:\\X\\Y"},
        {"drive-relative name", "c:x.txt", "C:\\Mail\\x.txt"},
        {"other drive's directory", "d:x.txt", "D:\\x.txt"},
        {"unmapped drive at its root", "q:x.txt", "Q:\\x.txt"},
        {"dot-dot kept", "..\\X", "C:\\Mail\\..\\X"},
        {"empty name", "", "C:\\Mail\\"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(AbsolutePath(row.name), row.full);
    }
    // The start-up chain for a file that is nowhere: the current directory.
    EXPECT_EQ(WithBackslash(DirOfPath(AbsolutePath("TELVN.CNF"))), "C:\\Mail\\");
}

} // namespace
