#pragma once
// The telnet protocol over a byte stream, for a line that reaches a telnet host and for a
// simulator that answers as one. Both ends offer BINARY both ways and SUPPRESS-GO-AHEAD; the
// option machinery (Q method, IAC doubling) is libtelnet's. Where the far end refuses BINARY the
// stream is NVT: a CR goes as CR NUL and a CR NUL arriving is a CR.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

struct telnet_t;
union telnet_event_t;

class TelnetCodec {
  public:
    // How long data waits for the far end's answer to our BINARY offer, once the far end has been
    // heard from, before it goes as NVT. Until then it waits: a listening host may take the call
    // only after other callers.
    static constexpr std::chrono::milliseconds AnswerWait{2000};

    TelnetCodec();
    ~TelnetCodec();
    TelnetCodec(const TelnetCodec&) = delete;
    TelnetCodec& operator=(const TelnetCodec&) = delete;

    // Bytes from the far end: their data is appended to data, negotiation answered on the wire.
    void Receive(const uint8_t* bytes, size_t count, std::string& data);
    // Data for the far end. It is held until the far end has answered our BINARY offer (or
    // AnswerWait has passed since it was first heard), so that it is never sent in a mode the
    // far end reads otherwise.
    void Send(const uint8_t* bytes, size_t count);
    // Bytes to write to the stream; the writer erases what it wrote.
    std::string& Wire();
    // Data still held for the answer.
    size_t Held();
    // When held data is released without an answer (the steady clock); the clock's zero when
    // none is held, its maximum while the far end has not been heard.
    std::chrono::steady_clock::time_point HeldUntil() const;

    bool BinaryIn() const { return m_binaryIn; }
    bool BinaryOut() const { return m_binaryOut; }

  private:
    static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
    void ReleaseHeld();
    void WatchForRefusal(uint8_t byte);
    void SendNow(const uint8_t* bytes, size_t count);

    telnet_t* m_telnet = nullptr;
    std::string m_wire;
    std::string m_held;
    std::string* m_data = nullptr; // where Receive puts data while libtelnet parses
    bool m_binaryIn = false;       // the far end sends binary
    bool m_binaryOut = false;      // we send binary
    bool m_answered = false;       // the far end has answered our BINARY offer
    bool m_afterCr = false;        // the last NVT data byte in was a CR
    // Where the stream in stands, as far as seeing a refusal of our BINARY offer needs: libtelnet
    // takes a refusal of what we asked for without telling.
    enum class Watch : uint8_t { Data, Iac, Command, Sub, SubIac } m_watch = Watch::Data;
    uint8_t m_command = 0;
    std::chrono::steady_clock::time_point m_heard = std::chrono::steady_clock::time_point::max();
};
