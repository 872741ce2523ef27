// corvid-call: one mail run from a profile, as a host terminal program made it on DOS: the
// line taken and dialled, the session parameters written, corvid run on the line, the line
// hung up, the new mail delivered, and an exit status that says how it went.
#include "tools/call/CallRun.h"
#include "tools/call/CallSignals.h"
#include "tools/call/CallStatus.h"
#include "tools/call/InitFiles.h"
#include "tools/call/Profile.h"

#include "CorvidVersion.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Printed to standard output for --help, and to standard error after any argument error.
const char* const Usage =
    "usage: corvid-call [--dry-run] [--config FILE] PROFILE\n"
    "       corvid-call --init PROFILE\n"
    "       corvid-call -h | --help | --version\n"
    "\n"
    "Takes the line of the profile, dials it with the connect command, runs corvid\n"
    "on it, hangs up and delivers the new mail. PROFILE is\n"
    "$XDG_CONFIG_HOME/corvid/PROFILE.toml (~/.config/corvid/ by default) unless\n"
    "--config names the file.\n"
    "  --dry-run   check the profile and show what a run would do (nothing dialled,\n"
    "              the password not read)\n"
    "  --init      write a commented PROFILE.toml and PROFILE.chat to start from\n"
    "exit status: 0 done, 64 usage, 73/74 a folder or the delivery, 75 try again later\n"
    "(busy, no carrier, line lost, mail left), 77 log-in refused, 78 the profile\n"
    "(man corvid-call)\n";

// The parsed command line; Parse guarantees that config and name are not both empty.
struct Request {
    bool dryRun = false;
    bool init = false;
    std::string config;
    std::string name;
};

// Options may come before or after the single PROFILE, and --config takes the next argument
// whatever it looks like. Any other argument starting with '-', a lone "-" included, is refused.
// For example, "--config a.toml work" sets both config and name.
bool Parse(const std::vector<std::string>& arguments, Request& request, std::string& error) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--dry-run") {
            request.dryRun = true;
        } else if (a == "--init") {
            request.init = true;
        } else if (a == "--config") {
            if (i + 1 >= arguments.size()) {
                error = "--config: missing FILE";
                return false;
            }
            request.config = arguments[++i];
        } else if (a.rfind("-", 0) == 0) {
            error = "unknown option \"" + a + "\"";
            return false;
        } else if (!request.name.empty()) {
            error = "one profile at a time, not \"" + a + "\" too";
            return false;
        } else {
            request.name = a;
        }
    }
    if (request.name.empty() && request.config.empty()) {
        error = "which profile?";
        return false;
    }
    // The check applies only to the name; a --config path may contain slashes.
    if (request.name.find('/') != std::string::npos) {
        error = "a profile name has no '/' (--config FILE names a file)";
        return false;
    }
    // --init needs a name: "--init --config FILE" leaves name empty and is refused, and so is any
    // use together with --dry-run.
    if (request.init && (request.dryRun || request.name.empty())) {
        error = "--init takes a profile name alone";
        return false;
    }
    return true;
}

// The profile's name from --config FILE: the file's name without .toml.
std::string NameOfFile(const std::string& file) {
    // rfind gives npos when there is no slash, and npos + 1 wraps to 0, so the whole string is
    // kept. "/x/work.toml" gives "work"; a file named just ".toml" keeps its name, because the
    // size has to exceed 5.
    std::string name = file.substr(file.rfind('/') + 1);
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".toml") == 0) {
        name.resize(name.size() - 5);
    }
    return name;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // -h, --help and --version count only when alone; "--help work" goes to Parse and is refused
    // as an unknown option.
    if (arguments.size() == 1 && (arguments[0] == "-h" || arguments[0] == "--help")) {
        std::fputs(Usage, stdout);
        return CallDone;
    }
    if (arguments.size() == 1 && arguments[0] == "--version") {
        std::printf("corvid-call %s\n", CORVID_VERSION);
        return CallDone;
    }
    Request request;
    std::string error;
    if (!Parse(arguments, request, error)) {
        std::fprintf(stderr, "corvid-call: %s\n%s", error.c_str(), Usage);
        return CallUsage;
    }
    // --config decides the path; the name still comes from PROFILE when given, and otherwise from
    // the file's name.
    const std::string path = request.config.empty() ? ProfilePath(request.name) : request.config;
    const std::string name = request.name.empty() ? NameOfFile(path) : request.name;
    if (request.init) {
        // --init returns before the signals are installed and before any profile is loaded, so it
        // works for a profile that does not exist yet.
        return WriteStarterFiles(name, path);
    }
    // The handlers are in place before the profile is loaded and before anything is run.
    InstallCallSignals();
    CallProfile profile;
    if (!LoadProfile(path, name, profile, error)) {
        std::fprintf(stderr, "corvid-call: %s\n", error.c_str());
        return CallConfig;
    }
    // RunCall's result is the exit status.
    return RunCall(profile, request.dryRun ? CallMode::DryRun : CallMode::Run);
}
