#include "platform/terminal/TerminalCurses.h"

#include "platform/clock/Activity.h"
#include "platform/dos/Cp437.h"
#include "platform/terminal/TerminalHeadless.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <unistd.h>

#define NCURSES_WIDECHAR 1
#include <ncursesw/ncurses.h>

namespace {

// Special keys of curses and the PC key codes they stand for.
struct KeyMapping {
    int cursesKey;
    uint16_t keyCode;
};

constexpr KeyMapping SpecialKeys[] = {
    {KEY_UP, KeyUp},        {KEY_DOWN, KeyDown},
    {KEY_LEFT, KeyLeft},    {KEY_RIGHT, KeyRight},
    {KEY_HOME, KeyHome},    {KEY_END, KeyEnd},
    {KEY_PPAGE, KeyPageUp}, {KEY_NPAGE, KeyPageDown},
    {KEY_DC, KeyDelete},    {KEY_BACKSPACE, KeyBackspace},
    {KEY_ENTER, KeyEnter},  {KEY_BTAB, KeyShiftTab},
};

// F1..F10 have scan codes 3Bh..44h.
constexpr int FunctionKeyCount = 10;
constexpr uint16_t FirstFunctionScan = 0x3B;

constexpr int EscapeDelayMs = 25;

uint16_t CharacterKey(wint_t character) {
    switch (character) {
    case 27:
        return KeyEsc;
    case '\r':
    case '\n':
        return KeyEnter;
    case '\t':
        return KeyTab;
    case 8:
    case 127:
        return KeyBackspace;
    default:
        break;
    }
    if (character < 0x20) {
        return static_cast<uint16_t>(character);
    }
    return UnicodeToCp437(static_cast<char32_t>(character));
}

bool SpecialKey(int key, uint16_t& keyCode) {
    for (const KeyMapping& mapping : SpecialKeys) {
        if (mapping.cursesKey == key) {
            keyCode = mapping.keyCode;
            return true;
        }
    }
    for (int n = 1; n <= FunctionKeyCount; ++n) {
        if (key == KEY_F(n)) {
            keyCode = static_cast<uint16_t>((FirstFunctionScan + n - 1) << 8);
            return true;
        }
    }
    return false;
}

// Pair numbers: one per PC background (8) and foreground (16 or 8) combination; pair 0 is the
// terminal's own and stays unused.
int PairNumber(int foreground, int background, bool brightByBold) {
    if (brightByBold) {
        return 1 + background * 8 + (foreground & 7);
    }
    return 1 + background * 16 + foreground;
}

} // namespace

bool ColourAllowed(const char* noColor) {
    return noColor == nullptr || noColor[0] == '\0';
}

int PcColourToCurses(int pcColour) {
    static constexpr int Map[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    return Map[pcColour & 7];
}

CursesTerminal::~CursesTerminal() {
    Stop();
}

int CursesTerminal::Width() const {
    return m_started ? COLS : 80;
}

int CursesTerminal::Height() const {
    return m_started ? LINES : 25;
}

void CursesTerminal::Start() {
    if (m_started || m_unusable) {
        return;
    }
    // Glyphs are written as wide characters, which needs a UTF-8 character type. Only the
    // character type is set: numbers and the rest keep the program's own "C" conventions.
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    m_screen = newterm(nullptr, stdout, stdin);
    if (m_screen == nullptr) {
        m_unusable = true;
        return;
    }
    set_term(m_screen);
    // A terminal that cannot place the cursor (TERM=dumb, an editor's shell buffer) would get
    // the window as a stream of glyphs: it is given status lines, as a pipe is.
    const char* placeCursor = tigetstr(const_cast<char*>("cup"));
    if (placeCursor == nullptr || placeCursor == reinterpret_cast<char*>(-1)) {
        endwin();
        delscreen(m_screen);
        m_screen = nullptr;
        m_unusable = true;
        return;
    }
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(EscapeDelayMs);
    curs_set(0);
    // Presses and releases separately, so that a right press can be waited out.
    mouseinterval(0);
    mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON3_PRESSED | BUTTON3_RELEASED, nullptr);

    m_mode = ScreenMode::Monochrome;
    if (has_colors() && ColourAllowed(std::getenv("NO_COLOR"))) {
        start_color();
        m_brightByBold = COLORS < 16 || COLOR_PAIRS < 129;
        m_mode = ScreenMode::Colour;
        int foregrounds = m_brightByBold ? 8 : 16;
        for (int background = 0; background < 8; ++background) {
            for (int foreground = 0; foreground < foregrounds; ++foreground) {
                int cursesForeground = PcColourToCurses(foreground) + (foreground >= 8 ? 8 : 0);
                init_pair(static_cast<short>(PairNumber(foreground, background, m_brightByBold)),
                          static_cast<short>(cursesForeground),
                          static_cast<short>(PcColourToCurses(background)));
            }
        }
    }
    // A key or mouse event ends the idle wait at once.
    WatchActivityFd(STDIN_FILENO);
    m_started = true;
}

