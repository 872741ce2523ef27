/*
 * Collects stop and reset registrations made by namespace-scope objects into one list and replays
 * it in a fixed order. InRunOrder copies the list and stable-sorts it: all stops first, then
 * higher library rank first, with ties keeping registration order. ResetAllState and
 * StateResetNames both walk that same order.
 */
#include "platform/state/StateReset.h"

#include <algorithm>

namespace {

struct Registration {
    ResetLibrary library;
    const char* name;
    void (*run)();
    bool stop;
};

// Filled during static initialisation, from files in any order: built on first use.
std::vector<Registration>& Registrations() {
    static std::vector<Registration> registrations;
    return registrations;
}

std::vector<Registration> InRunOrder() {
    // The stored list keeps registration order; only this copy is sorted.
    std::vector<Registration> ordered = Registrations();
    std::stable_sort(ordered.begin(), ordered.end(), [](const Registration& a, const Registration& b) {
        if (a.stop != b.stop) {
            // Returning a.stop puts a stop ahead of a reset, whatever their ranks.
            return a.stop;
        }
        // A program's own file (rank INT_MAX) runs before a library of rank 3.
        return a.library.rank > b.library.rank;
    });
    return ordered;
}

} // namespace

StateReset::StateReset(ResetLibrary library, const char* name, void (*reset)()) {
    Registrations().push_back({library, name, reset, false});
}

StateStop::StateStop(ResetLibrary library, const char* name, void (*stop)()) {
    Registrations().push_back({library, name, stop, true});
}

void ResetAllState() {
    for (const Registration& registration : InRunOrder()) {
        registration.run();
    }
}

std::vector<std::string> StateResetNames() {
    std::vector<std::string> names;
    for (const Registration& registration : InRunOrder()) {
        names.push_back(std::string(registration.library.name) + ": " + registration.name);
    }
    return names;
}
