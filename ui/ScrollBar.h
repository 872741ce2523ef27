#pragma once
// A scroll bar: vertical when one column wide, horizontal otherwise. Its value runs from
// minimum to maximum; a change is broadcast to the owner (cmScrollBarChanged) so the view it
// belongs to can follow.
#include "ui/View.h"

class ScrollBar : public View {
  public:
    explicit ScrollBar(const Rect& bounds);

    void Draw(Canvas& canvas) override;
    bool HandleEvent(Event& event) override;
    std::string_view GetPalette() const override;

    bool Vertical() const { return Bounds().Width() == 1; }
    int Value() const { return m_value; }
    int Minimum() const { return m_minimum; }
    int Maximum() const { return m_maximum; }
    int PageStep() const { return m_pageStep; }
    int ArrowStep() const { return m_arrowStep; }

    // All at once; the value is kept within [minimum, maximum].
    void SetParams(int value, int minimum, int maximum, int pageStep, int arrowStep);
    void SetValue(int value);
    void SetRange(int minimum, int maximum);
    void SetStep(int pageStep, int arrowStep);

    // Position of the thumb along the bar (1 .. length - 2).
    int ThumbPosition() const;

  private:
    int Length() const;

    int m_value = 0;
    int m_minimum = 0;
    int m_maximum = 0;
    int m_pageStep = 1;
    int m_arrowStep = 1;
};
