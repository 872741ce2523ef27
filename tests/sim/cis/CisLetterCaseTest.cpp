// The CompuServe simulator takes what the caller types in any letter case, as the service does,
// and records a typed option upper-cased.
#include "tests/sim/cis/CisCaller.h"

#include <gtest/gtest.h>

#include <string>

using namespace cistest;

namespace {

class CisLetterCase : public CisFoldersTest {};

TEST_F(CisLetterCase, LogInAndMailCommandsAreTakenInAnyCase) {
    WriteFile(m_mailbox / "1.msg", "FROM: Joe Bloggs\nID: 70001,1\nSUBJECT: Hello\n"
                                          "DATE: 1993-08-01 09:15\n\nText\n");
    Caller caller;
    ServiceThread service(caller, Options(), Mailbox());
    caller.Send("\x03");
    caller.Expect("HOST NAME:");
    caller.Type(" cis ");
    caller.Expect("USER ID:");
    caller.Type("71234,567;TTY/GO:MAIL");
    caller.Expect("WORD:");
    caller.Type("Opensesame");
    caller.Expect("MAIL!");

    caller.Type("scan");
    const std::string listing = caller.Expect("MAIL!");
    EXPECT_NE(listing.find("Joe Bloggs/Hello"), std::string::npos) << listing;
    caller.Type("Set Brief yes");
    caller.Expect("MAIL!");
    caller.Type("delete All");
    const std::string deleted = caller.Expect("MAIL!");
    EXPECT_NE(deleted.find("1 message deleted"), std::string::npos) << deleted;
    caller.Type("oFF");
    std::string rest;
    EXPECT_TRUE(caller.ReadToEnd(rest));
    EXPECT_EQ(service.Result().outcome, CisOutcome::LoggedOff);

    EXPECT_EQ(Record("DELETED.LST"), "1.msg\r\n");
    const std::string log = Record("SESSION.LOG");
    EXPECT_NE(log.find("option SET BRIEF YES\r\n"), std::string::npos) << log;
}

} // namespace
