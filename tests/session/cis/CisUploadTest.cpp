// The address the service is given and the CISTEMP.MSG an outgoing message becomes.
#include "tests/session/cis/CisWorkFixture.h"

#include <vector>

#include "session/CisConvert.h"

namespace {

TEST(CisServiceAddress, BracketsAndRouting) {
    struct Row {
        const char* label;
        std::string to;
        std::string routedTo;
        std::string address;
    };
    const Row rows[] = {
        {"id in final brackets", "Sales Desk [70000,123]", "", "70000,123"},
        {"no brackets: the whole To", "70000,123", "", "70000,123"},
        {"routed, no brackets", "000-0000", "MCIMAIL", ">MCIMAIL:000-0000"},
        {"routed, with brackets", "Ann [ann@example.org]", "INTERNET", ">INTERNET:ann@example.org"},
        {"brackets not at the end", "Ann [a] b", "", "Ann [a] b"},
        {"two closing brackets", "x]]", "", "x]]"},
        {"empty brackets", "Nobody []", "", ""},
        {"absent To", "", "", ""},
        {"absent To, routed", "", "MCIMAIL", ">MCIMAIL:"},
    };
    for (const Row& row : rows) {
        MessageHeader header;
        header.To = row.to;
        header.RoutedTo = row.routedTo;
        EXPECT_EQ(ServiceAddress(header), row.address) << row.label;
    }
}

class CisUpload : public CisWorkTest {
  protected:
    // Writes the message as the script does, into a freshly created CISTEMP.MSG.
    ComposedUpload Compose(const FolderMessage& message) {
        TextFile file;
        EXPECT_EQ(file.Rewrite(CisMessageFileName), 0);
        return ComposeUpload(message, file);
    }
};

TEST_F(CisUpload, FileLayoutCutsTheSubjectButReportsItWhole) {
    StartApplication();
    const std::string subject = "Quarterly figures for the northern region, second draft, v22";
    ASSERT_EQ(subject.size(), 60u);
    FolderMessage message;
    message.Header.To = "Help Desk [71234,567]";
    message.Header.Subject = subject;
    message.Header.Options = OptionReceipt;
    message.AddLine("Dear desk,");
    message.AddLine("");
    message.AddLine("  indented line kept as it is  ");

    const ComposedUpload upload = Compose(message);

    EXPECT_TRUE(upload.Written);
    EXPECT_TRUE(upload.Receipt);
    EXPECT_EQ(upload.Address, "71234,567");
    EXPECT_EQ(ReadHost("CISTEMP.MSG"), "TO: 71234,567\r\n"
                                       "SUBJ: " +
                                           subject.substr(0, 40) +
                                           "\r\n"
                                           "\r\n"
                                           "Dear desk,\r\n"
                                           "\r\n"
                                           "  indented line kept as it is  \r\n");
    ASSERT_FALSE(m_dialog->texts.empty());
    EXPECT_EQ(m_dialog->texts.back(), "To: 71234,567. Subj: " + subject);
}

TEST_F(CisUpload, MessageWithoutTextGivesExactlyThreeLines) {
    FolderMessage message;
    message.Header.To = "000-0000";
    message.Header.RoutedTo = "MCIMAIL";
    message.Header.Subject = "Hi";

    const ComposedUpload upload = Compose(message);

    EXPECT_FALSE(upload.Receipt);
    EXPECT_EQ(upload.Address, ">MCIMAIL:000-0000");
    EXPECT_EQ(ReadHost("CISTEMP.MSG"), "TO: >MCIMAIL:000-0000\r\nSUBJ: Hi\r\n\r\n");
}

TEST_F(CisUpload, FileThatCannotBeWrittenIsReported) {
    FolderMessage message;
    message.Header.To = "70000,2";
    message.AddLine(std::string(200, 'x'));
    TextFile file;
    ASSERT_EQ(file.Rewrite(CisMessageFileName), 0);
    TextFaults().writeBytesLeft = 10;
    const ComposedUpload upload = ComposeUpload(message, file);
    ResetTextFaults();
    EXPECT_FALSE(upload.Written);
    EXPECT_EQ(file.Mode(), TextMode::Closed);
}

} // namespace
