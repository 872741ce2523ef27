#pragma once
// What the fuzz targets share: a scratch folder as the machine's current directory, fake time
// so that no wait costs real time, and a byte cursor to split one input into parts.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/clock/Clock.h"
#include "platform/dos/Dos.h"

namespace fuzz {

// A folder of this process, the current directory of drive C, removed at exit.
inline const std::filesystem::path& ScratchFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "corvid-fuzz-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        std::filesystem::path path = made != nullptr ? made : "/tmp";
        DosConfigure("C=/", path.string());
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(ScratchFolder(), error);
        });
        return path;
    }();
    return folder;
}

inline void WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
    std::ofstream out(ScratchFolder() / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Fake time for the whole run: time-outs pass at once.
inline void UseFakeClock() {
    static FakeClock clock;
    InstallClock(&clock);
}

// Takes the input apart: bytes up to a separator, or what is left.
class Cursor {
  public:
    Cursor(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    uint8_t Byte() { return Empty() ? 0 : m_data[m_at++]; }
    std::string Until(uint8_t separator) {
        std::string part;
        while (!Empty()) {
            const uint8_t c = m_data[m_at++];
            if (c == separator) {
                break;
            }
            part.push_back(static_cast<char>(c));
        }
        return part;
    }
    std::string Rest() {
        std::string part(reinterpret_cast<const char*>(m_data) + m_at, m_size - m_at);
        m_at = m_size;
        return part;
    }

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

} // namespace fuzz
