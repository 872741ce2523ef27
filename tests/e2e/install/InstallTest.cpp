// The installed layout: `cmake --install` into a DESTDIR as `make install` does it, the
// programs run from there, their manual pages, and the Debian package of the same files.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Ran {
    int status = -1;
    std::string output;
};

// Runs a shell command; only its standard output is kept unless it redirects more.
Ran Shell(const std::string& command) {
    Ran ran;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return ran;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        ran.output.append(buffer, got);
    }
    const int status = pclose(pipe);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

const std::vector<std::string> Programs = {"corvid", "corvid-sim", "corvid-bplus", "corvid-folder",
                                           "corvid-tlinfo"};

// Every file the installation holds, relative to the prefix.
std::vector<std::string> ExpectedFiles() {
    std::vector<std::string> files;
    for (const std::string& program : Programs) {
        files.push_back("bin/" + program);
        files.push_back("share/man/man1/" + program + ".1.gz");
    }
    files.push_back("share/corvid/CORVID.HLP");
    std::sort(files.begin(), files.end());
    return files;
}

class InstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/corvid-install-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_stage = m_root + "/stage";
        const Ran install = Shell("DESTDIR='" + m_stage + "' cmake --install '" CORVID_BIN_DIR
                                  "' --prefix /usr 2>&1");
        ASSERT_EQ(install.status, 0) << install.output;
        m_prefix = m_stage + "/usr";
    }
    void TearDown() override { fs::remove_all(m_root); }

    // A program run from the installation, in a folder that holds nothing of CORVID's.
    Ran Installed(const std::string& program, const std::string& arguments,
                  const std::string& environment = "") {
        return Shell("cd '" + m_root + "' && env -u TELVN -u CORVID_DRIVES " + environment + " '" +
                     m_prefix + "/bin/" + program + "' " + arguments + " 2>/dev/null");
    }

    std::string m_root;
    std::string m_stage;
    std::string m_prefix;
};

TEST_F(InstallTest, ProgramsRunFromTheInstallationAndFindTheHelp) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(m_prefix)) {
        if (!entry.is_directory()) {
            files.push_back(fs::relative(entry.path(), m_prefix).string());
        }
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, ExpectedFiles());

    const Ran help = Installed("corvid", "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("usage: corvid HOST\n", 0), 0u) << help.output;
    EXPECT_NE(help.output.find("help file (F1 in the session window): " + m_prefix +
                               "/share/corvid/CORVID.HLP\n"),
              std::string::npos)
        << help.output;

    // A help file in a TELVN directory is found first, as the host's own files are.
    fs::create_directory(m_root + "/host");
    std::ofstream(m_root + "/host/CORVID.HLP") << "x";
    const Ran hostHelp = Installed("corvid", "--help", "TELVN='C:" + m_root + "/host'");
    EXPECT_NE(hostHelp.output.find("session window): " + m_root + "/host/CORVID.HLP\n"),
              std::string::npos)
        << hostHelp.output;

    const std::string version = Installed("corvid", "--version").output;
    ASSERT_EQ(version.rfind("corvid ", 0), 0u) << version;
    const std::string number = version.substr(7);
    for (const std::string& program : Programs) {
        const Ran shown = Installed(program, "--version");
        EXPECT_EQ(shown.status, 0) << program;
        EXPECT_EQ(shown.output, program + " " + number) << program;
        const Ran summary = Installed(program, "--help");
        EXPECT_EQ(summary.status, 0) << program;
        EXPECT_NE(summary.output.find("usage"), std::string::npos) << program << summary.output;
    }
}

