#pragma once
// A session over an in-memory line: the far end is fed whole texts before the steps read them,
// and what the session sent is taken back afterwards. DOS runs in a temporary folder holding the
// incoming and outgoing folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "folder/HeapRule.h"
#include "folder/MessageFolder.h"
#include "hostinfo/HostInfo.h"
#include "platform/dos/Dos.h"
#include "platform/terminal/TerminalMemory.h"
#include "session/Engine.h"
#include "session/MciConvert.h"
#include "session/MepLink.h"
#include "session/MepSession.h"
#include "tests/support/TestLine.h"

// The block checksum as the protocol defines it: every byte from the command line's '/' to the
// end line's '*'.
inline uint16_t TestSum(const std::string& bytes) {
    unsigned sum = 0;
    for (const char c : bytes) {
        sum += static_cast<uint8_t>(c);
    }
    return static_cast<uint16_t>(sum & 0xFFFF);
}

// Test output names the script's states.
inline void PrintTo(MciState state, std::ostream* out) {
    *out << MciStateName(state);
}

inline std::string Hex4(uint16_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int shift = 12; shift >= 0; shift -= 4) {
        text.push_back(digits[(value >> shift) & 0xF]);
    }
    return text;
}

// A whole block as a correct sender writes it; the data lines are given as they travel.
inline std::string Block(const std::string& command, const std::vector<std::string>& data) {
    std::string body = "/" + command + "\r\n";
    for (const std::string& line : data) {
        body += line + "\r\n";
    }
    const std::size_t blank = command.find_first_of(" */:");
    body += "/END " + command.substr(0, blank) + "*";
    return body + Hex4(TestSum(body)) + "\r\n";
}

inline std::string Simple(const std::string& word) {
    const std::string summed = "/" + word + "*";
    return summed + Hex4(TestSum(summed)) + "\r\n";
}

inline std::string Reply(const std::string& command, int code = 100) {
    return Block("REPLY " + command + " " + std::to_string(code), {});
}

class MepFixture : public ::testing::Test {
  protected:
    MepFixture() : m_terminal(m_memoryTerminal) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "corvid-mci-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        m_root = made != nullptr ? std::filesystem::path(made) : std::filesystem::path();
        DosConfigure("C=" + m_root.string(), m_root.string());
        m_port = m_line.Open();
        Session().Port = m_port.get();
    }

    ~MepFixture() override {
        // The work file is closed before its folder goes.
        ResetMciScript();
        m_in.reset();
        m_out.reset();
        m_port.reset();
        DosConfigure("", "");
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
    }

    void Feed(const std::string& bytes) {
        ASSERT_EQ(m_line.Feed(bytes), bytes.size());
        m_line.Pump();
    }

    std::string Sent() {
        m_line.Pump();
        return m_line.TakeSent();
    }

    void OpenFolders() {
        m_in = OpenFolder("MAIL.IN", WhenEmpty::Keep);
        m_out = OpenFolder("MAIL.OUT", WhenEmpty::Keep);
        ASSERT_TRUE(m_in && m_out);
        Session().InFolder = m_in.get();
        Session().OutFolder = m_out.get();
    }

    // Runs the current step once, as the engine would.
    void Step() { MciScriptStep(); }
    MciState State() const { return static_cast<MciState>(Session().SessionState); }

    void WriteHost(const std::string& name, const std::string& bytes) {
        std::ofstream out(m_root / name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string ReadHost(const std::string& name) {
        std::ifstream in(m_root / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::filesystem::path m_root;
    MemoryTerminal m_memoryTerminal;
    ScopedTerminal m_terminal;
    TestLine m_line;
    std::unique_ptr<UartPort> m_port;
    MessageFolderPtr m_in;
    MessageFolderPtr m_out;
};
