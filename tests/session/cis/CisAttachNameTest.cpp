// The attachment name a binary message is stored under: a name DOS would take for a device
// (CON, NUL.TXT, LPT1) is changed, so that saving the attachment under it writes a file, while
// names that only begin like a device are left alone; and a message whose listing gave no
// subject still names its attachment, so that the record reads back as it was written.
#include <string>

#include "platform/dos/Dos.h"
#include "session/CisConvert.h"
#include "tests/session/cis/CisWorkFixture.h"

namespace {

TEST(CisBinaryAttachName, DeviceNamesBecomeFileNames) {
    struct Row {
        std::string subject;
        std::string name;
    };
    const Row rows[] = {
        {"CON", "CON_"},          {"nul.txt", "nul_.txt"}, {"Aux.Zip", "Aux_.Zip"},
        {"PRN", "PRN_"},          {"COM1", "COM1_"},       {"lpt3.doc", "lpt3_.doc"},
        {"CLOCK$", "CLOCK$_"},    {"CONSOLE", "CONSOLE"},  {"COM5", "COM5"},
        {"NULL.TXT", "NULL.TXT"}, {"ACON", "ACON"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(BinaryAttachName(row.subject), row.name) << row.subject;
    }
}

class CisUnnamedBinary : public CisWorkTest {};

TEST_F(CisUnnamedBinary, MessageWithoutASubjectIsStoredUnderAName) {
    OpenIncoming();
    StartApplication();
    WriteHost("CISTEMP.BIN", "file bytes");
    BinaryHeader header;
    // The listing line was longer than what is kept of it: no sender, no subject.
    ParseBinaryListing("30-Jul-93 14:05 EDT 70001,2 LENGTH 10 * BINARY *\r\n", header);
    ASSERT_TRUE(header.Subject.empty());

    ASSERT_TRUE(AddBinaryMessage(header));

    FolderMessagePtr stored = m_in->ReadMessage(0);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Header.AttachName, "UNNAMED.BIN");
    std::string host;
    ASSERT_EQ(DosToHostPath(stored->Header.AttachPath, host), 0) << stored->Header.AttachPath;
    EXPECT_EQ(std::filesystem::path(host).parent_path(), m_root);
    EXPECT_EQ(ReadHost(std::filesystem::path(host).filename().string()), "file bytes");
    ASSERT_EQ(stored->LineCount(), 1);
    EXPECT_EQ(stored->GetLine(0), "There is a file attached to this message called: UNNAMED.BIN");
}

} // namespace
