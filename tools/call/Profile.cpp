/*
 * Reads a profile file into a CallProfile and checks it. LoadProfile resets the profile, parses
 * the TOML (turning the parser's exception into one FILE:LINE:COLUMN message) and gives the top
 * table to a ProfileReader. The reader takes the keys one by one: the keys corvid-call uses itself
 * fill fields of the profile, and the session keys become corvid-tlinfo options, each with the
 * place it came from. Reading stops at the first error, left in error; Complete then checks the
 * required keys and the password and adds default folders and packet. PlaceOfOption later finds an
 * option's key again.
 */
#include "tools/call/Profile.h"

#include <toml++/toml.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

namespace {

// Keys that become corvid-tlinfo options under another name; every other session parameter
// is its option's name with '_' for '-'.
struct RenamedKey {
    const char* key;
    const char* option;
};
// Looked up before SessionKeys: a key here takes its option from this table, so speed gives
// --baud.
constexpr RenamedKey RenamedKeys[] = {
    {"user_id", "--user"},    {"speed", "--baud"},      {"packet_id", "--packet"},
    {"in_dir", "--in-dir"},   {"out_dir", "--out-dir"}, {"send", "--send"},
    {"receive", "--receive"}, {"log", "--log"},
};
// Session keys passed under their own name, with - for _: rts_cts gives --rts-cts.
constexpr const char* SessionKeys[] = {
    "date_picture", "time_picture", "port_type", "uart_base",  "irq",
    "port",         "parity",       "data_bits", "stop_bits",  "xon_xoff",
    "rts_cts",      "dtr_dsr",      "net_port",  "net_params", "palette",
};
// Keys whose strings are host paths: a leading ~/ is the home directory.
constexpr const char* PathKeys[] = {"in_dir", "out_dir", "log", "password_file"};

std::string Place(const std::string& file, const toml::source_region& where) {
    return file + ":" + std::to_string(where.begin.line) + ":" + std::to_string(where.begin.column);
}

// An unset HOME counts as empty.
std::string Home() {
    const char* home = std::getenv("HOME");
    return home != nullptr ? home : "";
}

// Only ~ and ~/ are expanded: with HOME=/home/u, ~/Mail becomes /home/u/Mail, while ~other/Mail
// stays as it is.
std::string ExpandHome(const std::string& path) {
    if (path == "~" || path.rfind("~/", 0) == 0) {
        return Home() + path.substr(1);
    }
    return path;
}

// The variable counts only when it is absolute; otherwise the fallback under the home directory,
// for example /home/u/.local/share.
std::string XdgDir(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    return Home() + "/" + fallback;
}

// A linear scan; the auto parameter lets it take any of the key arrays.
bool IsOneOf(std::string_view key, auto& list) {
    for (std::string_view entry : list) {
        if (key == entry) {
            return true;
        }
    }
    return false;
}

// nullptr for a key with no entry in RenamedKeys.
const char* RenamedOption(std::string_view key) {
    for (const RenamedKey& renamed : RenamedKeys) {
        if (key == renamed.key) {
            return renamed.option;
        }
    }
    return nullptr;
}

// A value as corvid-tlinfo takes it on its command line; false for a type it has no form of.
bool OptionText(std::string_view key, const toml::node& value, std::string& text) {
    if (const auto* s = value.as_string()) {
        text = s->get();
        if (IsOneOf(key, PathKeys)) {
            text = ExpandHome(text);
        }
        return true;
    }
    if (const auto* b = value.as_boolean()) {
        text = b->get() ? "yes" : "no";
        return true;
    }
    if (const auto* i = value.as_integer()) {
        // uart_base is written in hex without a prefix: 1016 gives 3F8. A negative value is
        // written in decimal, since the cast to unsigned would turn it into a huge hex number.
        if (key == "uart_base") {
            char hex[32];
            std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(i->get()));
            text = i->get() < 0 ? std::to_string(i->get()) : hex;
        } else {
            text = std::to_string(i->get());
        }
        return true;
    }
    // Floats, arrays, tables and dates have no form here.
    return false;
}

// Writes into the caller's profile and error through references, so it must not outlive them;
// m_places keeps every key taken, with its place, for Complete.
class ProfileReader {
  public:
    ProfileReader(CallProfile& profile, std::string& error) : m_profile(profile), m_error(error) {}

