/*
 * Turns a line specification into an endpoint by checking its prefix in a fixed order. It pulls
 * out the host and port, descriptor number or command, and hands them to the constructor for that
 * kind. Every malformed or unknown text returns nullptr with a message in error. DeadLine is the
 * endpoint with nothing attached.
 */
#include "platform/line/Line.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Nothing plugged in: no carrier, no modem lines, output lost.
class DeadLine : public LineEndpoint {
  public:
    explicit DeadLine(std::string why) : m_why(std::move(why)) {}
    size_t Receive(uint8_t*, size_t) override { return 0; }
    // Reports every byte as taken, so a sender never waits on it.
    size_t Send(const uint8_t*, size_t count) override { return count; }
    // Every modem input is false, so the UART sees no carrier.
    ModemInputs GetModemInputs() override { return {}; }
    // Nothing crosses it, so there is nothing to keep time for.
    LinePacing Pacing() const override { return LinePacing::None; }
    std::string Describe() const override { return "dead line (" + m_why + ")"; }

  private:
    std::string m_why;
};

bool StartsWith(const std::string& text, const char* prefix) {
    // rfind from position 0 matches only at the start of text.
    return text.rfind(prefix, 0) == 0;
}

} // namespace

std::unique_ptr<LineEndpoint> MakeDeadLine(const std::string& why) {
    return std::make_unique<DeadLine>(why);
}

std::unique_ptr<LineEndpoint> OpenLineEndpoint(const std::string& spec, std::string& error) {
    const bool telnet = StartsWith(spec, "telnet:");
    if (telnet || StartsWith(spec, "tcp:")) {
        const std::string kind = telnet ? "telnet" : "tcp";
        std::string rest = spec.substr(kind.size() + 1);
        // The last colon separates the port, so colons in an IPv6 host stay in the host. For
        // example, "tcp:[::1]:2323" gives rest "[::1]:2323", host "::1" and port "2323". An empty
        // host or port is rejected.
        size_t colon = rest.rfind(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size()) {
            error = spec + ": expected " + kind + ":HOST:PORT";
            return nullptr;
        }
        std::string host = rest.substr(0, colon);
        // [::1]:2323 names an IPv6 host.
        if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2);
        }
        const std::string port = rest.substr(colon + 1);
        return telnet ? ConnectTelnet(host, port, error) : ConnectTcp(host, port, error);
    }
    if (StartsWith(spec, "unix:")) {
        return ConnectUnix(spec.substr(5), error);
    }
    // Descriptor 0 is treated as the stdio line, not adopted as a plain descriptor.
    if (spec == "stdio" || spec == "fd:0") {
        return OpenStdioLine(error);
    }
    if (StartsWith(spec, "fd:")) {
        std::string digits = spec.substr(3);
        char* end = nullptr;
        long fd = std::strtol(digits.c_str(), &end, 10);
        // The whole text must be a decimal number from 0 to 65535. "fd:", "fd:3x" and "fd:-1" all
        // fail here.
        if (digits.empty() || *end != '\0' || fd < 0 || fd > 65535) {
            error = spec + ": expected fd:N";
            return nullptr;
        }
        return AdoptFd(static_cast<int>(fd), error);
    }
    if (spec == "pty") {
        std::string otherEnd;
        auto endpoint = CreatePty(otherEnd, error);
        if (endpoint) {
            // The slave path is printed only when the pty was created.
            std::fprintf(stderr, "pty: attach to %s\n", otherEnd.c_str());
        }
        return endpoint;
    }
    if (StartsWith(spec, "exec:")) {
        // "exec:" with no command after it is refused.
        if (spec.size() == 5) {
            error = spec + ": expected exec:COMMAND";
            return nullptr;
        }
        return StartExec(spec.substr(5), error);
    }
    // Any text starting with "/" is tried as a serial device path.
    if (StartsWith(spec, "/")) {
        return OpenSerialDevice(spec, error);
    }
    error =
        spec +
        ": not a line (a device path, tcp:HOST:PORT, telnet:HOST:PORT, unix:PATH, fd:N, stdio, pty or exec:COMMAND)";
    return nullptr;
}
