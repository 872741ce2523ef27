// Day numbers, seconds of the day, and their pictures.
#include <gtest/gtest.h>

#include "platform/clock/Clock.h"
#include "util/DatePicture.h"

namespace {

// Today is 19 October 2026 in every test here unless a test says otherwise.
class DatePictureTest : public ::testing::Test {
  protected:
    // The fake clock member exists before SetUp runs, so the start-up month and year noted here
    // are October 2026.
    void SetUp() override { InitDatePictures(); }
    ScopedFakeClock m_clock{LocalDateTime{2026, 10, 19, 10, 30, 15}};
};

// Day 0 is 1 January 1900. 1 March 1900 is 31 + 28 = 59 because 1900 has no leap day. 19 July 1993
// is 33968 plus 181 days for January to June plus 18, giving 34167, and the two-digit year 93
// gives the same number.
TEST_F(DatePictureTest, MakesDayNumbers) {
    const struct {
        const char* label;
        int16_t day, month, year;
        DayNumber number;
    } rows[] = {
        {"first day", 1, 1, 1900, 0},
        {"last day of February 1900", 28, 2, 1900, 58},
        {"first of March 1900", 1, 3, 1900, 59},
        {"first of January 1993", 1, 1, 1993, 33968},
        {"two-digit year", 19, 7, 93, 34167},
        {"leap day 2000", 29, 2, 2000, 36583},
        {"last day", 31, 12, 2078, 65378},
        {"1900 is not a leap year", 29, 2, 1900, NoDate},
        {"after the last day", 1, 1, 2079, NoDate},
        {"before the first day", 31, 12, 1899, NoDate},
        {"day 0", 0, 5, 1993, NoDate},
        {"month 13", 1, 13, 1993, NoDate},
        {"31 April", 31, 4, 1993, NoDate},
        {"negative year", 1, 1, -5, NoDate},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(MakeDate(row.day, row.month, row.year), row.number);
    }
}

// Walks every valid number up to the last day, 65378. Each must split into a valid date, make the
// same number again, and be either the next day or the first of the next month right after a
// month's last day.
TEST_F(DatePictureTest, SplitsEveryDayNumberBackIntoItsDate) {
    // Every valid day number splits into a valid date that makes the same number, and each
    // day follows the one before it.
    int16_t day = 0, month = 0, year = 0;
    SplitDate(0, day, month, year);
    ASSERT_EQ(day, 1);
    ASSERT_EQ(month, 1);
    ASSERT_EQ(year, 1900);
    for (uint32_t n = 1; n <= 65378; n++) {
        int16_t d = 0, m = 0, y = 0;
        SplitDate(static_cast<DayNumber>(n), d, m, y);
        ASSERT_TRUE(IsValidDate(d, m, y)) << n;
        ASSERT_EQ(MakeDate(d, m, y), n);
        const bool nextDay = d == day + 1 && m == month && y == year;
        const bool nextMonth =
            d == 1 && day == MonthLength(month, year) &&
            ((m == month + 1 && y == year) || (m == 1 && month == 12 && y == year + 1));
        ASSERT_TRUE(nextDay || nextMonth) << n;
        day = d;
        month = m;
        year = y;
    }
    EXPECT_EQ(year, 2078);
    SplitDate(NoDate, day, month, year);
    // NoDate splits to values that the test expects to sum to 0.
    EXPECT_EQ(day + month + year, 0);
}

TEST_F(DatePictureTest, KnowsLeapYearsAndMonthLengths) {
    const struct {
        int16_t year;
        bool leap;
    } years[] = {{1900, false}, {1993, false}, {1996, true},  {2000, true},
                 {2100, false}, {2400, true},  {4000, false}, {8000, false}};
    for (const auto& row : years) {
        SCOPED_TRACE(row.year);
        EXPECT_EQ(IsLeap(row.year), row.leap);
    }
    EXPECT_EQ(MonthLength(2, 2000), 29);
    EXPECT_EQ(MonthLength(2, 1900), 28);
    EXPECT_EQ(MonthLength(2, 96), 29); // 1996
    EXPECT_EQ(MonthLength(9, 1993), 30);
    EXPECT_EQ(MonthLength(12, 1993), 31);
    EXPECT_EQ(MonthLength(0, 1993), 0);
    EXPECT_EQ(MonthLength(13, 1993), 0);
}

// In 2026, 46 reads as 2046 (20 ahead) and 47 as 1947 (79 back), so a two-digit year falls between
// 79 years back and 20 ahead of today. In 1993 the same rule gives 2005 for 05 and 1914 for 14.
TEST_F(DatePictureTest, ReadsTwoDigitYearsNearToday) {
    const struct {
        const char* label;
        LocalDateTime today;
        int16_t year;
        int16_t full;
    } rows[] = {
        {"last century", {2026, 7, 19}, 93, 1993},
        {"this century", {2026, 7, 19}, 5, 2005},
        {"twenty years ahead", {2026, 7, 19}, 46, 2046},
        {"seventy-nine years back", {2026, 7, 19}, 47, 1947},
        {"in 1993, 05 is 2005", {1993, 7, 19}, 5, 2005},
        {"in 1993, 14 is 1914", {1993, 7, 19}, 14, 1914},
        {"four digits stay", {2026, 7, 19}, 1905, 1905},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        m_clock->Set(row.today);
        EXPECT_EQ(NormalYear(row.year), row.full);
    }
    m_clock->Set({2026, 7, 19});
    // MakeDate and FormatDate read two-digit years the same way, against the clock as set here.
    EXPECT_EQ(MakeDate(1, 1, 5), MakeDate(1, 1, 2005));
    EXPECT_EQ(FormatDate("yyyy", 1, 1, 5), "2005");
}

// y, m and d runs are filled right-aligned with zeros in lower case and blanks in upper case. A
// run shorter than the value keeps its right digits: d on 15 gives 5, and m on 11 gives 1. Only
// the first run of each letter is filled, nnn is not filled here, and the picture is cut to 20
// characters.
TEST_F(DatePictureTest, FormatsDates) {
    const struct {
        const char* label;
        const char* picture;
        DayNumber date;
        const char* text;
    } rows[] = {
        {"folder date", "yyyy-mm-dd", 34167, "1993-07-19"},
        {"upper-case month pads with a blank", "yyyy-MM-dd", 34167, "1993- 7-19"},
        {"two-digit year keeps the right digits", "mm/dd/yy", 34167, "07/19/93"},
        {"one-letter day drops digits on the left", "d.m.yy", MakeDate(15, 11, 1993), "5.1.93"},
        {"only the first run is filled", "dd dd", 34167, "19 dd"},
        {"literals stay", "dd-nnn-yy", 34167, "19-nnn-93"},
        {"upper-case run when no lower case", "DD/MM/YYYY", MakeDate(5, 3, 2001), " 5/ 3/2001"},
        {"no date blanks every field", "yyyy-mm-dd", NoDate, "    -  -  "},
        {"picture cut to 20", "yyyy-mm-dd.........xyz", 34167, "1993-07-19.........x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(FormatDayNumber(row.picture, row.date), row.text);
    }
    EXPECT_EQ(FormatToday("dd/mm/yyyy"), "19/10/2026");
    EXPECT_EQ(TodayNumber(), MakeDate(19, 10, 2026));
}

// Failing fields are still written: -1 for an empty or non-digit field. Text shorter than the
// picture (9 against 10) leaves every field at its default: day 1 and the start-up month and year.
// Two-digit years stay as written here, while ParseDayNumber reads them as full years.
TEST_F(DatePictureTest, ParsesDates) {
    const struct {
        const char* label;
        const char* picture;
        const char* text;
        bool ok;
        int16_t day, month, year;
    } rows[] = {
        {"folder date", "yyyy-mm-dd", "1993-07-19", true, 19, 7, 1993},
        {"shorter text takes the defaults", "yyyy-mm-dd", "1993-7-19", true, 1, 10, 2026},
        {"month name", "dd-nnn-yy", "19-Jul-93", true, 19, 7, 93},
        {"upper-case month name", "dd-NNN-yy", "05-DEC-92", true, 5, 12, 92},
        {"month name first", "nnn dd, yyyy", "Mar 04, 1994", true, 4, 3, 1994},
        {"not a month name keeps the start-up month", "dd-nnn-yy", "19-Xyz-93", true, 19, 10, 93},
        {"blank inside a field is skipped", "yyyy-mm-dd", "1993- 7-19", true, 19, 7, 1993},
        {"month of 0 and a blank", "yyyy-mm-dd", "1993-0 -19", false, 19, 0, 1993},
        {"empty month field", "yyyy-mm-dd", "1993-  -19", false, 19, -1, 1993},
        {"letters in the day", "yyyy-mm-dd", "1993-07-xx", false, -1, 7, 1993},
        {"impossible day", "yyyy-mm-dd", "1993-02-30", false, 30, 2, 1993},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        int16_t day = 0, month = 0, year = 0;
        EXPECT_EQ(ParseDate(row.picture, row.text, day, month, year), row.ok);
        EXPECT_EQ(day, row.day);
        EXPECT_EQ(month, row.month);
        EXPECT_EQ(year, row.year);
    }
    EXPECT_EQ(ParseDayNumber("yyyy-mm-dd", "1993-07-19"), 34167);
    EXPECT_EQ(ParseDayNumber("dd-nnn-yy", "19-Jul-93"), 34167);
    EXPECT_EQ(ParseDayNumber("yyyy-mm-dd", "1993-13-19"), NoDate);
}

TEST_F(DatePictureTest, NotesTheStartUpMonthOnce) {
    // The clock is one second before midnight at the end of March, so the advance below crosses
    // into April after the start-up month has been noted.
    m_clock->Set({1993, 3, 31, 23, 59, 59});
    InitDatePictures();
    m_clock->Advance(2000); // into April
    EXPECT_EQ(DefaultMonth(), 3);
    EXPECT_EQ(DefaultYear(), 1993);
    int16_t day = 0, month = 0, year = 0;
    // A picture with only a day takes month and year from the noted start-up date, not from the
    // clock.
    EXPECT_TRUE(ParseDate("dd", "15", day, month, year));
    EXPECT_EQ(month, 3);
    EXPECT_EQ(year, 1993);
}

TEST_F(DatePictureTest, SplitsAndMakesTimes) {
    uint8_t h = 9, m = 9, s = 9;
    // 79500 = 22 × 3600 + 5 × 60.
    SplitTime(79500, h, m, s);
    EXPECT_EQ(h, 22);
    EXPECT_EQ(m, 5);
    EXPECT_EQ(s, 0);
    SplitTime(NoTime, h, m, s);
    EXPECT_EQ(h + m + s, 0);
    EXPECT_EQ(MakeTime(23, 59, 59), 86399);
    EXPECT_EQ(MakeTime(25, 0, 0), 3600); // hours wrap at 24
    EXPECT_EQ(MakeTime(23, 59, 60), 0);  // the sum wraps at a day
    // Every seventh second of the day must split into a valid time and make the same number again.
    for (DaySeconds t = 0; t < 86400; t += 7) {
        SplitTime(t, h, m, s);
        ASSERT_TRUE(IsValidTime(h, m, s)) << t;
        ASSERT_EQ(MakeTime(h, m, s), t);
    }
    EXPECT_FALSE(IsValidTime(24, 0, 0));
    EXPECT_FALSE(IsValidTime(0, 60, 0));
    EXPECT_FALSE(IsValidTime(0, 0, -1));
}

TEST_F(DatePictureTest, FormatsTimes) {
    const struct {
        const char* label;
        const char* picture;
        DaySeconds time;
        const char* text;
    } rows[] = {
        {"evening with am/pm", "hh:mm te", 79500, "10:05 pm"},
        {"half past midnight", "hh:mm te", 1800, "12:30 am"},
        {"noon", "hh:mm te", 43200, "12:00 pm"},
        {"twenty-four hours", "hh:mm", 79500, "22:05"},
        {"seconds", "hh:mm:ss", 3725, "01:02:05"},
        {"upper-case hours pad with a blank", "HH:mm", 3725, " 1:02"},
        {"no time blanks the fields", "hh:mm:ss", NoTime, "  :  :  "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(FormatDaySeconds(row.picture, row.time), row.text);
    }
    // The fake clock reads 10:30:15, which is 37815 seconds.
    EXPECT_EQ(NowSeconds(), 10 * 3600 + 30 * 60 + 15);
    EXPECT_EQ(FormatNow("hh:mm:ss"), "10:30:15");
}

TEST_F(DatePictureTest, ParsesTimes) {
    const struct {
        const char* label;
        const char* picture;
        const char* text;
        DaySeconds time;
    } rows[] = {
        {"pm", "hh:mm te", "10:30 PM", 81000},
        {"12 am is midnight", "hh:mm te", "12:15 AM", 900},
        {"00 am fails", "hh:mm te", "00:15 AM", NoTime},
        {"13 pm fails", "hh:mm te", "13:00 PM", NoTime},
        {"00 pm is noon", "hh:mm te", "00:15 PM", 44100},
        {"12 pm stays", "hh:mm te", "12:15 pm", 44100},
        {"blank am/pm reads as am", "hh:mm te", "09:15   ", 33300},
        {"wrong am/pm letter", "hh:mm te", "09:15 XM", NoTime},
        {"wrong letter after am/pm", "hh:mm te", "09:15 AX", NoTime},
        {"short text: fields default and am/pm reads blanks", "hh:mm te", "9:15", NoTime},
        {"last minute", "hh:mm", "23:59", 86340},
        {"hour 24 fails", "hh:mm", "24:00", NoTime},
        {"letters fail", "hh:mm", "ab:00", NoTime},
        {"seconds", "hh:mm:ss", "01:02:03", 3723},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(ParseDaySeconds(row.picture, row.text), row.time);
    }
}

} // namespace
