// The pacer on its own: character length from the framing, and bytes released one character
// time apart on the clock it is given.
#include <gtest/gtest.h>

#include "platform/uart/LinePacer.h"

namespace {

struct FramingRow {
    const char* label;
    LineSettings settings;
    int bits;
    uint64_t nanos;
};

const FramingRow FramingRows[] = {
    {"1200 8N1", {1200, 8, LineParity::None, 1, false}, 10, 8333333},
    {"19200 7E2", {19200, 7, LineParity::Even, 2, false}, 11, 572916},
    {"115200 8N1", {115200, 8, LineParity::None, 1, false}, 10, 86805},
    {"2400 5 bits, mark parity, 1 stop", {2400, 5, LineParity::Mark, 1, false}, 8, 3333333},
    {"divisor 0 is the slowest the latch gives",
     {0, 8, LineParity::None, 1, false},
     10,
     5688888888},
};

TEST(LinePacer, CharacterLengthFollowsSpeedAndFraming) {
    for (const FramingRow& row : FramingRows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(CharacterBits(row.settings), row.bits);
        EXPECT_EQ(CharacterNanos(row.settings), row.nanos);
    }
}

TEST(LinePacer, BytesCrossOneCharacterTimeApartAfterTheStart) {
    LinePacer pacer({9600, 8, LineParity::None, 1, false}); // 1041.7 us a character
    pacer.Start(5000);
    EXPECT_EQ(pacer.Crossed(5000, 10), 0u) << "nothing has crossed at the start";
    EXPECT_EQ(pacer.Crossed(6041, 10), 0u);
    EXPECT_EQ(pacer.NextDueMicros(), 6042u);
    EXPECT_EQ(pacer.Crossed(6042, 10), 1u);
    EXPECT_EQ(pacer.Crossed(15500, 4), 4u) << "capped at what waits";
    EXPECT_EQ(pacer.Crossed(15500, 100), 10u);
    pacer.Take(10);
    EXPECT_EQ(pacer.Crossed(15500, 100), 0u) << "what was handed over is spent";
    EXPECT_EQ(pacer.NextDueMicros(), 16459u);
    EXPECT_EQ(pacer.Crossed(16459, 100), 1u);
}

TEST(LinePacer, TheTimeSeveralBytesHaveCrossedIsWhenCrossedCountsThem) {
    LinePacer pacer({9600, 8, LineParity::None, 1, false});
    pacer.Start(2000);
    pacer.Take(pacer.Crossed(4100, 100)); // the cadence is under way, not at its start
    for (size_t count : {1u, 2u, 8u, 14u}) {
        SCOPED_TRACE(count);
        const uint64_t due = pacer.DueMicros(count);
        EXPECT_EQ(pacer.Crossed(due - 1, 100), count - 1);
        EXPECT_EQ(pacer.Crossed(due, 100), count);
    }
    EXPECT_EQ(pacer.DueMicros(1), pacer.NextDueMicros());
}

TEST(LinePacer, AStartAfterAPauseDoesNotRunAhead) {
    LinePacer pacer({1200, 8, LineParity::None, 1, false}); // 8333 us
    pacer.Start(0);
    pacer.Take(pacer.Crossed(8334, 1));
    // A start that comes late to say so never moves the cadence earlier.
    pacer.Start(5000);
    EXPECT_EQ(pacer.Crossed(16666, 5), 0u);
    EXPECT_EQ(pacer.Crossed(16667, 5), 1u);
    pacer.Take(1);
    // After a quiet second the next byte takes a whole character from its own start.
    pacer.Start(1000000);
    EXPECT_EQ(pacer.Crossed(1008000, 5), 0u);
    EXPECT_EQ(pacer.Crossed(1008334, 5), 1u);
}

TEST(LinePacer, AStalledReceiverCatchesUpOnlyBriefly) {
    LinePacer pacer({115200, 8, LineParity::None, 1, false});
    pacer.Start(0);
    // Nothing handed over for a second: only the catch-up window is due at once, not a
    // second's worth.
    size_t due = pacer.Crossed(1000000, 100000);
    EXPECT_NEAR(static_cast<double>(due), LinePacer::CatchUpMicros / 86.805, 1.0);
}

TEST(LinePacer, ASpeedChangeAppliesToTheNextCharacter) {
    LinePacer pacer({9600, 8, LineParity::None, 1, false});
    pacer.Start(0);
    pacer.Take(pacer.Crossed(1042, 1));
    pacer.SetSettings({1200, 8, LineParity::None, 1, false});
    EXPECT_EQ(pacer.Crossed(1042 + 8000, 5), 0u);
    EXPECT_EQ(pacer.Crossed(1042 + 8334, 5), 1u);
}

} // namespace
