/*
 * Converts dates to day numbers counted from 1 January 1900, and times to seconds since midnight,
 * and turns both to and from text shaped by a picture whose letters mark fields. Parsing reads
 * each field with ReadField from the matching columns of text and picture, then validates the
 * whole. Formatting writes numbers into the picture's letter runs with WriteNumber and blanks or
 * swaps characters with ReplaceChar. A missing month or year falls back to values noted once from
 * the clock in g_defaults, which Defaults fills lazily and the state reset clears. Both picture
 * and text are cut to MaxPictureLength first.
 */
#include "util/DatePicture.h"

#include "platform/clock/Clock.h"
#include "platform/state/StateReset.h"
#include "util/Strings.h"

namespace {

// The unit's start-up state: the month and year the program started in.
struct DateDefaults {
    bool noted = false;
    int16_t month = 1;
    int16_t year = 1900;
};

DateDefaults g_defaults;
// The month and year are noted again, from the clock of the time, on next use.
const StateReset g_defaultsReset(CORVID_THIS_LIBRARY, "date picture defaults",
                                 [] { g_defaults = DateDefaults{}; });

constexpr int16_t FirstYear = 1900;
constexpr int16_t LastYear = 2078;

// Reads the clock on the first use after start-up or after a reset, so callers do not see the
// initial 1 and 1900.
const DateDefaults& Defaults() {
    if (!g_defaults.noted) {
        InitDatePictures();
    }
    return g_defaults;
}

bool IsLower(char c) {
    return c >= 'a' && c <= 'z';
}

char LowerOf(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The letter must be given lower-case; the other character matches it in either case.
bool SameLetter(char a, char letter) {
    return LowerOf(a) == letter;
}

std::string CutPicture(const std::string& text) {
    return text.size() > MaxPictureLength ? text.substr(0, MaxPictureLength) : text;
}

// Writes v into the first run of the letter: lower-case positions pad with "0", upper-case
// ones with a blank, digits that do not fit on the left are dropped.
void WriteNumber(std::string& picture, char letter, int32_t v) {
    // A lower-case run is looked for first and an upper-case one only when there is none, so in
    // "MM/mm" the second run takes the number.
    size_t at = picture.find(letter);
    if (at == std::string::npos) {
        at = picture.find(static_cast<char>(letter - 'a' + 'A'));
    }
    if (at == std::string::npos) {
        return;
    }
    size_t end = at;
    while (end + 1 < picture.size() && SameLetter(picture[end + 1], letter)) {
        end++;
    }
    uint32_t rest = v < 0 ? 0 : static_cast<uint32_t>(v);
    bool digitsLeft = true;
    // Runs right to left over the run. "mm/dd/yy" with y = 1999 writes 9 and 9 into the y
    // positions and drops 19. "MM" with 5 gives " 5", while "mm" gives "05". A negative value is
    // written as 0.
    for (size_t i = end + 1; i-- > 0 && SameLetter(picture[i], letter);) {
        if (digitsLeft) {
            picture[i] = static_cast<char>('0' + rest % 10);
            rest /= 10;
            digitsLeft = rest != 0;
        } else {
            picture[i] = IsLower(picture[i]) ? '0' : ' ';
        }
    }
}

// Every occurrence of the character, in either case, becomes the replacement.
void ReplaceChar(std::string& picture, char letter, char replacement) {
    for (char& c : picture) {
        if (LowerOf(c) == LowerOf(letter)) {
            c = replacement;
        }
    }
}

// Reads the field the letter marks: its default when the letter is absent or the text's length
// differs from the picture's, -1 when the taken characters are not a number.
int16_t ReadField(const std::string& picture, const std::string& text, char letter,
                  int16_t fallback) {
    size_t at = 0;
    // Only the first run of the letter is read. The columns come from the picture, so text and
    // picture must line up character for character.
    while (at < picture.size() && !SameLetter(picture[at], letter)) {
        at++;
    }
    if (at >= picture.size() || text.size() != picture.size()) {
        return fallback;
    }
    std::string taken;
    for (size_t i = at; i < picture.size() && SameLetter(picture[i], letter); i++) {
        // Blanks inside the run are skipped, so " 5" under "dd" reads as 5. An all-blank field
        // gives -1.
        if (text[i] != ' ') {
            taken.push_back(text[i]);
        }
    }
    int16_t value = 0;
    if (taken.empty() || !TextToInt(taken, value)) {
        return -1;
    }
    return value;
}

// A picture without a month field whose "nnn" stands over a month name (Jan ... Dec) gives
// that month; 0 when there is none.
int16_t MonthFromName(const std::string& picture, const std::string& text) {
    static const char* const Names[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    if (text.size() != picture.size()) {
        return 0;
    }
    // Any m or M in the picture means a numeric month field, so no name is looked for.
    for (char c : picture) {
        if (SameLetter(c, 'm')) {
            return 0;
        }
    }
    size_t at = 0;
    while (at < picture.size() && !SameLetter(picture[at], 'n')) {
        at++;
    }
    size_t end = at;
    while (end < picture.size() && SameLetter(picture[end], 'n')) {
        end++;
    }
    // Exactly three n letters are needed. With none, at and end both equal the size, giving length
    // 0 and a result of 0.
    if (end - at != 3) {
        return 0;
    }
    // The comparison is upper-cased, so "jan", "Jan" and "JAN" all give 1.
    const std::string name = UpperText(text.substr(at, 3));
    for (int16_t month = 1; month <= 12; month++) {
        if (name == Names[month - 1]) {
            return month;
        }
    }
    return 0;
}

} // namespace

void InitDatePictures() {
    const LocalDateTime now = Clock().Now();
    g_defaults.month = static_cast<int16_t>(now.month);
    g_defaults.year = static_cast<int16_t>(now.year);
    g_defaults.noted = true;
}

int16_t DefaultMonth() {
    return Defaults().month;
}

int16_t DefaultYear() {
    return Defaults().year;
}

int16_t NormalYear(int16_t year) {
    if (year >= 100) {
        return year;
    }
    if (year < 0) {
        // Negative years count back from 1900: -5 gives 1895, which IsValidDate then rejects.
        return static_cast<int16_t>(FirstYear + year);
    }
    // Two digits: the year nearest to today, from 79 years back to 20 forward.
    const int thisYear = Clock().Now().year;
    // Example: when the current year ends in 50, inputs 0 to 70 stay in the current century (70 is
    // 20 ahead), and 71 to 99 move back 100 (71 is then 79 back). When it ends in 90, 5 would be
    // 85 back and moves forward 100.
    int full = thisYear - thisYear % 100 + year;
    if (full > thisYear + 20) {
        full -= 100;
    } else if (full < thisYear - 79) {
        full += 100;
    }
    return static_cast<int16_t>(full);
}

bool IsLeap(int16_t year) {
    return year % 4 == 0 && year % 4000 != 0 && (year % 100 != 0 || year % 400 == 0);
}

int16_t MonthLength(int16_t month, int16_t year) {
    switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        return 31;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2:
        // The year is normalized here so that a two-digit year gets the leap check of the full
        // year it stands for.
        return IsLeap(NormalYear(year)) ? 29 : 28;
    default:
        return 0;
    }
}

bool IsValidDate(int16_t day, int16_t month, int16_t year) {
    year = NormalYear(year);
    // Years are normalized before the range check, so a two-digit year is tested as its full year.
    return day >= 1 && year >= FirstYear && year <= LastYear && month >= 1 && month <= 12 &&
           day <= MonthLength(month, year);
}

DayNumber MakeDate(int16_t day, int16_t month, int16_t year) {
    year = NormalYear(year);
    if (!IsValidDate(day, month, year)) {
        return NoDate;
    }
    // January and February 1900 are counted directly: the first of January is day 0, the first of
    // February day 31 and the 28th of February day 58. The formula below starts from March 1900.
    if (year == FirstYear && month <= 2) {
        return static_cast<DayNumber>(month == 1 ? day - 1 : day + 30);
    }
    // Years run from March, so January and February become months 10 and 11 of the year before.
    // (153 * m + 2) / 5 gives the days before month m of such a year, and 1461 is the days in four
    // years. Example: day 1, month 1, year 1901 gives m = 10 and y = 0, so 0 + 306 + 1 + 58 = 365.
    // Day 31, month 12, year 2078 gives 65014 + 275 + 31 + 58 = 65378.
    int32_t m = month;
    int32_t y = year;
    if (m > 2) {
        m -= 3;
    } else {
        m += 9;
        y -= 1;
    }
    y -= FirstYear;
    return static_cast<DayNumber>((y * 1461) / 4 + (153 * m + 2) / 5 + day + 58);
}

void SplitDate(DayNumber date, int16_t& day, int16_t& month, int16_t& year) {
    if (date == NoDate) {
        day = month = year = 0;
        return;
    }
    // Day numbers up to 58 are the range MakeDate counts directly.
    if (date <= 58) {
        year = FirstYear;
        if (date <= 30) {
            month = 1;
            day = static_cast<int16_t>(date + 1);
        } else {
            month = 2;
            day = static_cast<int16_t>(date - 30);
        }
        return;
    }
    // Reverses MakeDate's March-based count. Example: 365 gives i = 1227, y = 0, j = 1532, m = 10
    // and day (2 + 5) / 5 = 1, which the branch below turns into month 1 of 1901.
    const int32_t i = 4 * (static_cast<int32_t>(date) - 58) - 1;
    int32_t y = i / 1461;
    const int32_t j = 5 * ((i % 1461) / 4) + 2;
    int32_t m = j / 153;
    day = static_cast<int16_t>((j % 153 + 5) / 5);
    // m runs 0 to 11 from March; 10 and 11 are January and February of the following calendar
    // year.
    if (m < 10) {
        m += 3;
    } else {
        m -= 9;
        y += 1;
    }
    month = static_cast<int16_t>(m);
    year = static_cast<int16_t>(y + FirstYear);
}

bool ParseDate(const std::string& picture, const std::string& text, int16_t& day, int16_t& month,
               int16_t& year) {
    const std::string pic = CutPicture(picture);
    const std::string txt = CutPicture(text);
    // The month is read first so that a month name under "nnn" can replace the default a picture
    // without an m field gives.
    month = ReadField(pic, txt, 'm', DefaultMonth());
    if (const int16_t named = MonthFromName(pic, txt); named != 0) {
        month = named;
    }
    day = ReadField(pic, txt, 'd', 1);
    year = ReadField(pic, txt, 'y', DefaultYear());
    // The year is passed back as read; IsValidDate normalizes only its own copy.
    return IsValidDate(day, month, year);
}

DayNumber ParseDayNumber(const std::string& picture, const std::string& text) {
    int16_t day = 0;
    int16_t month = 0;
    int16_t year = 0;
    if (!ParseDate(picture, text, day, month, year)) {
        return NoDate;
    }
    return MakeDate(day, month, year);
}

std::string FormatDate(const std::string& picture, int16_t day, int16_t month, int16_t year) {
    std::string result = CutPicture(picture);
    WriteNumber(result, 'm', month);
    WriteNumber(result, 'd', day);
    // Only the year is normalized before writing, so a two-digit year is written as its full year,
    // and a "yy" run keeps the last two digits.
    WriteNumber(result, 'y', NormalYear(year));
    ReplaceChar(result, '/', DateSeparator);
    return result;
}

std::string FormatDayNumber(const std::string& picture, DayNumber date) {
    if (date == NoDate) {
        std::string result = CutPicture(picture);
        // With no date, every field letter in either case becomes a blank and the literals stay,
        // so the text keeps the picture's length.
        ReplaceChar(result, 'm', ' ');
        ReplaceChar(result, 'd', ' ');
        ReplaceChar(result, 'y', ' ');
        ReplaceChar(result, '/', DateSeparator);
        return result;
    }
    int16_t day = 0;
    int16_t month = 0;
    int16_t year = 0;
    SplitDate(date, day, month, year);
    return FormatDate(picture, day, month, year);
}

DayNumber TodayNumber() {
    const LocalDateTime now = Clock().Now();
    return MakeDate(static_cast<int16_t>(now.day), static_cast<int16_t>(now.month),
                    static_cast<int16_t>(now.year));
}

std::string FormatToday(const std::string& picture) {
    return FormatDayNumber(picture, TodayNumber());
}

void SplitTime(DaySeconds time, uint8_t& hours, uint8_t& minutes, uint8_t& seconds) {
    if (time == NoTime || time < 0) {
        hours = minutes = seconds = 0;
        return;
    }
    // Example: 45296 seconds gives 12 hours, then (45296 - 43200) / 60 = 34 minutes, and 56
    // seconds.
    const int32_t h = time / 3600;
    const int32_t m = (time - 3600 * h) / 60;
    hours = static_cast<uint8_t>(h);
    minutes = static_cast<uint8_t>(m);
    seconds = static_cast<uint8_t>(time - 3600 * h - 60 * m);
}

DaySeconds MakeTime(uint8_t hours, uint8_t minutes, uint8_t seconds) {
    // Hours wrap at 24 and the total at one day, so the result stays in 0 .. 86399; 23, 59 and 59
    // give 86399.
    return ((hours % 24) * 3600 + minutes * 60 + seconds) % 86400;
}

bool IsValidTime(int16_t hours, int16_t minutes, int16_t seconds) {
    return hours >= 0 && hours <= 23 && minutes >= 0 && minutes <= 59 && seconds >= 0 &&
           seconds <= 59;
}

bool ParseTime(const std::string& picture, const std::string& text, int16_t& hours,
               int16_t& minutes, int16_t& seconds) {
    const std::string pic = CutPicture(picture);
    const std::string txt = CutPicture(text);
    hours = ReadField(pic, txt, 'h', 0);
    // In a time picture the letter m marks minutes. An absent field reads 0, and one that is
    // present but unreadable reads -1.
    minutes = ReadField(pic, txt, 'm', 0);
    seconds = ReadField(pic, txt, 's', 0);
    if (hours == -1 || minutes == -1 || seconds == -1) {
        return false;
    }
    // A text too short to reach the am/pm letters reads blanks there.
    const auto textAt = [&txt](size_t at) { return at < txt.size() ? UpperChar(txt[at]) : ' '; };
    // Only a lower-case t marks the am/pm letter. With P, hours below 12 gain 12, 12 stays and
    // higher values are refused. With A or a blank, 12 becomes 0, 1 to 11 stay and anything else
    // is refused, so a 24-hour value does not read through a picture with t.
    if (const size_t at = pic.find('t'); at != std::string::npos) {
        const char c = textAt(at);
        if (c == 'P') {
            if (hours < 12) {
                hours = static_cast<int16_t>(hours + 12);
            } else if (hours != 12) {
                hours = -1;
            }
        } else if (c == 'A' || c == ' ') {
            if (hours == 12) {
                hours = 0;
            } else if (hours < 1 || hours > 11) {
                hours = -1;
            }
        } else {
            hours = -1;
        }
    }
    // The e position must read M or a blank. A -1 in hours makes the final IsValidTime check fail.
    if (const size_t at = pic.find('e'); at != std::string::npos) {
        const char c = textAt(at);
        if (c != 'M' && c != ' ') {
            hours = -1;
        }
    }
    return IsValidTime(hours, minutes, seconds);
}

DaySeconds ParseDaySeconds(const std::string& picture, const std::string& text) {
    int16_t hours = 0;
    int16_t minutes = 0;
    int16_t seconds = 0;
    if (!ParseTime(picture, text, hours, minutes, seconds)) {
        return NoTime;
    }
    return MakeTime(static_cast<uint8_t>(hours), static_cast<uint8_t>(minutes),
                    static_cast<uint8_t>(seconds));
}

std::string FormatDaySeconds(const std::string& picture, DaySeconds time) {
    std::string result = CutPicture(picture);
    uint8_t hours = 0;
    uint8_t minutes = 0;
    uint8_t seconds = 0;
    SplitTime(time, hours, minutes, seconds);
    size_t mAt = std::string::npos;
    if (const size_t tAt = result.find('t'); tAt != std::string::npos) {
        // The a/p letter comes from the 24-hour value before hours turn 12-hour: 0 shows as 12
        // with a, 12 as 12 with p, and 13 as 1 with p.
        result[tAt] = hours < 12 ? 'a' : 'p';
        mAt = result.find('e');
        if (hours == 0) {
            hours = 12;
        } else if (hours > 12) {
            hours = static_cast<uint8_t>(hours - 12);
        }
    }
    if (time == NoTime) {
        ReplaceChar(result, 'h', ' ');
        ReplaceChar(result, 'm', ' ');
        ReplaceChar(result, 's', ' ');
    } else {
        WriteNumber(result, 'h', hours);
        WriteNumber(result, 'm', minutes);
        WriteNumber(result, 's', seconds);
    }
    ReplaceChar(result, ':', TimeSeparator);
    // The e position becomes m only now. An m placed earlier could be taken for the minute field
    // by WriteNumber or blanked by ReplaceChar.
    if (mAt != std::string::npos) {
        result[mAt] = 'm';
    }
    return result;
}

DaySeconds NowSeconds() {
    const LocalDateTime now = Clock().Now();
    return MakeTime(static_cast<uint8_t>(now.hour), static_cast<uint8_t>(now.minute),
                    static_cast<uint8_t>(now.second));
}

std::string FormatNow(const std::string& picture) {
    return FormatDaySeconds(picture, NowSeconds());
}
