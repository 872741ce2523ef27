#include "folder/HeaderLine.h"

#include "util/Strings.h"

namespace {

const CharSet& Comma() {
    static const CharSet set = MakeCharSet(",");
    return set;
}

} // namespace

bool HeaderLine(const std::string& line, std::string& key, std::string& value) {
    const int colon = CharIndex(':', line);
    if (colon == 0) {
        return false;
    }
    key = UpperText(TrimBlanks(line.substr(0, std::size_t(colon - 1))));
    if (key.size() > HeaderKeyCapacity) {
        key.resize(HeaderKeyCapacity);
    }
    value = CutText(TrimBlanks(line.substr(std::size_t(colon))));
    return true;
}

std::string HeaderField(const std::string& value, int n) {
    if (n <= 0) {
        return value;
    }
    return TrimBlanks(NthWord(uint8_t(n > 255 ? 255 : n), value, Comma()));
}

int32_t HeaderNumber(const std::string& value, int n) {
    return TextToLongOrZero(HeaderField(value, n));
}

char HeaderLetter(const std::string& value, int n) {
    const std::string field = HeaderField(value, n);
    return field.empty() ? '\0' : UpperChar(field[0]);
}
