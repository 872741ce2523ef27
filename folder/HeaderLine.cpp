#include "folder/HeaderLine.h"

#include "util/Strings.h"

namespace {

// Only the blank counts as a blank.
std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string_view Cut(std::string_view text) {
    return text.substr(0, MaxTextLength);
}

} // namespace

bool SplitHeaderLine(std::string_view line, std::string_view& key, std::string_view& value) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    key = Trim(line.substr(0, colon));
    value = Cut(Trim(line.substr(colon + 1)));
    return true;
}

std::string_view UpperKey(std::string_view key, char (&room)[HeaderKeyCapacity]) {
    const std::size_t length = key.size() < HeaderKeyCapacity ? key.size() : HeaderKeyCapacity;
    for (std::size_t i = 0; i < length; ++i) {
        room[i] = UpperChar(key[i]);
    }
    return {room, length};
}

bool HeaderLine(const std::string& line, std::string& key, std::string& value) {
    std::string_view keyText;
    std::string_view valueText;
    if (!SplitHeaderLine(line, keyText, valueText)) {
        return false;
    }
    char room[HeaderKeyCapacity];
    key = UpperKey(keyText, room);
    value = valueText;
    return true;
}

bool HeaderFields::Next(std::string_view& field) {
    // A run of commas is one separator; commas at the start are skipped.
    const std::size_t start = m_rest.find_first_not_of(',');
    if (start == std::string_view::npos) {
        m_rest = {};
        return false;
    }
    m_rest.remove_prefix(start);
    const std::size_t end = m_rest.find(',');
    const std::string_view word = m_rest.substr(0, end);
    m_rest.remove_prefix(end == std::string_view::npos ? m_rest.size() : end);
    // Cut before trimming, as the word helpers do.
    field = Trim(Cut(word));
    return true;
}

std::string HeaderField(std::string_view value, int n) {
    if (n <= 0) {
        return std::string(value);
    }
    if (n > 255) {
        n = 255;
    }
    HeaderFields fields(value);
    std::string_view field;
    for (int i = 1; i <= n; ++i) {
        if (!fields.Next(field)) {
            return {};
        }
    }
    return std::string(field);
}

int32_t HeaderNumber(std::string_view value, int n) {
    return TextToLongOrZero(HeaderField(value, n));
}

char HeaderLetter(std::string_view value, int n) {
    const std::string field = HeaderField(value, n);
    return field.empty() ? '\0' : UpperChar(field[0]);
}
