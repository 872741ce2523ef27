#pragma once
// A scratch folder and corvid-folder run in it as a program, with its output and exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

struct ToolRun {
    int status = -1;
    std::string output;
};

class ToolFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        m_tool = std::string(CORVID_BIN_DIR) + "/corvid-folder";
        ASSERT_TRUE(std::filesystem::exists(m_tool)) << "build corvid-folder first: " << m_tool;
        char pattern[] = "/tmp/corvid-tool-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    // Runs a shell command in the scratch folder; standard error joins the output.
    ToolRun Run(const std::string& command, const std::string& input = "") {
        const std::string inputFile = m_root + "/stdin.txt";
        std::ofstream(inputFile, std::ios::binary) << input;
        const std::string line =
            "cd '" + m_root + "' && (" + command + ") < '" + inputFile + "' 2>&1";
        ToolRun run;
        FILE* pipe = popen(line.c_str(), "r");
        if (pipe == nullptr) {
            return run;
        }
        char buffer[4096];
        std::size_t got = 0;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            run.output.append(buffer, got);
        }
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    // Runs the tool with arguments already quoted for the shell.
    ToolRun Tool(const std::string& arguments, const std::string& input = "") {
        return Run("'" + m_tool + "' " + arguments, input);
    }

    std::string m_tool;
    std::string m_root;
};
