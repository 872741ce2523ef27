/*
 * Turns a fault description into a CisFault, or returns false and leaves the fault untouched. Text
 * starting "download-as:" takes the rest as the name. Any other text is split on colons: the first
 * part must name a kind, drop-carrier then needs a point as its second part, and one last ":N"
 * count is accepted only where the kind or point is counted.
 */
#include "sim/CisFault.h"

#include <cstdlib>
#include <vector>

namespace {

struct KindName {
    const char* name;
    CisFaultKind kind;
    bool counted; // takes ":N"
};

// Sorted by name.
const KindName KindNames[] = {
    {"download-fail", CisFaultKind::DownloadFail, true},
    {"drop-carrier", CisFaultKind::DropCarrier, false},
    {"no-upload", CisFaultKind::NoUpload, true},
    {"percent", CisFaultKind::Percent, true},
    {"wrong-password", CisFaultKind::WrongPassword, false},
};

struct PointName {
    const char* name;
    CisPoint point;
    bool counted;
};

// Sorted by name.
const PointName PointNames[] = {
    {"download", CisPoint::Download, true}, {"login", CisPoint::LogIn, false},
    {"scan", CisPoint::Scan, false},         {"send", CisPoint::Send, true},
    {"upload", CisPoint::Upload, true},
};

// Always returns at least one part: "a::b" gives "a", "", "b", and an empty text gives one empty
// part, so parts[0] is always there.
std::vector<std::string> SplitColons(const std::string& text) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t colon = text.find(':', at);
        parts.push_back(text.substr(at, colon == std::string::npos ? colon : colon - at));
        if (colon == std::string::npos) {
            return parts;
        }
        at = colon + 1;
    }
}

// Digits only and at most six of them, so the value fits in uint32_t; "0" is refused, and "12"
// gives 12.
bool ParseCount(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    return value >= 1;
}

} // namespace

bool ParseCisFault(const std::string& text, CisFault& fault) {
    const std::string downloadAs = "download-as:";
    // A prefix test; a bare "download-as:" with no name is refused.
    if (text.rfind(downloadAs, 0) == 0) {
        if (text.size() == downloadAs.size()) {
            return false;
        }
        fault = CisFault{};
        fault.kind = CisFaultKind::DownloadAs;
        fault.name = text.substr(downloadAs.size());
        return true;
    }
    const std::vector<std::string> parts = SplitColons(text);
    const KindName* kind = nullptr;
    for (const KindName& entry : KindNames) {
        if (parts[0] == entry.name) {
            kind = &entry;
        }
    }
    if (kind == nullptr) {
        return false;
    }
    CisFault parsed;
    parsed.kind = kind->kind;
    size_t next = 1;
    bool counted = kind->counted;
    if (parsed.kind == CisFaultKind::DropCarrier) {
        if (parts.size() < 2) {
            return false;
        }
        const PointName* point = nullptr;
        for (const PointName& entry : PointNames) {
            if (parts[1] == entry.name) {
                point = &entry;
            }
        }
        if (point == nullptr) {
            return false;
        }
        parsed.point = point->point;
        counted = point->counted;
        next = 2;
    }
    // "drop-carrier:send:3" has three parts with next at 2, so the count is read;
    // "drop-carrier:login:2" is refused because login takes no count.
    if (parts.size() > next + 1 || (parts.size() == next + 1 && !counted)) {
        return false;
    }
    if (parts.size() == next + 1 && !ParseCount(parts[next], parsed.nth)) {
        return false;
    }
    fault = parsed;
    return true;
}
