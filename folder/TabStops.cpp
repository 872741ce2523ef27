#include "folder/TabStops.h"

#include <cstring>

#include "folder/ByteCopy.h"

std::string_view ExpandTabsInto(std::string_view text, uint8_t size, char (&room)[255]) {
    constexpr std::size_t Capacity = sizeof room;
    if (size == 0) {
        return {};
    }
    std::size_t tab = text.find('\t');
    if (tab == std::string_view::npos) {
        // Nothing to expand: the text itself serves.
        return text.substr(0, Capacity);
    }
    std::size_t length = 0;
    for (;;) {
        const std::size_t run = tab == std::string_view::npos ? text.size() : tab;
        const std::size_t take = run < Capacity - length ? run : Capacity - length;
        CopyBytes(room + length, text.data(), take);
        length += take;
        if (tab == std::string_view::npos || length >= Capacity) {
            break;
        }
        const std::size_t stop = (length / size + 1) * size;
        if (stop > Capacity) {
            break;
        }
        // Not memset: with the short bound it can see, the compiler makes a slow string
        // instruction of it.
        while (length < stop) {
            room[length++] = ' ';
        }
        if (length >= Capacity) {
            break;
        }
        text.remove_prefix(tab + 1);
        tab = text.find('\t');
    }
    return {room, length};
}
