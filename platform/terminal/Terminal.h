#pragma once
// The screen, keyboard and mouse behind the text-mode toolkit. Cells hold a code page 437 byte and
// an attribute byte (low nibble foreground, bits 4-6 background, bit 7 blink), as on a PC text
// screen. Three backends: a real terminal, headless (standard output is not a terminal) and an
// in-memory grid for tests. Key codes are PC keyboard codes: scan code in the high byte, character
// in the low byte.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

constexpr uint16_t KeyEsc = 0x011B;
constexpr uint16_t KeyEnter = 0x1C0D;
constexpr uint16_t KeyTab = 0x0F09;
constexpr uint16_t KeyShiftTab = 0x0F00;
constexpr uint16_t KeyBackspace = 0x0E08;
constexpr uint16_t KeyF1 = 0x3B00;
constexpr uint16_t KeyUp = 0x4800;
constexpr uint16_t KeyDown = 0x5000;
constexpr uint16_t KeyLeft = 0x4B00;
constexpr uint16_t KeyRight = 0x4D00;
constexpr uint16_t KeyHome = 0x4700;
constexpr uint16_t KeyEnd = 0x4F00;
constexpr uint16_t KeyPageUp = 0x4900;
constexpr uint16_t KeyPageDown = 0x5100;
constexpr uint16_t KeyDelete = 0x5300;

// Mouse button bits.
constexpr uint8_t MouseLeft = 0x01;
constexpr uint8_t MouseRight = 0x02;

enum class InputKind : uint8_t { Key, MouseDown, MouseUp };

struct TerminalInput {
    InputKind kind = InputKind::Key;
    uint16_t keyCode = 0; // InputKind::Key
    uint8_t buttons = 0;  // mouse: the button that went down or up
    int x = 0;            // mouse column
    int y = 0;            // mouse row
};

// How many colours the screen can show; the toolkit keeps one palette per mode.
enum class ScreenMode : uint8_t { Colour, BlackWhite, Monochrome };

class TerminalBackend {
  public:
    virtual ~TerminalBackend() = default;

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual ScreenMode Mode() const = 0;
    // False when nothing is shown (headless): callers may skip drawing altogether.
    virtual bool Draws() const = 0;

    // Takes over the screen (idempotent); Stop gives it back as it was.
    virtual void Start() = 0;
    virtual void Stop() = 0;

    // Sets one cell; shown at the next Present.
    virtual void PutCell(int x, int y, uint8_t character, uint8_t attribute) = 0;
    // Hardware cursor position, or hidden.
    virtual void SetCursor(int x, int y, bool visible) = 0;
    virtual void Present() = 0;

    // Takes one waiting key or mouse event without waiting; false when there is none.
    bool PollInput(TerminalInput& input);
    // Takes the next waiting key only, as a read from the keyboard alone would: mouse events
    // read on the way stay waiting for PollInput.
    bool PollKey(uint16_t& keyCode);

    // A status or progress line for a reader without a screen. Only the headless backend writes
    // it (as one plain line on standard output); screen backends ignore it.
    virtual void PlainLine(const std::string& text) = 0;

  protected:
    // The backend's own input, in arrival order.
    virtual bool ReadInput(TerminalInput& input) = 0;

  private:
    std::deque<TerminalInput> m_held; // mouse events passed over by PollKey
};

// The backend in use. Chosen on first use: the terminal when standard output is a terminal,
// headless otherwise.
TerminalBackend& Terminal();

// Installs a backend (tests: a MemoryTerminal); nullptr goes back to choosing on first use.
// The caller keeps ownership and must uninstall before destroying it.
void InstallTerminal(TerminalBackend* backend);

// Installs a backend for the lifetime of a scope, then restores the previous choice.
class ScopedTerminal {
  public:
    explicit ScopedTerminal(TerminalBackend& backend);
    ~ScopedTerminal();
    ScopedTerminal(const ScopedTerminal&) = delete;
    ScopedTerminal& operator=(const ScopedTerminal&) = delete;

  private:
    TerminalBackend* m_previous;
};
