/*
 * Builds and drives a temporary service world: the constructor makes its folders and writes the
 * session parameters with corvid-tlinfo, AddOutgoing and AddMailbox fill them, RunCorvid runs
 * corvid against a simulator command, and ReadFolder and RecordFiles read the results back. Each
 * helper program runs as a child in the world's root, with its outputs under a folder of the root.
 * Free helpers quote words for the shell and make repeatable binary data.
 */
#include "tests/support/ServiceWorld.h"

#include "folder/MessageFolder.h"
#include "platform/dos/Dos.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// A session that has not begun its log-in by then never will.
constexpr auto LogInLimit = std::chrono::seconds(15);
// corvid-tlinfo and corvid-folder are done in a moment; this only stops a hang.
constexpr auto ToolLimit = std::chrono::seconds(60);

// A host path as a DOS path on drive C: "/tmp/w/mail/MAIL.OUT" becomes "C:\tmp\w\mail\MAIL.OUT".
std::string DosPath(const fs::path& hostPath) {
    std::string text = "C:" + hostPath.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// Runs a build-folder tool with the arguments and the input on its standard input, collecting its
// outputs under outputs; the exit code is -1 when it is killed at ToolLimit.
RunResult RunTool(const std::string& tool, const std::vector<std::string>& arguments,
                  const fs::path& workingDir, const fs::path& outputs,
                  const std::string& input = {}) {
    std::vector<std::string> argv = {BuildFolderProgram(tool).string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildSetup setup;
    setup.workingDir = workingDir;
    const ChildRun run = RunChild(argv, setup, outputs, input, ToolLimit);
    return {run.exitCode, run.out, run.err};
}

} // namespace

ServiceWorld::ServiceWorld(const ServiceAccount& account,
                           const std::vector<std::string>& parameterOptions)
    : m_account(account) {
    std::string pattern =
        (fs::temp_directory_path() / ("corvid-e2e-" + std::string(account.simulator) + "-XXXXXX"))
            .string();
    const char* made = mkdtemp(pattern.data());
    m_root = made != nullptr ? fs::path(made) : fs::path();
    // The folders exist before corvid-tlinfo runs, since its options name mail/ and
    // host/corvid.log.
    for (const char* dir : {"host", "mail", "box", "rec", "work", "files"}) {
        fs::create_directories(m_root / dir);
    }
    std::vector<std::string> arguments = {"create",      Path("host").string(),
                                          "--cnf",       "--user",
                                          account.user,  "--password",
                                          "SECRET",      "--packet",
                                          "MAIL",        "--in-dir",
                                          Path("mail").string(), "--out-dir",
                                          Path("mail").string(), "--log",
                                          Path("host/corvid.log").string()};
    arguments.insert(arguments.end(), parameterOptions.begin(), parameterOptions.end());
    const RunResult created = RunTool("corvid-tlinfo", arguments, m_root, m_root / "tlinfo");
    // EXPECT_EQ records a failure but lets construction finish.
    EXPECT_EQ(created.exitCode, 0) << "corvid-tlinfo create: " << created.out << created.err;
}

ServiceWorld::~ServiceWorld() {
    std::error_code error;
    fs::remove_all(m_root, error);
}

void ServiceWorld::AddOutgoing(const std::string& to, const std::string& subject,
                               const std::vector<std::string>& lines,
                               const std::vector<std::string>& extraOptions) {
    std::vector<std::string> arguments = {"add",  OutFolder().string(), "--bbs", m_account.bbs,
                                          "--to", to,                   "--subject", subject};
    if (m_account.from != nullptr) {
        arguments.insert(arguments.end(), {"--from", m_account.from});
    }
    arguments.insert(arguments.end(), extraOptions.begin(), extraOptions.end());
    // Every line ends with CR LF, the last one too: {"a", "b"} gives "a\r\nb\r\n", fed to
    // corvid-folder's standard input.
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    const RunResult added = RunTool("corvid-folder", arguments, m_root, m_root / "folder", text);
    EXPECT_EQ(added.exitCode, 0) << "corvid-folder add: " << added.out << added.err;
}

void ServiceWorld::AddMailbox(const std::string& name, const std::string& content) {
    WriteFile(Path("box") / name, content);
}

RunResult ServiceWorld::RunCorvid(const std::string& simulator, std::chrono::seconds limit) {
    const fs::path log = Path("host/corvid.log");
    const std::string logInLine = m_account.logInLine;
    const auto begin = std::chrono::steady_clock::now();
    bool begun = false;
    // Asked between looks while corvid runs: once the log-in line has appeared in the log, begun
    // stays true and the run is never given up; until then it is given up after LogInLimit.
    auto neverBegins = [&]() {
        begun = begun || ReadFile(log).find(logInLine) != std::string::npos;
        return !begun && std::chrono::steady_clock::now() > begin + LogInLimit;
    };
    ChildSetup setup;
    setup.workingDir = Path("work");
    // TELVN names the host folder; the line variable wires the port to the simulator's command
    // through "exec:".
    setup.env = {{"TELVN", Path("host").string()}, {m_lineVariable, "exec:" + simulator}};
    const ChildRun run = RunChild({BuildFolderProgram("corvid").string(), m_account.name}, setup,
                                  m_root / "corvid", {}, limit, neverBegins);
    return {run.exitCode, run.out, run.err};
}

std::vector<StoredMessage> ServiceWorld::ReadFolder(const fs::path& folderPath) const {
    std::vector<StoredMessage> messages;
    if (!fs::exists(folderPath)) {
        return messages;
    }
    DosConfigure("", "");
    // Opened through its DOS path; a folder that cannot be opened gives an empty list.
    MessageFolderPtr folder = OpenFolder(DosPath(folderPath), WhenEmpty::Keep);
    if (!folder) {
        return messages;
    }
    for (uint16_t i = 0; i < folder->Count; i++) {
        FolderMessagePtr message = folder->ReadMessage(i);
        // Unreadable messages are skipped, so the list may be shorter than Count.
        if (!message) {
            continue;
        }
        StoredMessage stored;
        stored.header = message->Header;
        for (int l = 0; l < message->LineCount(); l++) {
            stored.lines.push_back(message->GetLine(l));
        }
        if (!message->Header.AttachPath.empty()) {
            std::string host;
            // The attachment's bytes are read only when its DOS path maps to a host path (0 from
            // DosToHostPath).
            if (DosToHostPath(message->Header.AttachPath, host) == 0) {
                stored.attachment = ReadFile(host);
            }
        }
        messages.push_back(std::move(stored));
    }
    return messages;
}

std::vector<fs::path> ServiceWorld::RecordFiles() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(Path("rec"))) {
        const std::string name = entry.path().filename().string();
        // Exactly 11 characters, starting with "MSG" and ending with ".TXT", as "MSG0001.TXT";
        // sorting by path then puts fixed-width numbers in numeric order.
        if (name.size() == 11 && name.rfind("MSG", 0) == 0 && name.ends_with(".TXT")) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string ShellProgram(const std::string& name) {
    return ShellQuote(BuildFolderProgram(name).string());
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // Each single quote closes the quoting, adds an escaped quote and reopens: it's becomes
        // 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string BinaryBytes(std::size_t size, unsigned seed) {
    std::string bytes;
    // The seed is multiplied into the start state (seed 0 gives 1); unsigned arithmetic wraps
    // modulo 2^32.
    unsigned state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; i++) {
        state = state * 1103515245u + 12345u;
        // A linear congruential step keeping bits 16 to 23: from state 1 the next state is
        // 1103527590, whose bits give 198 as the first byte.
        bytes.push_back(static_cast<char>((state >> 16) & 0xFF));
    }
    return bytes;
}
