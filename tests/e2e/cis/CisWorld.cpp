#include "tests/e2e/cis/CisWorld.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "folder/MessageFolder.h"
#include "platform/Dos.h"

namespace fs = std::filesystem;

namespace cise2e {

namespace {

// A run that has not ended by then has hung; it is killed and the test fails on its exit code.
constexpr auto RunLimit = std::chrono::seconds(240);
// A session that has not begun its log-in by then never will (no script runs it).
constexpr auto LogInLimit = std::chrono::seconds(15);

fs::path Bin(const std::string& name) {
    return fs::path(CORVID_BIN_DIR) / name;
}

std::string DosPath(const fs::path& hostPath) {
    std::string text = "C:" + hostPath.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

RunResult RunProcess(const fs::path& program, const std::vector<std::string>& arguments,
                     const fs::path& workingDir, const std::map<std::string, std::string>& env,
                     const fs::path& outputs, const std::string& input = {},
                     const std::function<bool()>& started = {}) {
    const fs::path outFile = outputs.string() + ".out";
    const fs::path errFile = outputs.string() + ".err";
    const fs::path inFile = outputs.string() + ".in";
    WriteFile(inFile, input);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(workingDir.c_str()) != 0) {
            _exit(126);
        }
        for (const auto& [name, value] : env) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        const int in = open(inFile.c_str(), O_RDONLY);
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        std::string path = program.string();
        argv.push_back(path.data());
        std::vector<std::string> copies = arguments;
        for (std::string& a : copies) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    RunResult result;
    int status = 0;
    const auto begin = std::chrono::steady_clock::now();
    bool begun = !started;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        begun = begun || started();
        if (now > begin + RunLimit || (!begun && now > begin + LogInLimit)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFile(outFile);
    result.err = ReadFile(errFile);
    return result;
}

} // namespace

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string BinaryBytes(std::size_t size, unsigned seed) {
    std::string bytes;
    unsigned state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; i++) {
        state = state * 1103515245u + 12345u;
        bytes.push_back(static_cast<char>((state >> 16) & 0xFF));
    }
    return bytes;
}

CisWorld::CisWorld(const std::vector<std::string>& parameterOptions) {
    std::string pattern = (fs::temp_directory_path() / "corvid-e2e-cis-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    m_root = made != nullptr ? fs::path(made) : fs::path();
    for (const char* dir : {"host", "mail", "box", "rec", "work", "files"}) {
        fs::create_directories(m_root / dir);
    }
    std::vector<std::string> arguments = {"create",
                                          Path("host").string(),
                                          "--cnf",
                                          "--user",
                                          "70000,1",
                                          "--password",
                                          "SECRET",
                                          "--packet",
                                          "MAIL",
                                          "--in-dir",
                                          Path("mail").string(),
                                          "--out-dir",
                                          Path("mail").string(),
                                          "--log",
                                          Path("host/corvid.log").string()};
    arguments.insert(arguments.end(), parameterOptions.begin(), parameterOptions.end());
    const RunResult created = RunProcess(Bin("corvid-tlinfo"), arguments, m_root, {},
                                         m_root / "tlinfo");
    EXPECT_EQ(created.exitCode, 0) << "corvid-tlinfo create: " << created.out << created.err;
}

CisWorld::~CisWorld() {
    std::error_code error;
    fs::remove_all(m_root, error);
}

void CisWorld::AddOutgoing(const std::string& to, const std::string& subject,
                           const std::vector<std::string>& lines,
                           const std::vector<std::string>& extraOptions) {
    std::vector<std::string> arguments = {
        "add", OutFolder().string(), "--bbs", "CIS", "--from", "Ann Lee",
        "--to", to,                  "--subject", subject};
    arguments.insert(arguments.end(), extraOptions.begin(), extraOptions.end());
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    const RunResult added =
        RunProcess(Bin("corvid-folder"), arguments, m_root, {}, m_root / "folder", text);
    EXPECT_EQ(added.exitCode, 0) << "corvid-folder add: " << added.out << added.err;
}

void CisWorld::AddMailbox(const std::string& name, const std::string& content) {
    WriteFile(Path("box") / name, content);
}

RunResult CisWorld::Run(const std::vector<std::string>& simulatorOptions) {
    std::string simulator = Quote(Bin("corvid-sim").string()) +
                            " cis --user 70000,1 --password SECRET --mailbox " +
                            Quote(Path("box").string()) + " --record " +
                            Quote(Path("rec").string()) + " --trace";
    for (const std::string& option : simulatorOptions) {
        simulator += " " + Quote(option);
    }
    simulator += " 2>" + Quote(Path("sim.log").string());
    const fs::path log = Path("host/corvid.log");
    auto started = [log] {
        return ReadFile(log).find("Logging into CompuServe") != std::string::npos;
    };
    return RunProcess(Bin("corvid"), {"CIS"}, Path("work"),
                      {{"TELVN", Path("host").string()}, {m_lineVariable, "exec:" + simulator}},
                      m_root / "corvid", {}, started);
}

std::vector<StoredMessage> CisWorld::ReadFolder(const fs::path& folderPath) const {
    std::vector<StoredMessage> messages;
    if (!fs::exists(folderPath)) {
        return messages;
    }
    DosConfigure("", "");
    MessageFolderPtr folder = OpenFolder(DosPath(folderPath), WhenEmpty::Keep);
    if (!folder) {
        return messages;
    }
    for (uint16_t i = 0; i < folder->Count; i++) {
        FolderMessagePtr message = folder->ReadMessage(i);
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
            if (DosToHostPath(message->Header.AttachPath, host) == 0) {
                stored.attachment = ReadFile(host);
            }
        }
        messages.push_back(std::move(stored));
    }
    return messages;
}

std::vector<SentRecord> CisWorld::ReadRecord() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(Path("rec"))) {
        const std::string name = entry.path().filename().string();
        if (name.size() == 11 && name.rfind("MSG", 0) == 0 && name.ends_with(".TXT")) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<SentRecord> records;
    for (const fs::path& file : files) {
        const std::string content = ReadFile(file);
        const std::size_t end = content.find("\r\n\r\n");
        SentRecord record;
        std::size_t at = 0;
        while (end != std::string::npos && at < end) {
            const std::size_t lineEnd = content.find("\r\n", at);
            const std::string line = content.substr(at, lineEnd - at);
            const std::size_t colon = line.find(": ");
            if (colon != std::string::npos) {
                record.fields[line.substr(0, colon)] = line.substr(colon + 2);
            }
            at = lineEnd + 2;
        }
        record.body = end == std::string::npos ? "" : content.substr(end + 4);
        records.push_back(std::move(record));
    }
    return records;
}

std::string CisWorld::RecordFile(const std::string& name) const {
    return ReadFile(Path("rec") / name);
}

std::string CisWorld::Story(const RunResult& run) const {
    return "\n--- corvid.log\n" + ReadFile(Path("host/corvid.log")) + "--- corvid output\n" +
           run.out + run.err + "--- simulator events\n" + RecordFile("SESSION.LOG");
}

} // namespace cise2e
