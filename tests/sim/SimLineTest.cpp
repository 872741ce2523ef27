// The listening line of a simulator keeps at least 16 callers waiting while it serves one.
#include "sim/SimLine.h"
#include "tests/support/ListeningSimulator.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

TEST(SimLineBacklog, SixteenCallersAndMoreAreTakenIntoTheQueue) {
    const int port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    SimLine line;
    std::string error;
    ASSERT_TRUE(OpenSimLine("tcp-listen:" + std::to_string(port), line, error)) << error;
    // Nobody is accepted: each caller's connection completes only if the queue has room for it.
    std::vector<int> callers;
    int connected = 0;
    for (int caller = 0; caller < 20; ++caller) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        pollfd done{fd, POLLOUT, 0};
        int failure = -1;
        socklen_t length = sizeof failure;
        if (poll(&done, 1, 5000) == 1 &&
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) == 0 && failure == 0) {
            ++connected;
        }
        callers.push_back(fd);
    }
    EXPECT_EQ(connected, 20);
    for (const int fd : callers) {
        close(fd);
    }
    CloseSimLine(line);
}

} // namespace