// F1 in the session window of the installed corvid, in a tmux pane, shows the installed help.
TEST_F(InstallTest, TheSessionWindowShowsTheInstalledHelp) {
    if (Shell("command -v tmux").output.empty()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    const Ran parameters = Shell("'" + m_prefix + "/bin/corvid-tlinfo' create '" + m_root +
                                 "' --cnf --user 70000,1 --password SECRET --packet CORVID"
                                 " --send no 2>&1");
    ASSERT_EQ(parameters.status, 0) << parameters.output;
    const std::string tmux = "tmux -L corvid-install-" + std::to_string(getpid()) + " ";
    const std::string session = "cd '" + m_root + "' && env -u TELVN CORVID_COM1='exec:sleep 60' '" +
                                m_prefix + "/bin/corvid' CIS; sleep 30";
    Shell(tmux + "new-session -d -s corvid -x 80 -y 25 \"" + session + "\"");
    // Presses the key (if any) once, then waits up to 10 seconds for the text. A key typed
    // during a script wait must reach the window, so one press has to be enough.
    const auto waitFor = [&](const std::string& text, const std::string& key) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (!key.empty() && attempt == 0) {
                Shell(tmux + "send-keys -t corvid " + key);
            }
            if (Shell(tmux + "capture-pane -p -t corvid").output.find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    EXPECT_TRUE(waitFor("Waiting for", "")) << Shell(tmux + "capture-pane -p -t corvid").output;
    EXPECT_TRUE(waitFor("CORVID - mail gateway", "F1"))
        << Shell(tmux + "capture-pane -p -t corvid").output;
    Shell(tmux + "kill-server");
}

TEST_F(InstallTest, ManualPagesRenderWithoutWarnings) {
    ASSERT_EQ(Shell("command -v man >/dev/null").status, 0) << "man is not installed";
    for (const std::string& program : Programs) {
        const std::string page = m_prefix + "/share/man/man1/" + program + ".1.gz";
        const std::string render =
            "MAN_KEEP_STDERR=1 LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l '" + page + "'";
        const Ran warnings = Shell(render + " 2>&1 >/dev/null");
        EXPECT_EQ(warnings.status, 0) << program;
        EXPECT_EQ(warnings.output, "") << program;
        const Ran shown = Shell(render + " 2>/dev/null");
        EXPECT_NE(shown.output.find("NAME\n       " + program + " - "), std::string::npos)
            << program << "\n"
            << shown.output;
    }
}

TEST_F(InstallTest, PackageHoldsExactlyTheInstalledFiles) {
    // The package's own settings, over this installation: cpack then builds nothing.
    const std::string config = m_root + "/package.cmake";
    std::ofstream(config) << "include(\"" CORVID_BIN_DIR "/CPackConfig.cmake\")\n"
                          << "set(CPACK_INSTALL_CMAKE_PROJECTS \"\")\n"
                          << "set(CPACK_INSTALLED_DIRECTORIES \"" << m_stage << ";.\")\n";
    const Ran pack =
        Shell("cd '" + m_root + "' && cpack --config '" + config + "' -B '" + m_root + "/deb' 2>&1");
    ASSERT_EQ(pack.status, 0) << pack.output;
    const Ran found = Shell("ls '" + m_root + "'/deb/*.deb");
    ASSERT_EQ(found.status, 0) << pack.output;
    const std::string deb = found.output.substr(0, found.output.find('\n'));

    const Ran listing = Shell("dpkg-deb --contents '" + deb + "'");
    ASSERT_EQ(listing.status, 0);
    std::vector<std::string> files;
    std::istringstream lines(listing.output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string path = line.substr(line.rfind(' ') + 1);
        if (path.back() != '/') {
            files.push_back(path.substr(std::string("./usr/").size()));
        }
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, ExpectedFiles());

    const std::string version = Installed("corvid", "--version").output.substr(7);
    EXPECT_EQ(Shell("dpkg-deb --field '" + deb + "' Package").output, "corvid\n");
    EXPECT_EQ(Shell("dpkg-deb --field '" + deb + "' Version").output, version);
    EXPECT_NE(Shell("dpkg-deb --field '" + deb + "' Depends").output.find("libgmime-3.0"),
              std::string::npos);
}

} // namespace
