/*
 * Helpers that prepare a reliability world's files and inspect them afterwards. RunFolderTool
 * starts corvid-folder in the world's work folder with its output under a name the caller picks,
 * and AddOldMail calls it once per message to fill the incoming folder before a run. FilesUnder
 * lists regular files relative to a root. FilesAddedBeyond lists the whole world again and
 * compares it with an earlier set, so that set should come from FilesUnder on world.Path("") for
 * the names to match.
 */
#include "tests/e2e/reliability/WorldFiles.h"

#include <algorithm>

#include "platform/dos/Dos.h"

namespace fs = std::filesystem;

namespace {

// corvid-folder is done in a moment; this only stops a hang.
constexpr auto FolderToolLimit = std::chrono::seconds(30);
// Forty messages of eight lines each; AddOldMail stops at the first failed add, so fewer may be in
// the folder when it returns false.
constexpr int OldMessages = 40;

} // namespace

Ended RunFolderTool(const ServiceWorld& world, const std::vector<std::string>& arguments,
                    const std::string& outputs) {
    SpawnOptions options;
    options.workingDir = world.Path("work");
    options.outputs = world.Path(outputs);
    // The spawned program is waited on for at most FolderToolLimit.
    return WaitEnded(Spawn(BuildProgram("corvid-folder"), arguments, options), FolderToolLimit);
}

bool AddOldMail(const ServiceWorld& world, const std::string& bbs, const std::string& to) {
    std::string text;
    // The body is written once to old.txt and reused for every message; each line ends in CRLF.
    for (int line = 0; line < 8; line++) {
        text += "An old line of text that fills the folder a little more.\r\n";
    }
    WriteFile(world.Path("old.txt"), text);
    // Each message gets its own subject, OldMailSubject followed by its index ("Old 0" to "Old
    // 39"), and every call passes the same outputs name "old".
    for (int i = 0; i < OldMessages; i++) {
        const Ended added = RunFolderTool(world,
                                          {"add", world.InFolder().string(), "--bbs", bbs, "--to",
                                           to, "--subject", OldMailSubject + std::to_string(i),
                                           "--text", world.Path("old.txt").string()},
                                          "old");
        // Stops at the first failure and leaves the messages already added in place.
        if (added.exitCode != 0) {
            return false;
        }
    }
    return true;
}

std::set<std::string> FilesUnder(const fs::path& root) {
    std::set<std::string> files;
    // Directories are walked but not listed; only regular files go into the set.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files.insert(fs::relative(entry.path(), root).string());
        }
    }
    return files;
}

std::vector<std::string> FilesAddedBeyond(const ServiceWorld& world,
                                          const std::set<std::string>& before,
                                          const std::vector<std::string>& allowed) {
    const auto isAllowed = [&](const std::string& file) {
        return std::any_of(allowed.begin(), allowed.end(), [&](const std::string& name) {
            return name.ends_with('*') ? file.rfind(name.substr(0, name.size() - 1), 0) == 0
                                       : file == name;
        });
    };
    std::vector<std::string> added;
    for (const std::string& file : FilesUnder(world.Path(""))) {
        // A file is reported only when it is new since the earlier set and no allowed pattern
        // matches it.
        if (before.count(file) == 0 && !isAllowed(file)) {
            added.push_back(file);
        }
    }
    return added;
}

std::string StoredAttachmentFile(const ServiceWorld& world, const MessageHeader& header) {
    std::string host;
    // A nonzero result means the DOS path could not be mapped to a host path, and the empty string
    // is returned.
    if (DosToHostPath(header.AttachPath, host) != 0) {
        return "";
    }
    // lexically_relative works on the path text alone, so a host file outside the world can come
    // back with leading ".." parts.
    return fs::path(host).lexically_relative(world.Path("")).string();
}

std::vector<std::string> WorkFilesLeft(const ServiceWorld& world) {
    std::vector<std::string> left;
    // Only the top level of work is listed, directories included, each by its bare name.
    for (const auto& entry : fs::directory_iterator(world.Path("work"))) {
        left.push_back(entry.path().filename().string());
    }
    return left;
}
