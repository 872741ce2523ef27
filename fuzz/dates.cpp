// Date and time pictures: a picture and a text from the input, read as a date and as a time,
// and what was read written back with the same picture.
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "util/DatePicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        InitDatePictures();
        return true;
    }();
    (void)started;
    fuzz::Cursor cursor(data, size);
    const std::string picture = cursor.Until('\n');
    const std::string text = cursor.Rest();
    int16_t day = 0;
    int16_t month = 0;
    int16_t year = 0;
    ParseDate(picture, text, day, month, year);
    const DayNumber date = ParseDayNumber(picture, text);
    FormatDayNumber(picture, date);
    FormatDate(picture, day, month, year);
    int16_t hours = 0;
    int16_t minutes = 0;
    int16_t seconds = 0;
    ParseTime(picture, text, hours, minutes, seconds);
    const DaySeconds time = ParseDaySeconds(picture, text);
    FormatDaySeconds(picture, time);
    return 0;
}