    bool Read(const toml::table& table) {
        for (auto&& [key, value] : table) {
            // The place given is the key's, not the value's.
            if (!Take(std::string(key.str()), Place(m_profile.file, key.source()), value)) {
                return false;
            }
        }
        return Complete();
    }

  private:
    // Returns false so that callers can return Fail(...) directly.
    bool Fail(const std::string& place, const std::string& key, const std::string& what) {
        m_error = place + ": " + key + ": " + what;
        return false;
    }

    // A path key is expanded and must then be absolute; an empty string is let through.
    bool String(const std::string& place, const std::string& key, const toml::node& value,
                std::string& into) {
        const auto* s = value.as_string();
        if (s == nullptr) {
            return Fail(place, key, "expected a string");
        }
        into = IsOneOf(key, PathKeys) ? ExpandHome(s->get()) : s->get();
        if (IsOneOf(key, PathKeys) && !into.empty() && into[0] != '/') {
            return Fail(place, key,
                        "expected an absolute path (or one from ~/), got \"" + into + "\"");
        }
        return true;
    }

    // Only integers from 0 to 100000, which fit an int; a float, a negative or a string fails.
    bool Count(const std::string& place, const std::string& key, const toml::node& value,
               int& into) {
        const auto* i = value.as_integer();
        if (i == nullptr || i->get() < 0 || i->get() > 100000) {
            return Fail(place, key, "expected a whole number from 0 to 100000");
        }
        into = static_cast<int>(i->get());
        return true;
    }

    bool Password(const std::string& place, const std::string& key, const toml::node& value,
                  PasswordSource source, std::string& into) {
        // The first of the three password keys claims the source, so any second one fails:
        // password together with password_file, say.
        if (m_profile.passwordSource != PasswordSource::None) {
            return Fail(place, key, "one of password, password_file and password_command, not two");
        }
        m_profile.passwordSource = source;
        return String(place, key, value, into);
    }

    bool Take(const std::string& key, const std::string& place, const toml::node& value) {
        // Recorded before the value is checked, but a failure stops the whole read anyway.
        m_places.emplace_back(key, place);
        if (key == "service") {
            if (!String(place, key, value, m_profile.service)) {
                return false;
            }
            if (m_profile.service != "cis" && m_profile.service != "mci") {
                return Fail(place, key,
                            "expected \"cis\" or \"mci\", got \"" + m_profile.service + "\"");
            }
            return true;
        }
        if (key == "line") {
            return String(place, key, value, m_profile.line);
        }
        if (key == "connect") {
            return String(place, key, value, m_profile.connect);
        }
        if (key == "hangup") {
            return String(place, key, value, m_profile.hangup);
        }
        if (key == "password") {
            return Password(place, key, value, PasswordSource::Inline, m_profile.password);
        }
        if (key == "password_file") {
            return Password(place, key, value, PasswordSource::File, m_profile.passwordFile);
        }
        if (key == "password_command") {
            return Password(place, key, value, PasswordSource::Command, m_profile.passwordCommand);
        }
        if (key == "retries") {
            return Count(place, key, value, m_profile.retries);
        }
        if (key == "retry_wait") {
            return Count(place, key, value, m_profile.retryWait);
        }
        if (key == "deliver") {
            return Deliver(place, key, value);
        }
        // Any other key must be either renamed or a session key.
        const char* renamed = RenamedOption(key);
        if (renamed == nullptr && !IsOneOf(key, SessionKeys)) {
            return Fail(place, key, "not a profile key (corvid-call(1) lists them)");
        }
        // net_params gives --net-params; a renamed key keeps its option as the table has it.
        std::string option = renamed != nullptr ? renamed : "--" + key;
        if (renamed == nullptr) {
            for (char& c : option) {
                c = c == '_' ? '-' : c;
            }
        }
        std::string text;
        if (!OptionText(key, value, text)) {
            return Fail(place, key, "expected a string, a number or true/false");
        }
        // The session runs in a directory of its own, erased afterwards: a relative path would
        // put the folders or the log there.
        if (IsOneOf(key, PathKeys) && !text.empty() && text[0] != '/') {
            return Fail(place, key,
                        "expected an absolute path (or one from ~/), got \"" + text + "\"");
        }
        // These three are kept apart as well, so that Complete can tell they were given.
        if (key == "in_dir") {
            m_profile.inDir = text;
        } else if (key == "out_dir") {
            m_profile.outDir = text;
        } else if (key == "packet_id") {
            m_profile.packetId = text;
        }
        m_profile.sessionOptions.emplace_back(option, text);
        m_profile.optionPlaces.emplace_back(option, place + ": " + key);
        return true;
    }

