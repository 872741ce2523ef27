// DOS masks and find first / next.
#include <vector>

#include "tests/platform/dos/DosFixture.h"

namespace {

// One table row: the label SCOPED_TRACE shows on failure, the mask, the name tried against it, and
// whether it should match.
struct MaskRow {
    const char* label;
    const char* mask;
    const char* name;
    bool matches;
};

// Name and extension are matched as separate parts. A star ends matching for its part, so later
// letters are not checked: L*X.TXT takes LETTER.TXT. A question mark may match nothing at the end
// of a part, but not inside it: AB?.TXT takes AB.TXT, while A?C.TXT refuses AC.TXT. Case is
// ignored. A mask with no extension, or with an empty one, refuses any name that has an extension.
TEST(DosMaskTest, MatchesAsEightDotThreeMasksDo) {
    const MaskRow rows[] = {
        {"star-dot-star takes a name with an extension", "*.*", "LETTER.TXT", true},
        {"star-dot-star takes a name without one", "*.*", "README", true},
        {"a lone star takes only names without an extension", "*", "README", true},
        {"a lone star refuses an extension", "*", "LETTER.TXT", false},
        {"case does not matter", "*.txt", "Letter.TXT", true},
        {"star after letters", "LET*.TXT", "LETTER.TXT", true},
        {"star after letters, other start", "LET*.TXT", "BETTER.TXT", false},
        {"letters after a star are ignored", "L*X.TXT", "LETTER.TXT", true},
        {"question mark takes one character", "A?C.TXT", "ABC.TXT", true},
        {"question mark cannot be skipped inside", "A?C.TXT", "AC.TXT", false},
        {"question mark at the end takes nothing", "AB?.TXT", "AB.TXT", true},
        {"question marks in the extension", "*.BA?", "X.BA", true},
        {"longer extension refused", "*.BAK", "X.BAKE", false},
        {"longer name refused", "ABC", "ABCD", false},
        {"shorter name refused", "ABCD", "ABC", false},
        {"exact name", "CISTEMP.MSG", "cistemp.msg", true},
        {"empty extension mask refuses an extension", "CISTEMP.", "CISTEMP.MSG", false},
        {"empty extension mask takes none", "CISTEMP.", "CISTEMP", true},
    };
    for (const MaskRow& row : rows) {
        // Each row runs in the same loop, so the trace label is what tells a failing row apart.
        SCOPED_TRACE(row.label);
        EXPECT_EQ(DosMaskMatches(row.mask, row.name), row.matches);
    }
}

// Box holds two .txt files whose names differ in case, a .doc, a name that starts with a dot, and
// a directory whose name also fits *.TXT. This lets the search rows show both byte ordering and
// attribute filtering.
class DosFindTest : public DosFolderTest {
  protected:
    void SetUp() override {
        DosFolderTest::SetUp();
        MakeDir("Box");
        // Five bytes, so ReportsSizeAttributesAndTime can check that the size is passed through.
        MakeFile("Box/a.txt", "12345");
        MakeFile("Box/B.TXT", "1");
        MakeFile("Box/c.doc", "");
        // The rows below list this name only when FaHidden is asked for, so the leading dot is
        // what makes it hidden.
        MakeFile("Box/.secret.txt", "");
        // This fits *.TXT but is listed only when FaDirectory is asked for.
        MakeDir("Box/Sub.txt");
    }

