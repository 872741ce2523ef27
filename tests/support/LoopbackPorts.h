#pragma once
// Loopback TCP ports for the tests that listen or dial: a free one, whether one listens, a call.

// A loopback TCP port nobody listens on right now (-1 when none could be had).
int FreeLoopbackPort();

// Whether a loopback TCP port is listening, read from the kernel's table so that looking does
// not make a call.
bool LoopbackPortListening(int port);

// A connected socket to the loopback port, close-on-exec (-1 when the call fails).
int ConnectLoopback(int port);
