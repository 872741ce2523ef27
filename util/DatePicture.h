#pragma once
// Dates and times as numbers, and their conversion to and from text through pictures:
// d, m, y, h, s, t and e mark fields; every other character is a literal.
#include <cstdint>
#include <string>

// Days since 1 January 1900 (day 0); valid to 31 December 2078 (65378).
using DayNumber = uint16_t;
constexpr DayNumber NoDate = 65535;
// Seconds since midnight, 0 .. 86399.
using DaySeconds = int32_t;
constexpr DaySeconds NoTime = -1;

constexpr size_t MaxPictureLength = 20;
constexpr char DateSeparator = '/';
constexpr char TimeSeparator = ':';

// Notes the current month and year as DefaultMonth and DefaultYear (start-up of the unit;
// done on first use if nobody called it).
void InitDatePictures();
// Month and year of the system date when the unit started.
int16_t DefaultMonth();
int16_t DefaultYear();
// A year below 100 as the year nearest to today, at most 79 back or 20 forward.
int16_t NormalYear(int16_t year);

bool IsLeap(int16_t year);
// Days in the month (0 for a month outside 1-12).
int16_t MonthLength(int16_t month, int16_t year);
bool IsValidDate(int16_t day, int16_t month, int16_t year);
// NoDate when invalid.
DayNumber MakeDate(int16_t day, int16_t month, int16_t year);
// All 0 for NoDate.
void SplitDate(DayNumber date, int16_t& day, int16_t& month, int16_t& year);
// Reads the fields the picture marks; a missing month is DefaultMonth (or taken from a month
// name under "nnn"), a missing year DefaultYear, a missing day 1. The year is returned as read.
bool ParseDate(const std::string& picture, const std::string& text, int16_t& day, int16_t& month,
               int16_t& year);
// NoDate when the text does not read as a valid date.
DayNumber ParseDayNumber(const std::string& picture, const std::string& text);
std::string FormatDate(const std::string& picture, int16_t day, int16_t month, int16_t year);
std::string FormatDayNumber(const std::string& picture, DayNumber date);
DayNumber TodayNumber();
std::string FormatToday(const std::string& picture);

// All 0 for NoTime.
void SplitTime(DaySeconds time, uint8_t& hours, uint8_t& minutes, uint8_t& seconds);
DaySeconds MakeTime(uint8_t hours, uint8_t minutes, uint8_t seconds);
bool IsValidTime(int16_t hours, int16_t minutes, int16_t seconds);
bool ParseTime(const std::string& picture, const std::string& text, int16_t& hours,
               int16_t& minutes, int16_t& seconds);
// NoTime when the text does not read as a valid time.
DaySeconds ParseDaySeconds(const std::string& picture, const std::string& text);
std::string FormatDaySeconds(const std::string& picture, DaySeconds time);
// System time, hundredths dropped.
DaySeconds NowSeconds();
std::string FormatNow(const std::string& picture);
