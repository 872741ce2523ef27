#pragma once
// The line a simulator plays on: its standard input and output, an inherited descriptor, or a
// socket it listens on (loopback unless another address is named), taking one caller after another,
// as a raw byte stream or as a telnet host.
#include <cstdint>
#include <functional>
#include <string>

struct SimLine {
    int readFd = 0;
    int writeFd = 1;
    int listener = -1;    // >= 0: callers are accepted on it
    std::string unixPath; // a listening Unix socket's path, removed when the line closes
    bool telnet = false;  // callers speak the telnet protocol
};

// Callers the listener keeps waiting while one is served.
constexpr int ListenBacklog = 32;

// Reads "stdio", "fd:N", "unix-listen:PATH", "tcp-listen:PORT" (the loopback address),
// "tcp-listen:HOST:PORT", or the same telnet-listen forms; a listening form is listening when
// this returns. False with the reason.
bool OpenSimLine(const std::string& spec, SimLine& line, std::string& error);

// True for the forms that listen for callers.
bool IsListeningLine(const std::string& spec);

// Waits for one caller; its descriptor (through the telnet protocol on a telnet line), or -1
// when the listener failed.
int AcceptOneCaller(const SimLine& line);

// Takes callers one after another, each handed to serve (which must not close it), until
// SIGINT or SIGTERM arrives; a signal during a call ends that call as a hang-up would. A caller
// the service has said nothing to for idleMs (0: no limit) is hung up on; one that keeps the
// service talking is served to the end however many wait.
void ServeCallers(const SimLine& line, uint32_t idleMs, const std::function<void(int fd)>& serve);

// Stops listening (and removes a Unix socket's path).
void CloseSimLine(SimLine& line);
