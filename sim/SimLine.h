#pragma once
// The line a simulator plays on: its standard input and output, an inherited descriptor, or a
// socket it listens on (loopback unless another address is named), taking one caller after another.
#include <functional>
#include <string>

struct SimLine {
    int readFd = 0;
    int writeFd = 1;
    int listener = -1;    // >= 0: callers are accepted on it
    std::string unixPath; // a listening Unix socket's path, removed when the line closes
};

// Reads "stdio", "fd:N", "unix-listen:PATH", "tcp-listen:PORT" (the loopback address) or
// "tcp-listen:HOST:PORT"; a listening form is listening when this returns. False with the
// reason.
bool OpenSimLine(const std::string& spec, SimLine& line, std::string& error);

// True for the forms that listen for callers.
bool IsListeningLine(const std::string& spec);

// Waits for one caller; its descriptor, or -1 when the listener failed.
int AcceptOneCaller(const SimLine& line);

// Takes callers one after another, each handed to serve (which must not close it), until
// SIGINT or SIGTERM arrives; a signal during a call ends that call as a hang-up would.
void ServeCallers(const SimLine& line, const std::function<void(int fd)>& serve);

// Stops listening (and removes a Unix socket's path).
void CloseSimLine(SimLine& line);
