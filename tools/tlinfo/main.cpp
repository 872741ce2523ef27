// corvid-tlinfo: writes and shows TLINFO.DAT, the session parameters the host program leaves for
// corvid, so that corvid can be run without the host.
#include "hostinfo/HostInfo.h"
#include "tools/tlinfo/TlinfoOptions.h"
#include "tools/tlinfo/TlinfoShow.h"
#include "util/Strings.h"

#include "CorvidVersion.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The statuses the usage text promises: 0 done, 1 for file problems, 2 for command-line problems.
constexpr int ExitDone = 0;
constexpr int ExitFileError = 1;
constexpr int ExitUsage = 2;

// The entry of a directory spelt like name in any letter case, the exact spelling first;
// the exact spelling when there is none (a file to create).
fs::path EntryIn(const fs::path& directory, const std::string& name) {
    fs::path exact = directory / name;
    std::error_code error;
    if (fs::exists(exact, error)) {
        return exact;
    }
    // If the directory cannot be listed, error is set and the loop does not run, so the exact path
    // is returned.
    for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
        // Both sides go through UpperText, so tlinfo.dat is found on a case-sensitive file system;
        // the first match in listing order wins.
        if (UpperText(entry.path().filename().string()) == UpperText(name)) {
            return entry.path();
        }
    }
    return exact;
}

// Checks the directory, then writes the encoded record over any existing TLINFO.DAT, and only
// after that the optional TELVN.CNF. A failed record write returns before the CNF is touched.
int Create(const TlinfoRequest& request) {
    const fs::path directory = request.place.empty() ? fs::path(".") : fs::path(request.place);
    std::error_code error;
    // The second exists test only chooses between the two messages.
    if (!fs::is_directory(directory, error)) {
        std::cerr << "corvid-tlinfo: " << directory.string()
                  << (fs::exists(directory, error) ? " is not a directory\n"
                                                   : ": no such directory\n");
        return ExitFileError;
    }
    const fs::path target = EntryIn(directory, "TLINFO.DAT");
    const HostInfoBytes bytes = EncodeHostInfo(request.record);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    // close() flushes, so this check catches a failed open as well as a failed write.
    if (!out) {
        std::cerr << "corvid-tlinfo: cannot write " << target.string() << "\n";
        return ExitFileError;
    }
    std::cout << "wrote " << target.string() << " (" << bytes.size() << " bytes)\n";
    if (request.cnf == CnfFile::Write) {
        const fs::path cnf = EntryIn(directory, "TELVN.CNF");
        // An existing configuration of the host is never emptied.
        if (!fs::exists(cnf, error)) {
            std::ofstream empty(cnf, std::ios::binary);
            empty.close();
            if (!empty) {
                std::cerr << "corvid-tlinfo: cannot write " << cnf.string() << "\n";
                return ExitFileError;
            }
            std::cout << "wrote " << cnf.string() << " (empty)\n";
        }
    }
    return ExitDone;
}

int Show(const TlinfoRequest& request) {
    // A directory means its TLINFO.DAT in any letter case; any other path is opened as the file
    // itself.
    fs::path source = request.place.empty() ? fs::path(".") : fs::path(request.place);
    std::error_code error;
    if (fs::is_directory(source, error)) {
        source = EntryIn(source, "TLINFO.DAT");
    }
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::cerr << "corvid-tlinfo: cannot read " << source.string() << "\n";
        return ExitFileError;
    }
    // Zero-filled so a short read leaves no stray bytes; at most bytes.size() bytes are read, and
    // anything after that in the file is ignored.
    HostInfoBytes bytes{};
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    // Printed before the size check, so even a too-short file shows which path was read.
    std::cout << "File           " << source.string() << "\n";
    if (got < HostInfoRecordSize) {
        std::cerr << "corvid-tlinfo: " << source.string() << " holds " << got
                  << " bytes; a record needs " << HostInfoRecordSize
                  << ", so corvid would not load it\n";
        return ExitFileError;
    }
    std::cout << FormatHostInfo(bytes, request.password);
    return ExitDone;
}

} // namespace

int main(int argc, char** argv) {
    // argv[0], the program name, is left out.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        // Nothing asked is a usage error, as with the other tools: the text goes to standard
        // error and the status says so.
        std::cerr << TlinfoUsage();
        return ExitUsage;
    }
    // Counts only as the sole argument; anywhere else --version reaches the parser and is rejected
    // as an unknown command or option.
    if (arguments.size() == 1 && arguments[0] == "--version") {
        std::cout << "corvid-tlinfo " << CORVID_VERSION << "\n";
        return ExitDone;
    }
    TlinfoRequest request;
    std::string error;
    if (!ParseTlinfoArguments(arguments, request, error)) {
        std::cerr << "corvid-tlinfo: " << error << "\n(corvid-tlinfo --help explains)\n";
        return ExitUsage;
    }
    switch (request.command) {
    case TlinfoCommand::Help:
        // Asked-for help goes to standard output with status 0, unlike the no-argument case above.
        std::cout << TlinfoUsage();
        return ExitDone;
    case TlinfoCommand::Create:
        return Create(request);
    case TlinfoCommand::Show:
        return Show(request);
    }
    // Reached only for a command value outside the three the enum names.
    return ExitUsage;
}
