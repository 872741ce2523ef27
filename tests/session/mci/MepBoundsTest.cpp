// A service that never stops sending cannot hold a read: a line without end and lines that are
// no command each fail the read at their limit with a status line, and what stays just inside
// the limit is read as before. (A block without end takes more bytes than an unpaced in-memory
// line carries without overrunning; the hostile services of the reliability suite show it.)
#include "tests/session/mci/MepFixture.h"

#include <atomic>
#include <functional>
#include <thread>

namespace {

class MepBounds : public MepFixture {
  protected:
    // The machine runs while a feeder hands the bytes over one at a time as the port takes them
    // (a burst would overrun the UART, which is a line error of its own); it stops
    // feeding once the read has ended, whether or not all of them went.
    bool ReadFed(const std::string& bytes, const std::function<bool()>& read) {
        m_line.StartThread();
        std::atomic<bool> done{false};
        std::thread feeder([this, &bytes, &done] {
            std::size_t at = 0;
            while (at < bytes.size() && !done) {
                at += m_line.Feed(bytes.substr(at, 1));
                std::this_thread::yield();
            }
        });
        const bool result = read();
        done = true;
        feeder.join();
        m_line.StopThread();
        return result;
    }
};

std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; i++) {
        text += piece;
    }
    return text;
}

struct BoundCase {
    const char* label;
    std::string bytes;
    bool commandRead;   // MepReadCommand succeeds
    bool blockRead;     // then MepReadBlock succeeds
    std::string status; // the status line left; empty: none of the limits' lines
};

TEST_F(MepBounds, EachReadEndsAtItsLimit) {
    const std::string endLine = "/END COMMENT*ZZZZ\r\n";
    const std::vector<BoundCase> cases = {
        {"a command line just inside the limit",
         "/COMMENT " + std::string(MepMaxLineBytes - 11, 'A') + "\r\n" + endLine, true, true, ""},
        {"a command line without end", "/COMMENT " + std::string(MepMaxLineBytes, 'A'), false,
         false, LineTooLongStatus},
        {"lines that are no command, one fewer than the limit",
         Repeat("noise\r\n", MepMaxSkippedLines - 1) + "/COMMENT\r\n" + endLine, true, true, ""},
        {"lines that are no command up to the limit",
         Repeat("noise\r\n", MepMaxSkippedLines) + "/COMMENT\r\n" + endLine, false, false,
         NoCommandStatus},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.label);
        ResetMciScript();
        Session().StatusText.clear();
        bool blockRead = false;
        const bool commandRead = ReadFed(c.bytes, [&blockRead] {
            const bool read = MepReadCommand();
            blockRead = read && MepReadBlock();
            return read;
        });
        EXPECT_EQ(commandRead, c.commandRead);
        EXPECT_EQ(blockRead, c.blockRead);
        EXPECT_EQ(Session().StatusText, c.status);
        EXPECT_FALSE(Session().Aborted) << "a protocol error, not a lost line";
        // What the feeder left behind belongs to this case only.
        Sent();
        while (m_port->InputReady()) {
            uint8_t left = 0;
            m_port->ReadCharTimed(left, 1);
        }
    }
}

} // namespace
