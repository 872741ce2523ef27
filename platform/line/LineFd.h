#pragma once
// The endpoint kinds that are one host descriptor (sockets, an inherited descriptor, a pty's
// master, a child's socket) share this: non-blocking reads and writes, carrier while open.
#include <string>

#include "platform/line/Line.h"

// Bytes written to a descriptor that its reader has not taken yet (0 when unknown).
size_t UnreadBytes(int fd);

// A connected TCP socket (no delay on small writes) to HOST:PORT, or -1 with "HOST:PORT: why".
int ConnectTcpSocket(const std::string& host, const std::string& port, std::string& error);

// What a falling DTR does to the connection.
enum class DtrDrop : uint8_t { HangsUp, Ignored };

class FdLineEndpoint : public LineEndpoint {
  public:
    // Takes ownership of fd and makes it non-blocking.
    FdLineEndpoint(int fd, std::string description, DtrDrop dtrDrop);
    // Reads from one descriptor and writes to another (a pair of pipes); takes both. Their
    // status flags are put back when the line closes, for a handed-over line's owner.
    FdLineEndpoint(int readFd, int writeFd, std::string description, DtrDrop dtrDrop);
    ~FdLineEndpoint() override;
    FdLineEndpoint(const FdLineEndpoint&) = delete;
    FdLineEndpoint& operator=(const FdLineEndpoint&) = delete;

    size_t Receive(uint8_t* buffer, size_t capacity) override;
    size_t Send(const uint8_t* data, size_t count) override;
    void SetModemOutputs(const ModemOutputs& outputs) override;
    ModemInputs GetModemInputs() override;
    size_t OutputPending() override;
    bool ReadyToReceive() const override { return m_rtsOn; }
    int PollFd() const override { return m_fd; }
    std::string Describe() const override { return m_description; }

  protected:
    // Closes the connection: carrier is gone for good.
    virtual void HangUp();
    bool Connected() const { return m_fd >= 0; }

  private:
    int m_fd;
    int m_writeFd;
    int m_readFlags = -1;
    int m_writeFlags = -1;
    bool m_isSocket = false;
    std::string m_description;
    DtrDrop m_dtrDrop;
    int m_lastDtr = -1; // unknown until the UART first drives it
    bool m_rtsOn = true;
};