    bool Deliver(const std::string& place, const std::string& key, const toml::node& value) {
        std::string text;
        if (!String(place, key, value, text)) {
            return false;
        }
        // Split at the first colon: maildir:~/Maildir/corvid gives Maildir and
        // /home/u/Maildir/corvid; text with no colon, or nothing after it, fails.
        const std::size_t colon = text.find(':');
        const std::string kind = text.substr(0, colon);
        const std::string path =
            colon == std::string::npos ? "" : ExpandHome(text.substr(colon + 1));
        if ((kind != "maildir" && kind != "mbox") || path.empty()) {
            return Fail(place, key,
                        "expected \"maildir:PATH\" or \"mbox:PATH\", got \"" + text + "\"");
        }
        m_profile.delivery = kind == "maildir" ? DeliveryKind::Maildir : DeliveryKind::Mbox;
        m_profile.deliveryPath = path;
        return true;
    }

    bool Complete() {
        // A key counts as seen once taken; any key taken also passed its checks, since the read
        // stops at the first failure.
        for (const char* required : {"service", "line", "user_id"}) {
            bool seen = false;
            for (const auto& [key, place] : m_places) {
                seen = seen || key == required;
            }
            if (!seen) {
                return Fail(m_profile.file, required, "missing (the profile must name it)");
            }
        }
        if (m_profile.passwordSource == PasswordSource::None) {
            return Fail(m_profile.file, "password_command",
                        "missing (or password_file, or password)");
        }
        // The defaults go after the profile's own options and get no optionPlaces entry, so
        // PlaceOfOption gives "" for them.
        const std::string data = DefaultDataDir(m_profile.name);
        if (m_profile.inDir.empty()) {
            m_profile.inDir = data;
            m_profile.sessionOptions.emplace_back("--in-dir", data);
        }
        if (m_profile.outDir.empty()) {
            m_profile.outDir = data;
            m_profile.sessionOptions.emplace_back("--out-dir", data);
        }
        if (m_profile.packetId.empty()) {
            m_profile.packetId = "MAIL";
            m_profile.sessionOptions.emplace_back("--packet", "MAIL");
        }
        return true;
    }

    CallProfile& m_profile;
    std::string& m_error;
    std::vector<std::pair<std::string, std::string>> m_places;
};

} // namespace

std::string ProfilePath(const std::string& name) {
    // With XDG_CONFIG_HOME unset and HOME=/home/u, work gives /home/u/.config/corvid/work.toml.
    return XdgDir("XDG_CONFIG_HOME", ".config") + "/corvid/" + name + ".toml";
}

std::string DefaultDataDir(const std::string& name) {
    return XdgDir("XDG_DATA_HOME", ".local/share") + "/corvid/" + name;
}

bool LoadProfile(const std::string& path, const std::string& name, CallProfile& profile,
                 std::string& error) {
    // Reset first, so nothing of an earlier load carries over.
    profile = CallProfile{};
    profile.file = path;
    profile.name = name;
    toml::table table;
    // The library reports a syntax error by throwing; it is turned into the one-line message here.
    try {
        table = toml::parse_file(path);
    } catch (const toml::parse_error& failure) {
        const std::string_view why = failure.description();
        if (failure.source().begin.line == 0) {
            error = path + ": " + std::string(why);
        } else {
            error = Place(path, failure.source()) + ": " + std::string(why);
        }
        return false;
    }
    ProfileReader reader(profile, error);
    return reader.Read(table);
}

std::string PlaceOfOption(const CallProfile& profile, const std::string& option) {
    // The first entry with that option; "" for those that Complete added.
    for (const auto& [name, place] : profile.optionPlaces) {
        if (name == option) {
            return place;
        }
    }
    return "";
}
