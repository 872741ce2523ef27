#pragma once
// The host's own files, as the simulated services read and write them: a descriptor closed
// when its scope ends, and reads and writes that finish what they start.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// A file descriptor closed when the scope ends.
class FileHandle {
  public:
    explicit FileHandle(int fd = -1) : m_fd(fd) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Get() const { return m_fd; }
    bool Open() const { return m_fd >= 0; }
    void Reset(int fd) {
        Close();
        m_fd = fd;
    }
    bool Close();

  private:
    int m_fd;
};

// Reads up to count bytes, retrying short reads; -1 on an error.
ssize_t ReadFull(int fd, uint8_t* buffer, size_t count);

bool WriteFull(int fd, const uint8_t* data, size_t count);
