#include "tests/e2e/mci/MciWorld.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "folder/MessageFolder.h"
#include "platform/Dos.h"

namespace fs = std::filesystem;

namespace {

// A run that has not ended by then has hung; it is killed and the test fails on its exit code.
constexpr auto RunLimit = std::chrono::seconds(90);
// A session that has not begun its log-in by then never will (no script runs it).
constexpr auto LogInLimit = std::chrono::seconds(15);

fs::path Bin(const std::string& name) {
    return fs::path(CORVID_BIN_DIR) / name;
}

std::string DosPath(const fs::path& hostPath) {
    std::string text = "C:" + hostPath.string();
    for (char& c : text) {
        if (c == '/') {
            c = '\\';
        }
    }
    return text;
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
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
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

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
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

MciWorld::MciWorld(const std::vector<std::string>& parameterOptions) {
    std::string pattern = (fs::temp_directory_path() / "corvid-e2e-mci-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    m_root = made != nullptr ? fs::path(made) : fs::path();
    for (const char* dir : {"host", "mail", "box", "rec", "work", "files"}) {
        fs::create_directories(m_root / dir);
    }
    std::vector<std::string> arguments = {"create",
                                          Path("host").string(),
                                          "--cnf",
                                          "--user",
                                          "ANN",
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
    RunProcess(Bin("corvid-tlinfo"), arguments, m_root, {}, m_root / "tlinfo");
}

MciWorld::~MciWorld() {
    std::error_code error;
    fs::remove_all(m_root, error);
}

void MciWorld::AddOutgoing(const std::string& to, const std::string& subject,
                           const std::vector<std::string>& lines,
                           const std::vector<std::string>& extraOptions) {
    std::vector<std::string> arguments = {"add", OutFolder().string(), "--bbs", "MCIMAIL", "--to",
                                          to,    "--subject",          subject};
    arguments.insert(arguments.end(), extraOptions.begin(), extraOptions.end());
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    RunProcess(Bin("corvid-folder"), arguments, m_root, {}, m_root / "folder", text);
}

void MciWorld::AddMailbox(const std::string& name, const std::string& content) {
    WriteFile(Path("box") / name, content);
}

RunResult MciWorld::Run(const std::vector<std::string>& simulatorOptions) {
    std::string simulator = Bin("corvid-sim").string() + " mci --user ANN --password SECRET" +
                            " --mailbox " + Path("box").string() + " --record " +
                            Path("rec").string();
    for (const std::string& option : simulatorOptions) {
        simulator += " " + option;
    }
    const fs::path log = Path("host/corvid.log");
    auto started = [log] {
        return ReadFile(log).find("Logging into MCI Mail") != std::string::npos;
    };
    return RunProcess(Bin("corvid"), {"MCI"}, Path("work"),
                      {{"TELVN", Path("host").string()}, {m_lineVariable, "exec:" + simulator}},
                      m_root / "corvid", {}, started);
}

std::vector<StoredMessage> MciWorld::ReadFolder(const fs::path& folderPath) const {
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

std::vector<RecordedMessage> MciWorld::ReadRecord() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(Path("rec"))) {
        const std::string name = entry.path().filename().string();
        if (name.size() == 11 && name.rfind("MSG", 0) == 0 && name.ends_with(".TXT")) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<RecordedMessage> messages;
    for (const fs::path& file : files) {
        RecordedMessage message;
        bool inText = false;
        for (const std::string& line : SplitLines(ReadFile(file))) {
            if (inText) {
                message.text.push_back(line);
            } else if (line.empty()) {
                inText = true;
            } else if (line.rfind("ATTACH: ", 0) == 0) {
                const std::string value = line.substr(8);
                const std::size_t bar = value.find('|');
                const std::string stored = value.substr(0, bar);
                const std::string name = bar == std::string::npos ? stored : value.substr(bar + 1);
                message.attachments[name] = ReadFile(Path("rec") / stored);
            } else {
                message.envelope.push_back(line);
            }
        }
        messages.push_back(std::move(message));
    }
    return messages;
}
