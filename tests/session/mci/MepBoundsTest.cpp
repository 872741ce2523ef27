// A service that never stops sending cannot hold a read: a line without end and lines that are
// no command each fail the read at their limit with a status line, and what stays just inside
// the limit is read as before. (A block without end takes more bytes than an unpaced in-memory
// line carries without overrunning; the hostile services of the reliability suite show it.)
#include "tests/session/mci/MepFixture.h"

#include <stdlib.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "session/MciLimits.h"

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

    void DrainInput() {
        m_line.Pump();
        while (m_port->InputReady()) {
            uint8_t left = 0;
            m_port->ReadCharTimed(left, 1);
        }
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
        DrainInput();
    }
}

// A setting given for the length of one case, and the environment as it was afterwards.
class ScopedSetting {
  public:
    ScopedSetting(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = getenv(name)) {
            m_old = old;
        }
        Put(value);
    }
    ~ScopedSetting() { Put(m_old); }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

  private:
    void Put(const std::optional<std::string>& value) {
        if (value) {
            setenv(m_name, value->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }
    const char* m_name;
    std::optional<std::string> m_old;
};

struct AttachmentCase {
    const char* label;
    std::optional<std::string> limit;   // the size limit setting; none: unset
    std::optional<std::string> reserve; // the disk reserve setting; none: unset
    std::vector<std::string> data;      // the block's data lines as they travel
    std::string status;                 // the status line left
    bool workFileBlocked = false;       // a folder stands where the work file would be made
};

// 50 bytes once unescaped, with their line end.
const std::string Piece(48, 'A');
const std::string Stored = "Binary attachment received: A.BIN";
const std::string TooLarge = "Not stored, left at MCI Mail: A.BIN (larger than 200 bytes)";

TEST_F(MepBounds, AnAttachmentEndsAtItsSizeLimitOrTheDisksRoom) {
    OpenFolders();
    const std::vector<std::string> fourPieces(4, Piece);
    std::vector<std::string> onePast = fourPieces;
    onePast.push_back("B%");
    const std::vector<AttachmentCase> cases = {
        {"exactly the limit", "200", std::nullopt, fourPieces, Stored},
        {"a byte past the limit", "200", std::nullopt, onePast, TooLarge},
        {"continuation marks alone count a byte each", "200", std::nullopt,
         std::vector<std::string>(201, "%"), TooLarge},
        {"a limit in kilobytes", "1k", std::nullopt, std::vector<std::string>(20, Piece), Stored},
        {"a malformed limit keeps the default", "200 bytes", std::nullopt, onePast, Stored},
        {"no room on the disk", std::nullopt, "1000000G", {Piece},
         "Not stored, left at MCI Mail: A.BIN (too little free disk space)"},
        {"no reserve at all", std::nullopt, "0", fourPieces, Stored},
        {"no work file", std::nullopt, std::nullopt, {Piece},
         "Not stored, left at MCI Mail: A.BIN (its work file MCI.$$$ could not be written)", true},
    };
    for (const AttachmentCase& c : cases) {
        SCOPED_TRACE(c.label);
        const ScopedSetting limit(MciAttachmentLimitVariable, c.limit);
        const ScopedSetting reserve(MciDiskReserveVariable, c.reserve);
        ResetMciScript();
        Session().StatusText.clear();
        ASSERT_TRUE(MciStartMessage());
        const uint16_t countBefore = m_in->Count;
        const std::filesystem::path workFile = m_root / MciWorkFileName;
        if (c.workFileBlocked) {
            std::filesystem::create_directory(workFile);
        }
        Feed(Block("TEXT BINARY:A.BIN", c.data) + Simple("TURN"));
        ASSERT_TRUE(MepReadCommand());
        const bool stored = MepReadBlock();
        EXPECT_EQ(stored, c.status == Stored);
        EXPECT_EQ(Session().StatusText, c.status);
        EXPECT_EQ(m_in->Count, countBefore + (stored ? 1 : 0));
        if (c.workFileBlocked) {
            EXPECT_TRUE(std::filesystem::is_directory(workFile)) << "what was there is kept";
            std::filesystem::remove(workFile);
        } else {
            EXPECT_FALSE(std::filesystem::exists(workFile)) << "the work file is gone";
        }
        // A refused attachment's block is left unread: its end line comes as the next command.
        ASSERT_TRUE(MepReadCommand());
        EXPECT_EQ(Mep().LastCommand, stored ? "TURN" : "END");
        DrainInput();
    }
}

struct ByteCountCase {
    const char* text;
    int64_t bytes; // -1: not a count
};

TEST(MciLimits, ByteCountsTakeAnOptionalUnit) {
    const ByteCountCase cases[] = {
        {"4096", 4096},
        {"0", 0},
        {"64K", 64 * 1024},
        {"10m", 10 * 1024 * 1024},
        {"2G", 2LL * 1024 * 1024 * 1024},
        {"", -1},
        {"-5", -1},
        {"+5", -1},
        {"K", -1},
        {"12x", -1},
        {"4 K", -1},
        {"5KB", -1},
        {"9223372036854775807", 9223372036854775807LL},
        {"9223372036854775808", -1},
        {"9007199254740992K", -1},
    };
    for (const ByteCountCase& c : cases) {
        EXPECT_EQ(ParseByteCount(c.text), c.bytes) << c.text;
    }
}

} // namespace
