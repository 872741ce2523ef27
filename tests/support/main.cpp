// Every test program's main. Each test starts, and leaves, with the program's global state as the
// program starts with it (ResetAllState) and the environment and working folder as the run found
// them, so no fixture can forget a reset and the tests of a program can run in one process in
// any order. Set-up shared by a whole suite (SetUpTestSuite) would be undone before each test:
// set up per test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/state/StateReset.h"

extern char** environ;

namespace {

using Environment = std::map<std::string, std::string>;

Environment CurrentEnvironment() {
    Environment variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos) {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    return variables;
}

void RestoreEnvironment(const Environment& saved) {
    const Environment now = CurrentEnvironment();
    for (const auto& [name, value] : now) {
        if (saved.count(name) == 0) {
            unsetenv(name.c_str());
        }
    }
    for (const auto& [name, value] : saved) {
        const auto found = now.find(name);
        if (found == now.end() || found->second != value) {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
}

std::string WorkingFolder() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

class StateResetListener : public testing::EmptyTestEventListener {
  public:
    StateResetListener() : m_environment(CurrentEnvironment()), m_folder(WorkingFolder()) {}

    void OnTestStart(const testing::TestInfo&) override { PutBack(); }
    void OnTestEnd(const testing::TestInfo&) override { PutBack(); }

  private:
    void PutBack() {
        ResetAllState();
        RestoreEnvironment(m_environment);
        if (!m_folder.empty() && chdir(m_folder.c_str()) != 0) {
            std::fprintf(stderr, "cannot go back to %s\n", m_folder.c_str());
        }
    }

    const Environment m_environment;
    const std::string m_folder;
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new StateResetListener);
    return RUN_ALL_TESTS();
}
