// The description of a binary message read from the listing, the attachment name made from its
// subject, and the downloaded file stored as an incoming message.
#include "tests/session/cis/CisWorkFixture.h"

#include "session/CisConvert.h"
#include "session/Primitives.h"
#include "util/DatePicture.h"

namespace {

const std::string Listing = "DOWNLOAD /PRO:B /TYP:BIN ALL\r\n"
                            "\r\n"
                            "  1 Print Shop/REPORT.ZIP\r\n"
                            "30-Jul-93 14:05 EDT 70001,2 LENGTH 10240\r\n"
                            "\r\n"
                            "File name on your COMPUTER: ";

TEST(CisBinaryListing, ExampleGivesSenderSubjectDateAndName) {
    BinaryHeader header;
    ParseBinaryListing(Listing, header);
    EXPECT_EQ(header.Sender, "Print Shop [70001,2]");
    EXPECT_EQ(header.Subject, "REPORT.ZIP");
    EXPECT_EQ(header.AttachName, "REPORT.ZIP");
    EXPECT_EQ(header.Date, MakeDate(30, 7, 1993));
    EXPECT_EQ(header.Time, MakeTime(14, 5, 0));
}

TEST(CisBinaryListing, LinesThatDoNotMatchLeaveTheHeaderEmpty) {
    struct Row {
        const char* label;
        std::string text;
    };
    const Row rows[] = {
        {"nothing", ""},
        {"prompt only", "File name on your COMPUTER: "},
        {"listing line without its line end", "  1 Print Shop/REPORT.ZIP"},
        {"third character 0", "  0 Print Shop/REPORT.ZIP\r\n"},
        {"length in lower case", "30-Jul-93 14:05 EDT 70001,2 length 10240\n"},
    };
    for (const Row& row : rows) {
        BinaryHeader header;
        ParseBinaryListing(row.text, header);
        EXPECT_EQ(header.Sender, "") << row.label;
        EXPECT_EQ(header.Subject, "") << row.label;
        EXPECT_EQ(header.AttachName, "") << row.label;
        EXPECT_EQ(header.Date, NoDate) << row.label;
        EXPECT_EQ(header.Time, NoTime) << row.label;
    }
}

// The capture may hold any tail of the listing: every cut reads only whole lines and never
// invents a value.
TEST(CisBinaryListing, TextCutAnywhere) {
    for (std::size_t cut = 0; cut <= Listing.size(); ++cut) {
        BinaryHeader header;
        ParseBinaryListing(Listing.substr(0, cut), header);
        const bool listingLine = cut > Listing.find("REPORT.ZIP\r\n") + 11;
        const bool lengthLine = cut > Listing.find("10240\r\n") + 6;
        EXPECT_EQ(header.Subject, listingLine ? "REPORT.ZIP" : "") << "cut at " << cut;
        EXPECT_EQ(header.Sender, lengthLine    ? "Print Shop [70001,2]"
                                 : listingLine ? "Print Shop"
                                               : "")
            << "cut at " << cut;
        EXPECT_EQ(header.Date, lengthLine ? MakeDate(30, 7, 1993) : NoDate) << "cut at " << cut;
        // And the same tail, starting anywhere.
        BinaryHeader tail;
        ParseBinaryListing(Listing.substr(cut), tail);
        EXPECT_LE(tail.AttachName.size(), 12u);
    }
}

TEST(CisBinaryListing, HostileLinesStayBounded) {
    BinaryHeader header;
    std::string text;
    for (int i = 0; i < 20; ++i) {
        text += "  1 " + std::string(600, 'n') + "/" + std::string(600, 's') + "\n";
        text += std::string(600, 'w') + " x y " + std::string(600, 'i') + " LENGTH\n";
    }
    text += std::string(1, '\0') + "\x1b\x7f/\n";
    ParseBinaryListing(text, header);
    EXPECT_LE(header.Sender.size(), 255u);
    EXPECT_LE(header.Subject.size(), 40u);
    EXPECT_LE(header.AttachName.size(), 12u);
}

TEST(CisBinaryAttachName, EightThreeNamesThatStayInTheirFolder) {
    struct Row {
        const char* label;
        std::string subject;
        std::string name;
    };
    const Row rows[] = {
        {"a valid name", "REPORT.ZIP", "REPORT.ZIP"},
        {"long name with blanks", "my long file name.text", "my$long$.tex"},
        {"no extension", "quarterly figures", "quarterl"},
        {"several dots", "a.b.c.d", "a_b_c.d"},
        {"leading dot", ".profile", "_pro"},
        {"empty subject", "", ""},
        {"climbs out of the folder", "..\\..\\EVIL.EXE", "______EV.EXE"},
        {"names a drive", "C:\\AUTOEXEC.BAT", "C__AUTOE.BAT"},
        {"unix path", "../etc/passwd", "_._et"},
        {"backslash after the last dot", "a.b\\cdefgh", "a.b_c"},
        {"wildcards", "*.*", "_._"},
        {"control characters", "a\x01\x1b\x7f.t\tx", "a___.t_x"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(BinaryAttachName(row.subject), row.name) << row.label;
    }
}

TEST(CisBinaryAttachName, AlwaysEightThreeWithoutPathOrWildcard) {
    std::string subject;
    for (int c = 1; c < 256; ++c) {
        subject.push_back(static_cast<char>(c));
        const std::string name = BinaryAttachName(subject);
        const std::size_t dot = name.find('.');
        EXPECT_LE(name.size(), 12u);
        EXPECT_EQ(name.find_first_of(std::string("\\/:*?\0", 6)), std::string::npos) << c;
        EXPECT_EQ(name.find('.', dot == std::string::npos ? 0 : dot + 1), std::string::npos);
        EXPECT_LE(dot == std::string::npos ? name.size() : dot, 8u);
        EXPECT_LE(dot == std::string::npos ? 0 : name.size() - dot - 1, 3u);
        for (const char n : name) {
            EXPECT_GT(static_cast<uint8_t>(n), 32) << c;
        }
    }
}

class CisBinaryMessage : public CisWorkTest {};

TEST_F(CisBinaryMessage, ParseFromTheCaptureClearsIt) {
    Session().CaptureBuffer = Listing;
    BinaryHeader header;
    ParseBinaryHeader(header);
    EXPECT_EQ(header.Sender, "Print Shop [70001,2]");
    EXPECT_TRUE(Session().CaptureBuffer.empty());
}

TEST_F(CisBinaryMessage, DownloadedFileIsStoredWithItsAttachment) {
    OpenIncoming();
    StartApplication();
    const std::string data = std::string("PK\x03\x04") + '\0' + "\xff binary";
    WriteHost("CISTEMP.BIN", data);
    BinaryHeader header;
    ParseBinaryListing(Listing, header);

    ASSERT_TRUE(AddBinaryMessage(header));

    EXPECT_FALSE(HostExists("CISTEMP.BIN"));
    EXPECT_EQ(Session().ReceivedCount, 1);
    EXPECT_FALSE(Session().CurrentMessage);
    ASSERT_EQ(m_in->Count, 1);
    FolderMessagePtr stored = m_in->ReadMessage(0);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Header.From, "Print Shop [70001,2]");
    EXPECT_EQ(stored->Header.Subject, "REPORT.ZIP");
    EXPECT_EQ(stored->Header.AttachName, "REPORT.ZIP");
    EXPECT_EQ(stored->Header.To, "70000,1");
    EXPECT_EQ(stored->Header.BBS, "CORVIDPK");
    EXPECT_EQ(stored->Header.Date, MakeDate(30, 7, 1993));
    ASSERT_EQ(stored->LineCount(), 1);
    EXPECT_EQ(stored->GetLine(0), "There is a file attached to this message called: REPORT.ZIP");
    // The copy lies beside the folder and holds the file as it came.
    const std::string copy = stored->Header.AttachPath;
    ASSERT_EQ(copy.rfind("C:\\", 0), 0u) << copy;
    EXPECT_EQ(ReadHost(copy.substr(3)), data);
    EXPECT_EQ(m_dialog->texts.back(), "Binary message added");
}

TEST_F(CisBinaryMessage, FileThatCannotBeCopiedIsNotStored) {
    OpenIncoming();
    WriteHost("CISTEMP.BIN", "data");
    m_in->AttachDirectory = "C:\\MISSING";
    BinaryHeader header;
    ParseBinaryListing(Listing, header);

    EXPECT_FALSE(AddBinaryMessage(header));

    // No record that points at the work file, which the next download would replace.
    EXPECT_EQ(m_in->Count, 0);
    EXPECT_EQ(Session().ReceivedCount, 0);
    EXPECT_EQ(ReadHost("CISTEMP.BIN"), "data");
}

} // namespace
