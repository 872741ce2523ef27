#pragma once
// A Hayes-style modem between a terminal and a simulated service: AT command lines in command
// state, a dial whose outcome the dial plan gives, the bytes passed both ways once online, and the
// +++ escape with its guard time back to command state while the call stays up. Time is given
// by the caller (milliseconds of a steady clock), so that guard times and dial times are tested
// without waiting.
#include "sim/ModemDialPlan.h"
#include "sim/ModemResults.h"
#include "sim/ModemSettings.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

enum class ModemState : uint8_t {
    Command,       // on hook, taking commands
    Dialling,      // a dial under way; any character from the terminal abandons it
    Online,        // the call is up and bytes pass
    OnlineCommand, // escaped: taking commands while the call stays up
};

const char* ModemStateName(ModemState state);

// What the modem drives.
class ModemWires {
  public:
    virtual ~ModemWires() = default;
    virtual void ToTerminal(std::string_view bytes) = 0;
    virtual void ToService(std::string_view bytes) = 0;
    // The call is answered: the service starts. False when it could not be started.
    virtual bool StartCall() = 0;
    // The modem hangs up a call that is up (ATH, ATZ, DTR dropped).
    virtual void EndCall() = 0;
};

class Modem {
  public:
    Modem(const ModemDialPlan& plan, ModemWires& wires) : m_plan(plan), m_wires(wires) {}
    Modem(const Modem&) = delete;
    Modem& operator=(const Modem&) = delete;

    void FromTerminal(std::string_view bytes, uint64_t nowMs);
    void FromService(std::string_view bytes);
    // The service hung up: NO CARRIER, and command state.
    void CarrierLost();
    // DTR fell (the terminal let go of the line): a call is hung up, nothing is said.
    void DtrDropped();
    // Ends a dial or an escape whose time has come.
    void Tick(uint64_t nowMs);
    // When Tick has something to do next.
    std::optional<uint64_t> NextDeadline() const;

    ModemState State() const { return m_state; }
    const ModemSettings& Settings() const { return m_settings; }
    // States, commands and results, one line each, when set.
    std::function<void(const std::string&)> trace;

  private:
    enum class Prefix : uint8_t { WaitA, WaitT, Line };

    void CommandByte(char byte, uint64_t nowMs);
    void OnlineByte(char byte, uint64_t nowMs);
    void Execute(const std::string& line, uint64_t nowMs);
    // One AT command line's commands, each run in turn; the result to give, or none when a
    // command gave its own (a dial, ATO).
    std::optional<ModemResult> RunCommands(const std::string& line, uint64_t nowMs);
    // A command after which the line goes on; false when it is refused (ERROR).
    bool RunCommand(char command, unsigned value);
    bool RunAmpersandCommand(char extended, unsigned value);
    // ATO: back to the call that was up, or the result that refuses it.
    std::optional<ModemResult> GoOnline(unsigned value, uint64_t nowMs);
    std::optional<ModemResult> Dial(const std::string& dialString, uint64_t nowMs);
    void FinishDial(uint64_t nowMs);
    void HangUp();
    void Reset();
    void Result(ModemResult result);
    void SetState(ModemState state);
    void Trace(const std::string& text) const;

    const ModemDialPlan& m_plan;
    ModemWires& m_wires;
    ModemSettings m_settings;
    ModemState m_state = ModemState::Command;

    // Command line being read.
    Prefix m_prefix = Prefix::WaitA;
    char m_firstLetter = 'A';
    std::string m_line;
    std::string m_lastLine;
    int m_register = 0; // the register "?" and "=" act on

    // Dialling.
    uint32_t m_dialCount = 0;
    DialOutcome m_outcome = DialOutcome::Connect;
    uint64_t m_dialEndMs = 0;

    // Online: the escape sequence seen so far.
    uint64_t m_lastOnlineByteMs = 0;
    int m_escapeCount = 0;
    uint64_t m_escapeEndMs = 0;
    // What the service sent while escaped, given after ATO.
    std::string m_held;
};
