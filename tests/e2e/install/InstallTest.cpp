// The installed layout: `cmake --install` into a DESTDIR as `make install` does it, the
// programs run from there, their manual pages, the package's copyright and changelog, and the
// Debian package of the same files.
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs a shell command; its output and its complaints come back apart unless it joins them.
ChildRun Shell(const std::string& command) {
    return RunShell(command, std::chrono::minutes(5));
}

const std::vector<std::string> Programs = {"corvid", "corvid-call", "corvid-sim", "corvid-bplus",
                                           "corvid-folder", "corvid-tlinfo"};

// Every file the installation holds, relative to the prefix.
std::vector<std::string> ExpectedFiles() {
    std::vector<std::string> files;
    for (const std::string& program : Programs) {
        files.push_back("bin/" + program);
        files.push_back("share/man/man1/" + program + ".1.gz");
    }
    files.push_back("share/corvid/CORVID.HLP");
    files.push_back("share/doc/corvid/changelog.gz");
    files.push_back("share/doc/corvid/copyright");
    files.push_back("lib/systemd/user/corvid-call@.service");
    files.push_back("lib/systemd/user/corvid-call@.timer");
    std::sort(files.begin(), files.end());
    return files;
}

class InstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(m_scratch.Path().empty());
        m_root = m_scratch.Path().string();
        m_stage = m_root + "/stage";
        const ChildRun install = Shell("DESTDIR='" + m_stage +
                                       "' cmake --install '" CORVID_BIN_DIR "' --prefix /usr 2>&1");
        ASSERT_EQ(install.exitCode, 0) << install.out;
        m_prefix = m_stage + "/usr";
    }

    // The paragraphs of a file of Debian control fields: field name -> value (continuation
    // lines joined with "\n").
    static std::vector<std::map<std::string, std::string>> Paragraphs(const std::string& text) {
        std::vector<std::map<std::string, std::string>> paragraphs(1);
        std::string field;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.empty()) {
                paragraphs.emplace_back();
            } else if (line[0] == ' ' && !field.empty()) {
                paragraphs.back()[field] += "\n" + line.substr(1);
            } else if (const size_t colon = line.find(": "); colon != std::string::npos) {
                field = line.substr(0, colon);
                paragraphs.back()[field] = line.substr(colon + 2);
            }
        }
        return paragraphs;
    }

    // The number corvid --version gives, as the package's version.
    std::string Version() {
        const std::string shown = Installed("corvid", "--version").out;
        return shown.substr(7, shown.find('\n') - 7);
    }

    // A program run from the installation, in a folder that holds nothing of CORVID's.
    ChildRun Installed(const std::string& program, const std::string& arguments,
                       const std::string& environment = "") {
        return Shell("cd '" + m_root + "' && env -u TELVN -u CORVID_DRIVES " + environment + " '" +
                     m_prefix + "/bin/" + program + "' " + arguments + " 2>/dev/null");
    }

    ScratchFolder m_scratch;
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

    const ChildRun help = Installed("corvid", "--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: corvid HOST\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("help file (F1 in the session window): " + m_prefix +
                            "/share/corvid/CORVID.HLP\n"),
              std::string::npos)
        << help.out;

    // A help file in a TELVN directory is found first, as the host's own files are.
    fs::create_directory(m_root + "/host");
    std::ofstream(m_root + "/host/CORVID.HLP") << "x";
    const ChildRun hostHelp = Installed("corvid", "--help", "TELVN='C:" + m_root + "/host'");
    EXPECT_NE(hostHelp.out.find("session window): " + m_root + "/host/CORVID.HLP\n"),
              std::string::npos)
        << hostHelp.out;

    const std::string version = Installed("corvid", "--version").out;
    ASSERT_EQ(version.rfind("corvid ", 0), 0u) << version;
    const std::string number = version.substr(7);
    for (const std::string& program : Programs) {
        const ChildRun shown = Installed(program, "--version");
        EXPECT_EQ(shown.exitCode, 0) << program;
        EXPECT_EQ(shown.out, program + " " + number) << program;
        const ChildRun summary = Installed(program, "--help");
        EXPECT_EQ(summary.exitCode, 0) << program;
        EXPECT_NE(summary.out.find("usage"), std::string::npos) << program << summary.out;
    }
}