void CursesTerminal::PlainLine(const std::string& text) {
    if (m_unusable) {
        m_plainLines.PlainLine(text);
    }
}

void CursesTerminal::Stop() {
    if (!m_started) {
        return;
    }
    UnwatchActivityFd(STDIN_FILENO);
    curs_set(1);
    endwin();
    delscreen(m_screen);
    m_screen = nullptr;
    m_started = false;
}

void CursesTerminal::PutCell(int x, int y, uint8_t character, uint8_t attribute) {
    if (!m_started || x < 0 || y < 0 || x >= COLS || y >= LINES) {
        return;
    }
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07;
    attr_t attrs = A_NORMAL;
    short pair = 0;
    if (m_mode == ScreenMode::Colour) {
        pair = static_cast<short>(PairNumber(foreground, background, m_brightByBold));
        if (m_brightByBold && foreground >= 8) {
            attrs |= A_BOLD;
        }
    } else {
        if (background != 0) {
            attrs |= A_REVERSE;
        }
        if (foreground >= 8) {
            attrs |= A_BOLD;
        }
    }
    if ((attribute & 0x80) != 0) {
        attrs |= A_BLINK;
    }
    wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(character)), 0};
    cchar_t cell;
    setcchar(&cell, glyph, attrs, pair, nullptr);
    // Writing the bottom-right cell reports an error because the cursor cannot advance; the cell
    // is drawn all the same.
    mvadd_wch(y, x, &cell);
}

void CursesTerminal::SetCursor(int x, int y, bool visible) {
    if (!m_started) {
        return;
    }
    curs_set(visible ? 1 : 0);
    move(y, x);
}

void CursesTerminal::Present() {
    if (m_started) {
        refresh();
    }
}

bool CursesTerminal::ReadInput(TerminalInput& input) {
    if (!m_started) {
        return false;
    }
    for (;;) {
        wint_t character = 0;
        int result = get_wch(&character);
        if (result == ERR) {
            return false;
        }
        input = TerminalInput{};
        if (result == OK) {
            input.keyCode = CharacterKey(character);
            return true;
        }
        int key = static_cast<int>(character);
        if (key == KEY_MOUSE) {
            MEVENT mouse;
            if (getmouse(&mouse) != OK) {
                continue;
            }
            input.x = mouse.x;
            input.y = mouse.y;
            if ((mouse.bstate & BUTTON1_PRESSED) != 0) {
                input.kind = InputKind::MouseDown;
                input.buttons = MouseLeft;
            } else if ((mouse.bstate & BUTTON3_PRESSED) != 0) {
                input.kind = InputKind::MouseDown;
                input.buttons = MouseRight;
            } else if ((mouse.bstate & BUTTON1_RELEASED) != 0) {
                input.kind = InputKind::MouseUp;
                input.buttons = MouseLeft;
            } else if ((mouse.bstate & BUTTON3_RELEASED) != 0) {
                input.kind = InputKind::MouseUp;
                input.buttons = MouseRight;
            } else {
                continue;
            }
            return true;
        }
        if (SpecialKey(key, input.keyCode)) {
            return true;
        }
        // Resizes and keys without a PC code are dropped.
    }
}
