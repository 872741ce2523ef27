#pragma once
// A CompuServe session's surroundings for the conversion and transfer-frame tests: the engine
// fixture's line, fake clock and terminal, with DOS running in a temporary folder (C: is that
// folder) that holds the incoming folder MAIL.IN and the work files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "folder/MessageFolder.h"
#include "hostinfo/HostInfo.h"
#include "platform/dos/Dos.h"
#include "tests/session/EngineFixture.h"

class CisWorkTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "corvid-cis-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        ASSERT_NE(made, nullptr);
        m_root = made;
        ASSERT_TRUE(DosConfigure("C=" + m_root.string(), m_root.string()));
        HostInfoRecord& record = Parameters().HostInfo;
        record.PacketId = "CORVIDPK";
        record.UserId = "70000,1";
        record.DataBits = 8;
    }
    void TearDown() override {
        m_in.reset();
        EngineTest::TearDown();
        DosConfigure("", "");
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
    }

    void OpenIncoming() {
        m_in = OpenFolder("MAIL.IN", WhenEmpty::Keep);
        ASSERT_TRUE(m_in);
        Session().InFolder = m_in.get();
    }

    void WriteHost(const std::string& name, const std::string& bytes) {
        std::ofstream out(m_root / name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string ReadHost(const std::string& name) {
        std::ifstream in(m_root / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool HostExists(const std::string& name) { return std::filesystem::exists(m_root / name); }

    std::filesystem::path m_root;
    MessageFolderPtr m_in;
};
