#pragma once
// The console kit of text mode: plain lines on standard output, with the screen handling a text
// console offers (clear, text attribute, cursor position and shape) when standard output is a
// terminal. When it is not (a pipe, a file, cron), only the text is written, one line per line.
#include <cstdint>
#include <string>

enum class ConsoleKind {
    Plain,    // text only, no escape sequences
    Terminal, // text with escape sequences for attribute, clearing and cursor
};

// Attribute 7: light grey on black, the console's normal colour.
constexpr uint8_t NormalAttribute = 0x07;

// Looks at standard output again and resets the console's own state (attribute, window).
void ConsoleInit();
// A multitasking host's shadow video buffer does not exist here; asking for it changes nothing.
void DetectShadowBuffer();
ConsoleKind CurrentConsoleKind();

// Text attribute as a PC attribute byte: low nibble foreground, bits 4..6 background, bit 7 blink.
void SetTextAttribute(uint8_t attribute);
uint8_t TextAttribute();
void ClearScreen();
// Makes the whole screen the output window (the only window this console has).
void FullScreenWindow();
// Moves to column and row, both counted from 1 as a text console counts them.
void GotoXY(int column, int row);
// Rows of the screen: the terminal's height, 25 when it cannot be told.
int ScreenRows();
void NormalCursor();

void WriteText(const std::string& text);
void WriteLine(const std::string& text);

// Waits for one key press and returns its byte; 0 when standard input is closed or not a
// terminal that can deliver one.
int ReadKey();

// Sends everything the console writes into a string for the lifetime of a scope (tests), as the
// given kind of console, then puts standard output back.
class ScopedConsoleCapture {
  public:
    explicit ScopedConsoleCapture(std::string& sink, ConsoleKind kind = ConsoleKind::Plain);
    ~ScopedConsoleCapture();
    ScopedConsoleCapture(const ScopedConsoleCapture&) = delete;
    ScopedConsoleCapture& operator=(const ScopedConsoleCapture&) = delete;
};
