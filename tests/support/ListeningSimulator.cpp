#include "tests/support/ListeningSimulator.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(fd);
    return bound ? ntohs(address.sin_port) : -1;
}

bool LoopbackPortListening(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local.size() > 5 && local.substr(local.size() - 5) == wanted && state == "0A") {
            return true;
        }
    }
    return false;
}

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
    if (m_port < 0) {
        return;
    }
    std::vector<std::string> argv = {BuildFolderProgram("corvid-sim").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back("--line");
    argv.push_back(kind + ":" + std::to_string(m_port));
    m_child = std::make_unique<RunningChild>(argv, setup);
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

ChildRun ListeningSimulator::Stop() {
    if (!m_child) {
        return {};
    }
    m_child->Signal(SIGTERM);
    return m_child->Wait(std::chrono::seconds(20));
}
