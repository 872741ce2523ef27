#pragma once
// The fixture of the B protocol tests: a scratch folder as drive C's current directory and a
// fake clock, and the session run as the caller runs it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

#include "platform/clock/Clock.h"
#include "platform/dos/Dos.h"
#include "tests/transfer/MemoryPort.h"
#include "transfer/BProtocol.h"

class BFolderTest : public ::testing::Test {
  protected:
    explicit BFolderTest(std::string prefix) : m_prefix(std::move(prefix)) {}

    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              (m_prefix + "-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(DosConfigure("C=/", dir.string()));
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        DosConfigure("C=/", "");
    }

    // As the caller does: take the DLE that starts the session, then run it.
    static bool Run(MemoryPort& port, BProtocol& protocol) {
        uint8_t c = 0;
        port.ReadChar(c);
        EXPECT_EQ(c, 0x10);
        return protocol.ProcessLeadIn();
    }

    ScopedFakeClock clock;
    std::filesystem::path dir;

  private:
    std::string m_prefix;
};
