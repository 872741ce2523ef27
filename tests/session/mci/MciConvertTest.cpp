#include "tests/session/mci/MepFixture.h"

#include "util/DatePicture.h"

namespace {

MessageHeader Header(const std::string& to, const std::string& routedTo, uint8_t options = 0) {
    MessageHeader header;
    header.To = to;
    header.RoutedTo = routedTo;
    header.Subject = "Figures";
    header.Options = options;
    return header;
}

struct EnvelopeCase {
    const char* label;
    std::string to;
    std::string routedTo;
    std::string recipient;
};

TEST(MciEnvelope, RecipientTableRowByRow) {
    const std::vector<EnvelopeCase> cases = {
        {"plain MCI id", "Ann Lee [12-345]", "", "TO: 12-345"},
        {"no brackets", "Ann Lee", "", "TO: Ann Lee"},
        {"brackets not at the end", "Ann [x] Lee", "", "TO: Ann [x] Lee"},
        {"no bracketed id: a]b]", "Ann [a]b]", "", "TO: Ann [a]b]"},
        {"fax", "Ann Lee [555-123]", "FAX", "TO: Ann Lee \r\nEMS: MCI MAIL\r\nMBX: FAXNo: 555-123"},
        {"fax in lower case", "Ann Lee [555-123]", "fax",
         "TO: Ann Lee \r\nEMS: MCI MAIL\r\nMBX: FAXNo: 555-123"},
        {"CompuServe routed", "Bob [70000,123]", "CompuServe",
         "TO: Bob \r\nEMS: CompuServe\r\nMBX: P=CSMail\r\nMBX: DDA=ID=70000,123"},
        {"CompuServe by the To text, whatever the routing", "COMPUSERVE: [700,123]", "FAX",
         "TO: CompuServe User\r\nEMS: COMPUSERVE\r\nMBX: P=CSMail\r\nMBX: DDA=ID=700,123"},
        {"CompuServe by the To text in lower case", "compuserve: [700,123]", "",
         "TO: CompuServe User\r\nEMS: COMPUSERVE\r\nMBX: P=CSMail\r\nMBX: DDA=ID=700,123"},
        {"other service", "Carol [carol@example]", "Internet",
         "TO: Carol \r\nEMS: Internet\r\nMBX: carol@example"},
        {"empty To", "", "", "TO: "},
    };
    for (const EnvelopeCase& c : cases) {
        EXPECT_EQ(MciRecipientText(Header(c.to, c.routedTo)), c.recipient) << c.label;
    }
}

TEST(MciEnvelope, LinesWithAndWithoutReceipt) {
    const std::vector<std::string> plain = MciEnvelopeLines(Header("Ann Lee [12-345]", ""));
    EXPECT_EQ(plain, (std::vector<std::string>{"TO: 12-345", "Subject: Figures"}));
    const std::vector<std::string> receipt =
        MciEnvelopeLines(Header("Ann Lee [12-345]", "", OptionReceipt | OptionPrivate));
    EXPECT_EQ(receipt,
              (std::vector<std::string>{"TO: 12-345", "Subject: Figures", "Handling: RECEIPT"}));
    EXPECT_EQ(MciEnvelopeLines(Header("Ann", "", OptionPrivate)).size(), 2u);
}

struct TextCase {
    const char* label;
    std::string in;
    std::string out;
};

TEST(MciAddresses, NameWithIdNameBeforeBracketAndCompuServeId) {
    const std::vector<TextCase> withId = {
        {"MCI ID label", "Joe Bloggs / MCI ID: 987-654", "Joe Bloggs [987-654]"},
        {"no slash", "Joe: 1", "Joe: 1[1]"},
        {"no colon", "Joe Bloggs", "Joe Bloggs"},
        {"colon at the end: an empty id", "Joe /x:", "Joe []"},
        {"id starts two after the colon", "Ann / ID:77", "Ann [7]"},
    };
    for (const TextCase& c : withId) {
        EXPECT_EQ(NameWithId(c.in), c.out) << c.label;
    }
    const std::vector<TextCase> before = {
        {"blank kept", "Ann Lee [1]", "Ann Lee "},
        {"no bracket", "Ann Lee", "Ann Lee"},
        {"first bracket", "A [b] [c]", "A "},
    };
    for (const TextCase& c : before) {
        EXPECT_EQ(NameBeforeBracket(c.in), c.out) << c.label;
    }
    const std::vector<TextCase> dda = {
        {"first period becomes a comma", "X.400 CompuServe DDA=ID=765.210", " [765,210]"},
        {"only the first period", "DDA=ID=1.2.3", " [1,2.3]"},
        {"empty", "", ""},
    };
    for (const TextCase& c : dda) {
        EXPECT_EQ(DdaToCompuServeId(c.in), c.out) << c.label;
    }
}

class MciReceive : public MepFixture {
  protected:
    void SetUp() override {
        OpenFolders();
        ASSERT_TRUE(MciStartMessage());
    }
    MessageHeader& Received() { return Session().CurrentMessage->Header; }
    std::vector<std::string> Text() {
        std::vector<std::string> lines;
        for (int i = 0; i < Session().CurrentMessage->LineCount(); i++) {
            lines.push_back(Session().CurrentMessage->GetLine(i));
        }
        return lines;
    }
    static std::string Indented(const std::string& line) { return std::string(30, ' ') + line; }
};

TEST_F(MciReceive, StartsAnEmptyMessageOfTheServiceBbs) {
    const MessageHeader& h = Received();
    EXPECT_EQ(h.BBS, "MCIMAIL");
    EXPECT_EQ(h.ConferenceName, "MCIMAIL");
    EXPECT_EQ(h.Conference, 0);
    EXPECT_TRUE(h.From.empty() && h.To.empty() && h.Subject.empty() && h.AttachPath.empty());
    EXPECT_EQ(h.Date, TodayNumber());
    EXPECT_NE(h.Time, NoTime);
}

TEST_F(MciReceive, EnvelopeLinesFillTheHeaderAndText) {
    MciEnvelopeLine("TO: *Ann Lee / MCI ID: 111-2222");
    MciEnvelopeLine("       Sales Department");
    MciEnvelopeLine("FROM: Joe Bloggs / MCI ID: 987-654");
    MciEnvelopeLine("      Accounts");
    // Five characters are too short to continue a field: an ordinary line, trimmed.
    MciEnvelopeLine("   ab");
    MciEnvelopeLine("SUBJECT: Figures for May ");
    MciEnvelopeLine("TO: Carl Copy / MCI ID: 333-4444");
    MciEnvelopeLine("       continued copy line");
    MciEnvelopeLine("Posted:   somewhere  ");
    MciEnvelopeLine("");
    const MessageHeader& h = Received();
    EXPECT_EQ(h.To, "Ann Lee [111-2222]|       Sales Department");
    EXPECT_EQ(h.From, "Joe Bloggs [987-654]|      Accounts");
    EXPECT_EQ(h.Subject, "Figures for May");
    EXPECT_EQ(Text(), (std::vector<std::string>{"ab", Indented("TO: Carl Copy / MCI ID: 333-4444"),
                                                Indented("       continued copy line"),
                                                "Posted:   somewhere"}));
}

struct DateCase {
    const char* label;
    std::string line;
    DayNumber date;
    DaySeconds time;
};

TEST_F(MciReceive, DateLineTakesTheMonthFromItsName) {
    //                    1234567890123456789012345678901234
    const std::string prefix = "Date: Fri     ";
    const std::vector<DateCase> cases = {
        {"March", prefix + "Mar 05, 1993 03:45 PM EST", MakeDate(5, 3, 1993), MakeTime(15, 45, 0)},
        {"August, morning", prefix + "Aug 31, 2001 09:07 AM", MakeDate(31, 8, 2001),
         MakeTime(9, 7, 0)},
        {"digits missing", prefix + "Mar xx, 19yy zz:45 PM", NoDate, NoTime},
    };
    for (const DateCase& c : cases) {
        MciEnvelopeLine(c.line);
        EXPECT_EQ(Received().Date, c.date) << c.label;
        EXPECT_EQ(Received().Time, c.time) << c.label;
    }
}

TEST_F(MciReceive, TextLinesReplaceCtrlZ) {
    MciTextLine(std::string("a\x1A"
                            "b\x1A",
                            4));
    MciTextLine("");
    EXPECT_EQ(Text(), (std::vector<std::string>{"a b ", ""}));
}

TEST_F(MciReceive, CompuServeSenderThroughX400IsStoredByItsId) {
    MciEnvelopeLine("FROM: John / X.400 CompuServe DDA=ID=765.210");
    ASSERT_TRUE(MciStoreMessage());
    EXPECT_FALSE(Session().CurrentMessage);
    EXPECT_EQ(Session().ReceivedCount, 1);
    ASSERT_EQ(m_in->Count, 1);
    MessageHeader stored;
    m_in->ReadHeader(0, stored);
    EXPECT_EQ(stored.From, "COMPUSERVE: [765,210]");
    EXPECT_EQ(stored.BBS, "MCIMAIL");
}

TEST_F(MciReceive, EscapedLineEndsCannotBreakTheFolderRecord) {
    // Lines as they come out of unescaping %0D%0A.
    MciEnvelopeLine("FROM: Eve\r\n#Evil");
    MciEnvelopeLine("SUBJECT: S\r\nFrom: forged");
    MciTextLine("first\r\nsecond");
    ASSERT_TRUE(MciStoreMessage());
    ASSERT_EQ(m_in->Count, 1);
    FolderMessagePtr stored = m_in->ReadMessage(0);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Header.From.find('\n'), std::string::npos);
    EXPECT_EQ(stored->Header.Subject.find('\r'), std::string::npos);
    ASSERT_EQ(stored->LineCount(), 2);
    EXPECT_EQ(stored->GetLine(0), "first");
    EXPECT_EQ(stored->GetLine(1), "second");
}

