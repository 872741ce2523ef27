#pragma once
// The simple dialog controls: a one-line text field, a label linked to a control, static text
// and a push button.
#include "ui/View.h"

#include <string>

class InputLine : public View {
  public:
    // maxLength: the most characters the text can hold; longer texts are cut.
    InputLine(const Rect& bounds, int maxLength);

    void Draw(Canvas& canvas) override;
    bool HandleEvent(Event& event) override;
    std::string_view GetPalette() const override;
    void SetState(ViewState state, bool on) override;

    bool CarriesData() const override { return true; }
    void SetDataText(const std::string& text) override { SetText(text); }
    std::string DataText() const override { return m_text; }

    const std::string& Text() const { return m_text; }
    void SetText(const std::string& text);
    int MaxLength() const { return m_maxLength; }
    int CursorPosition() const { return m_cursorPos; }

  private:
    void ShowCursorAt(int position);

    std::string m_text;
    int m_maxLength;
    int m_cursorPos = 0;
    int m_firstPos = 0; // first character shown
};

// A text naming another control; clicking it moves the focus there, and it lights up while
// that control has the focus.
class Label : public View {
  public:
    Label(const Rect& bounds, std::string text, View* link);

    void Draw(Canvas& canvas) override;
    bool HandleEvent(Event& event) override;
    std::string_view GetPalette() const override;

    View* Link() const { return m_link; }
    const std::string& Text() const { return m_text; }
    bool Lit() const { return m_lit; }

  private:
    std::string m_text;
    View* m_link;
    bool m_lit = false;
};

// Text laid out over the view's rows, broken between words.
class StaticText : public View {
  public:
    StaticText(const Rect& bounds, std::string text);
    void Draw(Canvas& canvas) override;
    std::string_view GetPalette() const override;
    const std::string& Text() const { return m_text; }

  private:
    std::string m_text;
};

enum class ButtonFlag : uint8_t {
    Normal = 0x00,
    Default = 0x01,   // pressed by Enter anywhere in the dialog
    Broadcast = 0x04, // announces its command as a broadcast to its owner instead of a command
};

class Button : public View {
  public:
    Button(const Rect& bounds, std::string title, uint16_t command,
           ButtonFlag flag = ButtonFlag::Normal);

    void Draw(Canvas& canvas) override;
    bool HandleEvent(Event& event) override;
    std::string_view GetPalette() const override;

    // What a click, Space or Enter on the focused button does.
    virtual void Press();

    const std::string& Title() const { return m_title; }
    uint16_t Command() const { return m_command; }
    ButtonFlag Flag() const { return m_flag; }

  private:
    std::string m_title;
    uint16_t m_command;
    ButtonFlag m_flag;
    bool m_pressedDown = false;
};

// Breaks text into rows of at most width characters, between words where it can; a line feed
// always starts a new row.
std::vector<std::string> WrapText(const std::string& text, int width);