    // Every name a search finds, in order, and the code it ended with.
    std::vector<std::string> FindAll(const std::string& mask, uint8_t attributes, uint16_t& end) {
        std::vector<std::string> names;
        DosSearchRec rec;
        // If find-first fails, the loop never runs: the list is empty and end holds that error.
        // Otherwise the loop stops at the first code other than DosOk, which on a normal finish is
        // DosErrNoMoreFiles.
        end = DosFindFirst(mask, attributes, rec);
        while (end == DosOk) {
            names.push_back(rec.name);
            end = DosFindNext(rec);
        }
        return names;
    }
};

// Expected names come in byte order, so '.' sorts before the upper-case letters and those before
// lower case: ".secret.txt", "B.TXT", "Sub.txt", "a.txt". Masks are accepted with backslashes or
// forward slashes and in any case. Attribute 0 gives plain files only.
TEST_F(DosFindTest, FindsEntriesByMaskAndAttributes) {
    using Names = std::vector<std::string>;
    const struct {
        const char* label;
        const char* mask;
        uint8_t attributes;
        Names names;
        uint16_t end;
    } rows[] = {
        {"plain files only", "C:\\BOX\\*.TXT", 0, {"B.TXT", "a.txt"}, DosErrNoMoreFiles},
        {"hidden files on request",
         "C:\\BOX\\*.TXT",
         FaHidden,
         {".secret.txt", "B.TXT", "a.txt"},
         DosErrNoMoreFiles},
        {"directories on request",
         "C:\\BOX\\*.TXT",
         FaDirectory,
         {"B.TXT", "Sub.txt", "a.txt"},
         DosErrNoMoreFiles},
        {"every entry",
         "c:/box/*.*",
         FaAnyFile,
         {".secret.txt", "B.TXT", "Sub.txt", "a.txt", "c.doc"},
         DosErrNoMoreFiles},
        {"one exact name", "C:\\BOX\\C.DOC", 0, {"c.doc"}, DosErrNoMoreFiles},
        {"no match", "C:\\BOX\\*.BAK", FaAnyFile, {}, DosErrNoMoreFiles},
        {"missing directory", "C:\\NONE\\*.*", FaAnyFile, {}, DosErrPathNotFound},
        {"relative mask in the current directory", "*.DOC", 0, {}, DosErrNoMoreFiles},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        uint16_t end = DosOk;
        EXPECT_EQ(FindAll(row.mask, row.attributes, end), row.names);
        EXPECT_EQ(end, row.end);
        // The code that ended the search is also what DosPendingError reports afterwards, whether
        // the search succeeded or failed.
        EXPECT_EQ(DosPendingError(), row.end);
    }
    // The earlier relative row found nothing because the current directory was still the root of
    // C:. After this change, a relative mask and a drive-relative "C:*.DOC" both search Box.
    ASSERT_EQ(DosSetCurrentDir("C:\\BOX"), DosOk);
    uint16_t end = DosOk;
    EXPECT_EQ(FindAll("*.DOC", 0, end), Names{"c.doc"});
    EXPECT_EQ(FindAll("C:*.DOC", 0, end), Names{"c.doc"});
}

TEST_F(DosFindTest, ReportsSizeAttributesAndTime) {
    DosHandle handle = 0;
    // The packed value is stored through the handle and then compared unchanged with what
    // find-first reports.
    const uint32_t stamp = PackDosDateTime({1993, 7, 30, 14, 5, 58});
    ASSERT_EQ(DosOpen("C:\\BOX\\A.TXT", DosAccessReadWrite, handle), DosOk);
    ASSERT_EQ(DosSetFileTime(handle, stamp), DosOk);
    // The handle is closed before the attributes change, so the file is read-only only once
    // nothing holds it open.
    ASSERT_EQ(DosClose(handle), DosOk);
    // Only FaReadOnly is set here, yet the search reports FaArchive as well for this plain file.
    ASSERT_EQ(DosSetAttributes("C:\\BOX\\A.TXT", FaReadOnly), DosOk);
    DosSearchRec rec;
    // An attribute mask of 0 still finds a read-only file, so read-only does not hide a file from
    // a search.
    ASSERT_EQ(DosFindFirst("C:\\BOX\\A.TXT", 0, rec), DosOk);
    EXPECT_EQ(rec.name, "a.txt");
    EXPECT_EQ(rec.size, 5);
    EXPECT_EQ(rec.attributes, FaArchive | FaReadOnly);
    EXPECT_EQ(rec.time, stamp);
    // A directory needs FaDirectory to be found. It reports only that attribute and a size of 0.
    ASSERT_EQ(DosFindFirst("C:\\BOX\\SUB.TXT", FaDirectory, rec), DosOk);
    EXPECT_EQ(rec.attributes, FaDirectory);
    EXPECT_EQ(rec.size, 0);
}

} // namespace