TEST_F(MciReceive, TwoAttachmentsGiveTwoRecordsAndSendStoresNoMore) {
    MciEnvelopeLine("FROM: Joe / MCI ID: 1");
    MciTextLine("see the files");
    MciBinaryStart("FIRST.BIN");
    MciBinaryLine("AB%00%");
    MciBinaryLine("CD");
    ASSERT_TRUE(MciBinaryStore());
    MciBinaryEnd();
    MciBinaryStart("SECOND.DAT");
    MciBinaryLine("%FF");
    ASSERT_TRUE(MciBinaryStore());
    MciBinaryEnd();
    MciTextLine("text after the files");
    ASSERT_TRUE(MciStoreMessage());
    EXPECT_EQ(Session().ReceivedCount, 2);
    ASSERT_EQ(m_in->Count, 2);

    FolderMessagePtr first = m_in->ReadMessage(0);
    FolderMessagePtr second = m_in->ReadMessage(1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Header.AttachName, "FIRST.BIN");
    EXPECT_EQ(first->Header.From, "Joe [1]");
    ASSERT_EQ(first->LineCount(), 1);
    EXPECT_EQ(first->GetLine(0), "see the files");
    EXPECT_EQ(second->Header.AttachName, "SECOND.DAT");
    EXPECT_EQ(second->Header.From, "Joe [1]");
    ASSERT_EQ(second->LineCount(), 1);
    EXPECT_EQ(second->GetLine(0), "This message has a file, SECOND.DAT attached.");

    std::string firstHost;
    std::string secondHost;
    ASSERT_EQ(DosToHostPath(first->Header.AttachPath, firstHost), 0);
    ASSERT_EQ(DosToHostPath(second->Header.AttachPath, secondHost), 0);
    EXPECT_NE(firstHost, secondHost);
    std::ifstream a(firstHost, std::ios::binary);
    std::ifstream b(secondHost, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string("AB\0CD\r\n", 7));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(b), {}), "\xFF\r\n");
}

TEST_F(MciReceive, DiscardedAttachmentStoresNothing) {
    MciBinaryStart("BAD.BIN");
    MciBinaryLine("XYZ");
    MciBinaryDiscard();
    EXPECT_EQ(m_in->Count, 0);
    EXPECT_EQ(Session().ReceivedCount, 0);
    EXPECT_FALSE(MciConversion().AttachmentSeen);
}

TEST_F(MciReceive, BinaryNameIsCutToTwelve) {
    MciBinaryStart("AVERYLONGNAME.ZIP");
    EXPECT_EQ(MciConversion().BinaryName, "AVERYLONGNAM");
    EXPECT_TRUE(MciConversion().BinaryMode);
    MciBinaryEnd();
    EXPECT_FALSE(MciConversion().BinaryMode);
}

} // namespace
