#pragma once
// A corvid-sim listening on a loopback TCP port of its own (tcp-listen or telnet-listen), started
// for a test and stopped with SIGTERM when it ends.
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/ServiceWorld.h"

#include <chrono>

#include <memory>
#include <string>
#include <vector>

class ListeningSimulator {
  public:
    // corvid-sim with arguments, then --line KIND:PORT; waits until the port listens.
    ListeningSimulator(const std::vector<std::string>& arguments, const std::string& kind,
                       const ChildSetup& setup = {});

    bool Listening() const { return m_listening; }
    int Port() const { return m_port; }
    // The wiring that calls it: "telnet:127.0.0.1:PORT" for telnet-listen.
    std::string Dial() const;
    // SIGTERM, then what it wrote.
    ChildRun Stop();
    // What it wrote once it has ended by itself (bhost serves one caller, then ends); killed
    // after 20 seconds.
    ChildRun Finish();
    std::string Err() const { return m_child ? m_child->Err() : ""; }

  private:
    std::string m_kind;
    int m_port = -1;
    bool m_listening = false;
    std::unique_ptr<RunningChild> m_child;
};

// corvid run for the world's service with COM1 wired to line (a listening simulator's Dial()).
RunResult CallWithCorvid(const ServiceWorld& world, const std::string& line,
                         std::chrono::seconds limit);
