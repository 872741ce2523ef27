/*
 * Gives each DOS test a new temporary host folder, set up as drive C: and as the working
 * directory, plus helpers that create, read and check files by paths relative to that folder.
 * SetUp must run first because it sets m_root, which every helper builds on. TearDown reconfigures
 * the drive map before it deletes the folder.
 */
#pragma once
// A fresh host folder mapped as drive C: for each test, removed afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos/Dos.h"

class DosFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/corvid-dos-XXXXXX";
        // mkdtemp replaces the X's in place, so pattern then holds the path of the directory it
        // created.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        ASSERT_TRUE(DosConfigure("C=" + m_root, m_root));
    }
    void TearDown() override {
        DosConfigure("C=" + m_root, m_root); // closes what a test left open
        // This removes everything the test made under the root, including read-only files and
        // symbolic links.
        std::filesystem::remove_all(m_root);
    }

    // The parts are joined with '/', so an empty relative path gives the root plus a trailing
    // slash; tests use m_root directly for the root itself.
    std::string Host(const std::string& relative) const { return m_root + "/" + relative; }
    void MakeDir(const std::string& relative) const {
        std::filesystem::create_directories(Host(relative));
    }
    void MakeFile(const std::string& relative, const std::string& content = {}) const {
        std::ofstream out(Host(relative), std::ios::binary);
        out << content;
    }
    std::string ReadFile(const std::string& relative) const {
        std::ifstream in(Host(relative), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool Exists(const std::string& relative) const {
        struct stat info {};
        // lstat looks at the entry itself, so a symbolic link counts as existing even when its
        // target is gone.
        return lstat(Host(relative).c_str(), &info) == 0;
    }
    // Mode 0444 removes write permission for owner, group and others.
    void MakeReadOnly(const std::string& relative) const { chmod(Host(relative).c_str(), 0444); }

    std::string m_root;
};
