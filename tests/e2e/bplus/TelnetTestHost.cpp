/*
 * A one-connection telnet relay on loopback between a caller and a plain TCP service. The
 * constructor binds a free port and starts Run on a thread. Run accepts one caller and connects to
 * the service. It decodes the caller's telnet stream into plain data for the service and answers
 * option requests. It encodes the service's bytes for the caller: IAC doubling, CR NUL when not
 * binary, and interjected commands in NegotiatesMidStream mode. Only the thread writes m_seen, so
 * the counts should be read after Finish has joined it.
 */
#include "tests/e2e/bplus/TelnetTestHost.h"
#include "tests/support/LoopbackPorts.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Telnet command and option codes; the Will..Dont range (251 to 254) is tested as one block when
// commands are decoded below.
constexpr unsigned char Iac = 255, Dont = 254, Do = 253, Wont = 252, Will = 251, Sb = 250,
                        Se = 240, Binary = 0, Sga = 3;
constexpr unsigned char Cr = 13, Lf = 10, Nul = 0;

// Every this many data bytes towards the caller, one of these goes in between.
constexpr int InterjectEvery = 997;
// Used in turn, wrapping by the modulo below, so the seventh interjection is NOP again.
const std::vector<std::string> Interjections = {
    "\xff\xf1",                 // NOP
    "\xff\xfd\x18",             // DO TERMINAL-TYPE
    "\xff\xfb\x01",             // WILL ECHO
    "\xff\xfa\x18\x01\xff\xf0", // SB TERMINAL-TYPE SEND SE
    std::string("\xff\xfb\x00", 3), // WILL BINARY again, already in force
    "\xff\xf9",                 // GA
};

// The zeroed address leaves port 0, so the kernel picks a free loopback port, which getsockname
// reads back into port; a backlog of 1 fits the single caller. Returns -1 on any failure.
int ListenLoopback(int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Loops because send may take only part of the buffer; MSG_NOSIGNAL makes a write to a closed peer
// return false instead of raising SIGPIPE. An empty string returns true at once.
bool WriteAll(int fd, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t sent = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        at += static_cast<size_t>(sent);
    }
    return true;
}

} // namespace

// The relay thread starts only when listening worked.
TelnetTestHost::TelnetTestHost(TelnetHostMode mode, int servicePort)
    : m_mode(mode), m_servicePort(servicePort) {
    m_listener = ListenLoopback(m_port);
    if (m_listener >= 0) {
        m_thread = std::thread([this] { Run(); });
    }
}

// Joining here keeps a running thread from outliving the members it uses.
TelnetTestHost::~TelnetTestHost() {
    Finish();
}

// Blocks until Run returns, then hands back the counts; a second call returns the same counts.
TelnetTestHost::Seen TelnetTestHost::Finish() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_listener >= 0) {
        close(m_listener);
        m_listener = -1;
    }
    return m_seen;
}

