#pragma once
// A mail run's profile: one TOML file naming the service, the line, how to dial and hang up,
// where the password comes from, the session parameters and where the new mail goes.
#include <string>
#include <utility>
#include <vector>

enum class PasswordSource { None, Inline, File, Command };
enum class DeliveryKind { None, Maildir, Mbox };

struct CallProfile {
    std::string file;    // the profile's own path, for messages
    std::string name;    // the profile's name (the file's without .toml)
    std::string service; // "cis" or "mci"
    std::string line;    // anything CORVID_COMn takes
    std::string connect; // shell command run on the line before the session; "" none
    std::string hangup;  // shell command run on the line after it; "" drops DTR
    PasswordSource passwordSource = PasswordSource::None;
    std::string password;        // Inline: the text
    std::string passwordFile;    // File: its path
    std::string passwordCommand; // Command: a shell command
    std::string inDir;
    std::string outDir;
    std::string packetId;
    DeliveryKind delivery = DeliveryKind::None;
    std::string deliveryPath;
    int retries = 0;    // further tries after a failed connect
    int retryWait = 60; // seconds between tries
    // corvid-tlinfo create options from the other keys, in the profile's order.
    std::vector<std::pair<std::string, std::string>> sessionOptions;
    // Which key each option came from, and where, for messages: "FILE:LINE:COL: key".
    std::vector<std::pair<std::string, std::string>> optionPlaces;
};

// The profile read and checked; on false, error is one line that names the file, the line and
// the key ("FILE:LINE:COLUMN: KEY: what is wrong").
bool LoadProfile(const std::string& path, const std::string& name, CallProfile& profile,
                 std::string& error);

// The profile file of a name: $XDG_CONFIG_HOME/corvid/NAME.toml, by default under
// ~/.config/corvid/.
std::string ProfilePath(const std::string& name);
// Where a profile's folders go when it names none: $XDG_DATA_HOME/corvid/NAME/ (by default
// ~/.local/share/corvid/NAME/).
std::string DefaultDataDir(const std::string& name);

// The place of the key that gave a corvid-tlinfo option, for its error ("" when none did).
std::string PlaceOfOption(const CallProfile& profile, const std::string& option);
