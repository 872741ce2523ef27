#pragma once
// A hostile service of the test's own, on a socket pair whose other end corvid takes as its
// line (fd:N): its script plays the log-in as the service does, then one misbehaviour, on a
// thread until corvid hangs up or the test ends.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

class HostileLine {
  public:
    void Attach(int fd) { m_fd = fd; }

    // Reads until the text has arrived; false when the line closed or the test ends.
    bool ReadUntil(const std::string& text);
    // False once corvid has gone away.
    bool Write(const std::string& bytes);
    bool Stopped() const { return m_stop.load(); }
    void Stop() { m_stop = true; }
    std::size_t BytesWritten() const { return m_written.load(); }

  private:
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_written{0};
};

using HostileScript = std::function<void(HostileLine&)>;

// MCI Mail's log-in as the service plays it: "NAME:" after the caller's carriage return, the
// batch log-in line, the greeting and its COMMENT block saying mail waits.
bool HostileLogIn(HostileLine& line);

class HostileService {
  public:
    explicit HostileService(HostileScript script);
    ~HostileService();
    HostileService(const HostileService&) = delete;
    HostileService& operator=(const HostileService&) = delete;

    // The descriptor number corvid inherits; closed here once corvid has started.
    int CallerFd() const { return m_callerFd; }
    void CallerStarted();
    std::size_t BytesWritten() const { return m_line.BytesWritten(); }

  private:
    int m_serviceFd = -1;
    int m_callerFd = -1;
    HostileLine m_line;
    std::thread m_thread;
};
