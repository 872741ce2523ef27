#include "platform/state/StateReset.h"

#include <algorithm>

namespace {

struct Registration {
    ResetStage stage;
    const char* name;
    void (*reset)();
};

// Filled during static initialisation, from files in any order: built on first use.
std::vector<Registration>& Registrations() {
    static std::vector<Registration> registrations;
    return registrations;
}

std::vector<Registration> InRunOrder() {
    std::vector<Registration> ordered = Registrations();
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Registration& a, const Registration& b) { return a.stage < b.stage; });
    return ordered;
}

} // namespace

StateReset::StateReset(ResetStage stage, const char* name, void (*reset)()) {
    Registrations().push_back({stage, name, reset});
}

void ResetAllState() {
    for (const Registration& registration : InRunOrder()) {
        registration.reset();
    }
}

std::vector<std::string> StateResetNames() {
    std::vector<std::string> names;
    for (const Registration& registration : InRunOrder()) {
        names.emplace_back(registration.name);
    }
    return names;
}
