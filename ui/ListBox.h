#pragma once
// A one-column list of items with a focused item, kept in view and followed by a vertical
// scroll bar; and the list box, whose items are the texts of a collection it owns.
#include "ui/Collection.h"
#include "ui/ScrollBar.h"
#include "ui/View.h"

#include <memory>
#include <string>

class ListViewer : public View {
  public:
    // The scroll bar (may be nullptr) belongs to the same owner.
    ListViewer(const Rect& bounds, ScrollBar* verticalBar);

    void Draw(Canvas& canvas) override;
    bool HandleEvent(Event& event) override;
    std::string_view GetPalette() const override;

    virtual std::string GetText(int item, int maxLength) const = 0;

    int Range() const { return m_range; }
    int FocusedItem() const { return m_focused; }
    int TopItem() const { return m_topItem; }
    ScrollBar* VerticalBar() const { return m_verticalBar; }

    void SetRange(int range);
    // Focuses an item and scrolls it into view.
    void FocusItem(int item);

  private:
    void FocusItemNum(int item);

    ScrollBar* m_verticalBar;
    int m_range = 0;
    int m_focused = 0;
    int m_topItem = 0;
};

using TextCollection = Collection<std::string>;

class ListBox : public ListViewer {
  public:
    ListBox(const Rect& bounds, ScrollBar* verticalBar);

    std::string GetText(int item, int maxLength) const override;

    // Takes the items (nullptr: none); the range follows their count.
    void NewList(std::unique_ptr<TextCollection> items);
    TextCollection* List() const { return m_items.get(); }

  private:
    std::unique_ptr<TextCollection> m_items;
};
