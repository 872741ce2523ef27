#pragma once
// A scratch drive for folder tests: drive C: is a fresh temporary folder, which is also the
// current directory; the clock is fixed at 19 July 1993, 10:30.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "folder/HeapRule.h"
#include "folder/LineStore.h"
#include "folder/TextFile.h"
#include "platform/clock/Clock.h"
#include "platform/dos/Dos.h"
#include "util/DatePicture.h"
#include "util/FileHelpers.h"

class ScratchDrive : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/corvid-folder-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        ASSERT_TRUE(DosConfigure("C=" + m_root, m_root));
        InitFileHelpers();
        InitDatePictures();
    }

    void TearDown() override {
        DosConfigure("", "");
        std::filesystem::remove_all(m_root);
    }

    std::string Host(const std::string& name) const { return m_root + "/" + name; }

    std::string ReadHost(const std::string& name) const {
        std::ifstream in(Host(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void WriteHost(const std::string& name, const std::string& bytes) const {
        std::ofstream out(Host(name), std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    bool HostExists(const std::string& name) const { return std::filesystem::exists(Host(name)); }

    ScopedFakeClock m_clock{LocalDateTime{1993, 7, 19, 10, 30, 0, 0, 1}};
    std::string m_root;
};
