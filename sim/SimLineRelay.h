#pragma once
// A caller of a listening simulator as the service sees it: bytes relayed between the caller's
// socket and one end of a socket pair, through the telnet protocol for a telnet-listen line. A
// call is idle while the service has nothing to say and the caller sends less than a request's
// worth: one that stays silent or trickles is hung up on after the idle time, one that keeps the
// service talking, or sends as a line does, never is.
#include <cstddef>
#include <cstdint>
#include <thread>

// Bytes from the caller that count as activity when the service says nothing to them.
constexpr size_t IdleCallerBytes = 64;

enum class CallerProtocol : uint8_t { Raw, Telnet };

class CallerRelay {
  public:
    // Takes callerFd. idleMs: how long the service may stay silent before the caller is hung up
    // on (0: never).
    CallerRelay(int callerFd, CallerProtocol protocol, uint32_t idleMs);
    // Waits for the relay to end (the service's end closed or the caller gone).
    ~CallerRelay();
    CallerRelay(const CallerRelay&) = delete;
    CallerRelay& operator=(const CallerRelay&) = delete;

    // The service's end of the call (-1 when no relay could be set up); the service closes it.
    int ServiceFd() const { return m_serviceFd; }

  private:
    int m_serviceFd = -1;
    std::thread m_thread;
};
