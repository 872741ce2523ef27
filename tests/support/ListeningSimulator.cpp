/*
 * Starts corvid-sim listening on a free loopback port and polls the kernel's table until the port
 * listens. Dial turns the kind into corvid's wiring, Stop and Finish collect the child's output,
 * and CallWithCorvid runs corvid against such a simulator.
 */
#include "tests/support/ListeningSimulator.h"

#include <signal.h>

#include <chrono>
#include <thread>

RunResult CallWithCorvid(const ServiceWorld& world, const std::string& line,
                         std::chrono::seconds limit) {
    ChildSetup setup;
    setup.workingDir = world.Path("work");
    setup.env = {{"TELVN", world.Path("host").string()}, {"CORVID_COM1", line}};
    const ChildRun run = RunChild({BuildFolderProgram("corvid").string(), world.Account().name},
                                  setup, world.Path("corvid"), {}, limit);
    return {run.exitCode, run.out, run.err};
}

ListeningSimulator::ListeningSimulator(const std::vector<std::string>& arguments,
                                       const std::string& kind, const ChildSetup& setup)
    : m_kind(kind), m_port(FreeLoopbackPort()) {
    // Without a port no child is started: Listening stays false, and Stop and Finish return a
    // ChildRun with exit code -1.
    if (m_port < 0) {
        return;
    }
    std::vector<std::string> argv = {BuildFolderProgram("corvid-sim").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back("--line");
    argv.push_back(kind + ":" + std::to_string(m_port));
    m_child = std::make_unique<RunningChild>(argv, setup);
    // Up to 500 looks 10 ms apart, about 5 seconds; a child that failed to start ends the wait at
    // once.
    for (int look = 0; look < 500 && m_child->Started(); ++look) {
        if (LoopbackPortListening(m_port)) {
            m_listening = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string ListeningSimulator::Dial() const {
    const std::string kind = m_kind.substr(0, m_kind.find("-listen"));
    return kind + ":127.0.0.1:" + std::to_string(m_port);
}

ChildRun ListeningSimulator::Finish() {
    if (!m_child) {
        return {};
    }
    return m_child->Wait(std::chrono::seconds(20));
}

ChildRun ListeningSimulator::Stop() {
    if (!m_child) {
        return {};
    }
    m_child->Signal(SIGTERM);
    return m_child->Wait(std::chrono::seconds(20));
}