// F1 in the session window of the installed corvid, in a tmux pane, shows the installed help.
TEST_F(InstallTest, TheSessionWindowShowsTheInstalledHelp) {
    if (Shell("command -v tmux").out.empty()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    const ChildRun parameters = Shell("'" + m_prefix + "/bin/corvid-tlinfo' create '" + m_root +
                                      "' --cnf --user 70000,1 --password SECRET --packet CORVID"
                                      " --send no 2>&1");
    ASSERT_EQ(parameters.exitCode, 0) << parameters.out;
    const std::string tmux = "tmux -L corvid-install-" + std::to_string(getpid()) + " ";
    const std::string session = "cd '" + m_root +
                                "' && env -u TELVN CORVID_COM1='exec:sleep 60' '" + m_prefix +
                                "/bin/corvid' CIS; sleep 30";
    Shell(tmux + "new-session -d -s corvid -x 80 -y 25 \"" + session + "\"");
    // Presses the key (if any) once, then waits up to 10 seconds for the text. A key typed
    // during a script wait must reach the window, so one press has to be enough.
    const auto waitFor = [&](const std::string& text, const std::string& key) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (!key.empty() && attempt == 0) {
                Shell(tmux + "send-keys -t corvid " + key);
            }
            if (Shell(tmux + "capture-pane -p -t corvid").out.find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    EXPECT_TRUE(waitFor("Waiting for", "")) << Shell(tmux + "capture-pane -p -t corvid").out;
    EXPECT_TRUE(waitFor("CORVID - mail gateway", "F1"))
        << Shell(tmux + "capture-pane -p -t corvid").out;
    Shell(tmux + "kill-server");
}

TEST_F(InstallTest, ManualPagesRenderWithoutWarnings) {
    ASSERT_EQ(Shell("command -v man >/dev/null").exitCode, 0) << "man is not installed";
    for (const std::string& program : Programs) {
        const std::string page = m_prefix + "/share/man/man1/" + program + ".1.gz";
        const std::string render =
            "MAN_KEEP_STDERR=1 LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l '" + page + "'";
        const ChildRun warnings = Shell(render + " 2>&1 >/dev/null");
        EXPECT_EQ(warnings.exitCode, 0) << program;
        EXPECT_EQ(warnings.out, "") << program;
        const ChildRun shown = Shell(render + " 2>/dev/null");
        EXPECT_NE(shown.out.find("NAME\n       " + program + " - "), std::string::npos)
            << program << "\n"
            << shown.out;
        // Examples too fit an 80-column terminal (characters, not bytes, are counted).
        size_t start = 0;
        for (size_t end = shown.out.find('\n'); end != std::string::npos;
             start = end + 1, end = shown.out.find('\n', start)) {
            size_t columns = 0;
            for (size_t i = start; i < end; ++i) {
                columns += (static_cast<unsigned char>(shown.out[i]) & 0xC0) != 0x80 ? 1 : 0;
            }
            EXPECT_LE(columns, 80u) << program << ": " << shown.out.substr(start, end - start);
        }
    }
}

// Debian's machine-readable copyright for every file, and a changelog whose latest entry is
// this version, in the form Debian's tools read (compressed, as the manual pages are).
TEST_F(InstallTest, CopyrightAndChangelogStandBesideThePackage) {
    const std::string docs = m_prefix + "/share/doc/corvid/";
    auto copyright = Paragraphs(ReadFile(docs + "copyright"));
    ASSERT_EQ(copyright.size(), 2u);
    EXPECT_EQ(copyright[0]["Format"],
              "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
    EXPECT_EQ(copyright[0]["Upstream-Name"], "corvid");
    EXPECT_EQ(copyright[1]["Files"], "*");
    EXPECT_FALSE(copyright[1]["Copyright"].empty());
    const std::string licence = copyright[1]["License"];
    // A licence name not among the standard ones carries its text on the lines after it.
    ASSERT_EQ(licence.rfind("other\n", 0), 0u) << licence;
    EXPECT_NE(licence.find("All rights reserved."), std::string::npos) << licence;

    const ChildRun changelog = Shell("gzip -dc '" + docs + "changelog.gz'");
    ASSERT_EQ(changelog.exitCode, 0) << changelog.err;
    const std::string& text = changelog.out;
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "corvid (" + Version() + ") unstable; urgency=medium");
    const size_t trailer = text.find("\n -- ");
    ASSERT_NE(trailer, std::string::npos) << text;
    const std::string signer = text.substr(trailer + 5, text.find("  ", trailer + 5) - trailer - 5);
    EXPECT_EQ(signer, "CORVID maintainers <corvid@localhost>");
}

TEST_F(InstallTest, PackageHoldsExactlyTheInstalledFiles) {
    // The package's own settings, over this installation: cpack then builds nothing.
    const std::string config = m_root + "/package.cmake";
    std::ofstream(config) << "include(\"" CORVID_BIN_DIR "/CPackConfig.cmake\")\n"
                          << "set(CPACK_INSTALL_CMAKE_PROJECTS \"\")\n"
                          << "set(CPACK_INSTALLED_DIRECTORIES \"" << m_stage << ";.\")\n";
    const ChildRun pack = Shell("cd '" + m_root + "' && cpack --config '" + config + "' -B '" +
                                m_root + "/deb' 2>&1");
    ASSERT_EQ(pack.exitCode, 0) << pack.out;
    const ChildRun found = Shell("ls '" + m_root + "'/deb/*.deb");
    ASSERT_EQ(found.exitCode, 0) << pack.out;
    const std::string deb = found.out.substr(0, found.out.find('\n'));

    const ChildRun listing = Shell("dpkg-deb --contents '" + deb + "'");
    ASSERT_EQ(listing.exitCode, 0);
    std::vector<std::string> files;
    std::istringstream lines(listing.out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string path = line.substr(line.rfind(' ') + 1);
        if (path.back() != '/') {
            files.push_back(path.substr(std::string("./usr/").size()));
        }
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, ExpectedFiles());

    EXPECT_EQ(Shell("dpkg-deb --field '" + deb + "' Package").out, "corvid\n");
    EXPECT_EQ(Shell("dpkg-deb --field '" + deb + "' Version").out, Version() + "\n");
    // The package's maintainer is the one who signs the changelog.
    EXPECT_EQ(Shell("dpkg-deb --field '" + deb + "' Maintainer").out,
              "CORVID maintainers <corvid@localhost>\n");
    EXPECT_NE(Shell("dpkg-deb --field '" + deb + "' Depends").out.find("libgmime-3.0"),
              std::string::npos);
}

} // namespace
