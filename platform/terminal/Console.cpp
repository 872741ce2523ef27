#include "platform/terminal/Console.h"

#include "platform/dos/Cp437.h"
#include "platform/state/StateReset.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct ConsoleState {
    ConsoleKind kind = ConsoleKind::Plain;
    bool detected = false;
    uint8_t attribute = NormalAttribute;
    std::string* capture = nullptr; // tests: everything goes here instead of stdout
};

ConsoleState g_console;
// Standard output is looked at again on next use; no capture, the normal attribute.
const StateReset g_consoleReset(CORVID_THIS_LIBRARY, "console", [] { g_console = ConsoleState{}; });

// A terminal that declares it cannot take control sequences (an editor's shell buffer) gets
// plain lines too.
bool TakesControlSequences() {
    const char* type = std::getenv("TERM");
    return type != nullptr && *type != '\0' && std::strcmp(type, "dumb") != 0;
}

ConsoleState& State() {
    if (!g_console.detected) {
        g_console.detected = true;
        g_console.kind = isatty(STDOUT_FILENO) && TakesControlSequences() ? ConsoleKind::Terminal
                                                                          : ConsoleKind::Plain;
    }
    return g_console;
}

void Emit(const std::string& bytes) {
    ConsoleState& state = State();
    if (state.capture) {
        state.capture->append(bytes);
        return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

// Escape sequences only reach a terminal.
void Control(const std::string& sequence) {
    if (State().kind == ConsoleKind::Terminal) {
        Emit(sequence);
    }
}

void Flush() {
    if (!State().capture) {
        std::fflush(stdout);
    }
}

// PC colour numbers run blue, green, cyan, red...; terminal colours run red, green, yellow, blue...
constexpr int PcToTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string AttributeSequence(uint8_t attribute) {
    // The console's normal colour is whatever the user's terminal calls normal, so a program
    // that ends in it leaves the terminal as it found it.
    if (attribute == NormalAttribute) {
        return "\x1b[0m";
    }
    const int foreground = attribute & 0x07;
    const bool bright = (attribute & 0x08) != 0;
    const int background = (attribute >> 4) & 0x07;
    const bool blink = (attribute & 0x80) != 0;
    std::string sequence = "\x1b[0";
    sequence += ";" + std::to_string((bright ? 90 : 30) + PcToTerminalColour[foreground]);
    sequence += ";" + std::to_string(40 + PcToTerminalColour[background]);
    if (blink) {
        sequence += ";5";
    }
    sequence += "m";
    return sequence;
}

} // namespace

void ConsoleInit() {
    std::string* capture = g_console.capture;
    ConsoleKind kind = g_console.kind;
    g_console = ConsoleState{};
    if (capture) {
        // A capturing test chose the kind; keep it.
        g_console.capture = capture;
        g_console.kind = kind;
        g_console.detected = true;
    }
    State();
}

void DetectShadowBuffer() {}

ConsoleKind CurrentConsoleKind() {
    return State().kind;
}

void SetTextAttribute(uint8_t attribute) {
    State().attribute = attribute;
    Control(AttributeSequence(attribute));
}

uint8_t TextAttribute() {
    return State().attribute;
}

void ClearScreen() {
    Control("\x1b[2J\x1b[H");
    Flush();
}

void FullScreenWindow() {
    Control("\x1b[r");
}

void GotoXY(int column, int row) {
    if (column < 1) {
        column = 1;
    }
    if (row < 1) {
        row = 1;
    }
    Control("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

int ScreenRows() {
    if (State().capture) {
        return 25;
    }
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) {
        return size.ws_row;
    }
    return 25;
}

void NormalCursor() {
    // Visible, and the terminal's default shape.
    Control("\x1b[?25h\x1b[0 q");
    Flush();
}

namespace {

// Texts are code page 437 bytes. A terminal shows every byte as its glyph, a pipe gets the
// printable ones; either way no byte of a text can act as a control sequence.
std::string Shown(const std::string& text) {
    return State().kind == ConsoleKind::Terminal ? Cp437ToUtf8(text) : Cp437ToPlainUtf8(text);
}

} // namespace

void WriteText(const std::string& text) {
    Emit(Shown(text));
    Flush();
}

void WriteLine(const std::string& text) {
    Emit(Shown(text) + "\n");
    Flush();
}

int ReadKey() {
    if (State().capture || !isatty(STDIN_FILENO)) {
        return 0;
    }
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) {
        return 0;
    }
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    unsigned char key = 0;
    ssize_t got = read(STDIN_FILENO, &key, 1);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return got == 1 ? key : 0;
}

ScopedConsoleCapture::ScopedConsoleCapture(std::string& sink, ConsoleKind kind) {
    g_console = ConsoleState{};
    g_console.capture = &sink;
    g_console.kind = kind;
    g_console.detected = true;
}

ScopedConsoleCapture::~ScopedConsoleCapture() {
    g_console = ConsoleState{};
}
