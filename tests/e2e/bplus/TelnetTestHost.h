#pragma once
// A telnet host written out by hand for the tests, in front of a raw TCP service: it takes one
// caller on a loopback port and relays to the service, refusing BINARY when told to (the stream
// is then NVT, and it checks that every CR from the caller is followed by NUL or LF), or
// accepting it and slipping option negotiations and commands into what it sends now and then.
#include <atomic>
#include <string>
#include <thread>

enum class TelnetHostMode { RefusesBinary, NegotiatesMidStream };

class TelnetTestHost {
  public:
    TelnetTestHost(TelnetHostMode mode, int servicePort);
    ~TelnetTestHost();
    TelnetTestHost(const TelnetTestHost&) = delete;
    TelnetTestHost& operator=(const TelnetTestHost&) = delete;

    int Port() const { return m_port; }
    // Waits for the call to end; what was seen, for the test's checks.
    struct Seen {
        int crWithoutNulOrLf = 0; // NVT broken by the caller
        int crNulFromCaller = 0;  // bare CRs the caller sent as NVT wants them
        int interjected = 0;      // commands slipped into the stream towards the caller
        int refusalsFromCaller = 0; // WONT or DONT answers the caller gave to them
    };
    Seen Finish();

  private:
    void Run();

    TelnetHostMode m_mode;
    int m_servicePort;
    int m_listener = -1;
    int m_port = -1;
    Seen m_seen;
    std::thread m_thread;
};