void TelnetTestHost::Run() {
    pollfd wait{m_listener, POLLIN, 0};
    // With no caller within 60 s, the thread ends with every count at zero.
    if (poll(&wait, 1, 60000) != 1) {
        return;
    }
    const int caller = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    const int service = ConnectLoopback(m_servicePort);
    if (caller < 0 || service < 0) {
        close(caller);
        close(service);
        return;
    }
    // Only NegotiatesMidStream agrees to BINARY; in RefusesBinary mode the NVT CR rules apply both
    // ways.
    const bool binary = m_mode == TelnetHostMode::NegotiatesMidStream;
    // The decoder state outlives each read, so a CR, an IAC or a subnegotiation that is split
    // across two reads is still decoded.
    enum class In { Data, AfterCr, AfterIac, Option, Sub, SubIac } in = In::Data;
    unsigned char command = 0;
    int sinceInterjection = 0;
    size_t nextInterjection = 0;
    for (;;) {
        pollfd waits[2] = {{caller, POLLIN, 0}, {service, POLLIN, 0}};
        if (poll(waits, 2, 60000) <= 0) {
            break;
        }
        unsigned char chunk[4096];
        if (waits[0].revents != 0) {
            const ssize_t got = read(caller, chunk, sizeof chunk);
            if (got <= 0) {
                break;
            }
            std::string data;
            std::string answer;
            for (ssize_t i = 0; i < got; ++i) {
                const unsigned char c = chunk[i];
                switch (in) {
                // CR NUL passes the CR alone and is counted; CR LF is normal. Any other byte after
                // CR is counted, then handled as data, so CR 'A' forwards CR then A.
                case In::AfterCr:
                    in = In::Data;
                    if (c == Nul) {
                        ++m_seen.crNulFromCaller;
                        continue;
                    }
                    if (c != Lf) {
                        ++m_seen.crWithoutNulOrLf;
                    }
                    [[fallthrough]];
                case In::Data:
                    if (c == Iac) {
                        in = In::AfterIac;
                    } else {
                        // In binary mode a CR is plain data and the byte after it is not checked.
                        data.push_back(static_cast<char>(c));
                        in = !binary && c == Cr ? In::AfterCr : In::Data;
                    }
                    break;
                // IAC IAC is one data byte of 255. Other commands such as NOP are dropped, and SB
                // opens a subnegotiation that is skipped up to IAC SE.
                case In::AfterIac:
                    if (c == Iac) {
                        data.push_back(static_cast<char>(c));
                        in = In::Data;
                    } else if (c >= Will && c <= Dont) {
                        command = c;
                        in = In::Option;
                    } else {
                        in = c == Sb ? In::Sub : In::Data;
                    }
                    break;
                case In::Option: {
                    in = In::Data;
                    // Only BINARY and SGA are the host's own options. A refusal is counted only
                    // for other options, such as the caller's DONT ECHO. A WILL from the caller
                    // gets DO or DONT, and a DO gets WILL or WONT.
                    const bool ours = c == Binary || c == Sga;
                    const bool agree = c == Sga || (c == Binary && binary);
                    if (command == Wont || command == Dont) {
                        m_seen.refusalsFromCaller += ours ? 0 : 1;
                    } else if (command == Will) {
                        answer += {static_cast<char>(Iac), static_cast<char>(agree ? Do : Dont),
                                   static_cast<char>(c)};
                    } else {
                        answer += {static_cast<char>(Iac), static_cast<char>(agree ? Will : Wont),
                                   static_cast<char>(c)};
                    }
                    break;
                }
                case In::Sub:
                    in = c == Iac ? In::SubIac : In::Sub;
                    break;
                // Only IAC SE ends a subnegotiation; IAC followed by anything else stays inside
                // it.
                case In::SubIac:
                    in = c == Se ? In::Data : In::Sub;
                    break;
                }
            }
            // The answers reach the caller before that chunk's data goes to the service; a failed
            // write ends the relay.
            if (!WriteAll(caller, answer) || !WriteAll(service, data)) {
                break;
            }
        }
        if (waits[1].revents != 0) {
            const ssize_t got = read(service, chunk, sizeof chunk);
            if (got <= 0) {
                break;
            }
            std::string wire;
            for (ssize_t i = 0; i < got; ++i) {
                const unsigned char c = chunk[i];
                // The count runs across reads, and the insertion comes before a data byte whose
                // IAC doubling follows it, so an IAC IAC pair is never split.
                if (binary && ++sinceInterjection >= InterjectEvery) {
                    wire += Interjections[nextInterjection++ % Interjections.size()];
                    ++m_seen.interjected;
                    sinceInterjection = 0;
                }
                wire.push_back(static_cast<char>(c));
                if (c == Iac) {
                    wire.push_back(static_cast<char>(Iac));
                } else if (!binary && c == Cr) {
                    wire.push_back(static_cast<char>(Nul));
                }
            }
            if (!WriteAll(caller, wire)) {
                break;
            }
        }
    }
    // Closing both sockets lets each program see the end of the stream.
    close(caller);
    close(service);
}
