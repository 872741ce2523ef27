// The collection under the list box, and the list box with its scroll bar: focusing, keys,
// scrolling, and what it draws.
#include "UiTestSupport.h"

#include "ui/Collection.h"
#include "ui/ListBox.h"
#include "ui/ScrollBar.h"

#include <vector>

namespace {

// Insert grows the storage by delta when it is full. With delta 0 the third insert into room for 2
// is refused. Starting from 16378 with a step of 5 would reach 16383, but growth stops at
// MaxCollectionSize, so one insert past it fails. A larger start limit is cut down to the same
// cap.
TEST(CollectionTest, GrowsByItsStepUpToTheLimitOfItems) {
    struct Case {
        const char* label;
        int limit;
        int delta;
        int inserts;
        int expectedCount;
        int expectedLimit;
    } cases[] = {
        {"room for 4, growth 1, six items", 4, 1, 6, 6, 6},
        {"room for 2, cannot grow", 2, 0, 3, 2, 2},
        {"growth stops at 16380 items", 16378, 5, 16381, MaxCollectionSize, MaxCollectionSize},
        {"a bigger start is cut to 16380", 20000, 0, 16381, MaxCollectionSize, MaxCollectionSize},
    };
    for (const Case& c : cases) {
        Collection<int> items(c.limit, c.delta);
        int accepted = 0;
        for (int i = 0; i < c.inserts; ++i) {
            accepted += items.Insert(i) ? 1 : 0;
        }
        EXPECT_EQ(accepted, c.expectedCount) << c.label;
        EXPECT_EQ(items.Count(), c.expectedCount) << c.label;
        EXPECT_EQ(items.Limit(), c.expectedLimit) << c.label;
        // The last item equals its insert number, which shows that growing kept the items in
        // order.
        EXPECT_EQ(items.At(items.Count() - 1), c.expectedCount - 1) << c.label << ": order kept";
    }
}

TEST(CollectionTest, InsertsAndFreesAtAnyPlace) {
    Collection<std::string> texts(4, 1);
    for (const char* text : {"a", "b", "c"}) {
        ASSERT_TRUE(texts.Insert(text));
    }
    // Inserting at 0 shifts the others up, giving "first", "a", "b", "c". Position 9 is past the
    // count and is refused.
    EXPECT_TRUE(texts.AtInsert(0, "first"));
    EXPECT_FALSE(texts.AtInsert(9, "beyond the end"));
    // After the shift, position 2 holds "b". Freeing position 17 does nothing, as the result below
    // shows.
    texts.AtFree(2);  // "b"
    texts.AtFree(17); // nothing there
    std::vector<std::string> held;
    for (int i = 0; i < texts.Count(); ++i) {
        held.push_back(texts.At(i));
    }
    EXPECT_EQ(held, (std::vector<std::string>{"first", "a", "c"}));
    texts.FreeAll();
    EXPECT_TRUE(texts.Empty());
}

// A dialog on the desktop (screen row = dialog row + 1) with a four-row list of six items at
// (3,2)-(20,6) and its scroll bar at (20,2)-(21,6).
class ListBoxTest : public UiTest {
  public:
    // The scroll bar is created first so the list box can be linked to it. The six items outgrow
    // the collection's starting room of 4 one step at a time, and NewList hands their ownership to
    // the list box.
    void SetUp() override {
        UiTest::SetUp();
        dialog = app->GetDesktop()->Add(std::make_unique<Dialog>(Rect(0, 0, 30, 9), "List"));
        bar = dialog->Add(std::make_unique<ScrollBar>(Rect(20, 2, 21, 6)));
        list = dialog->Add(std::make_unique<ListBox>(Rect(3, 2, 20, 6), bar));
        auto items = std::make_unique<TextCollection>(4, 1);
        for (const char* text : {"one", "two", "three", "four", "five", "six"}) {
            items->Insert(text);
        }
        list->NewList(std::move(items));
        dialog->Select();
        list->Select();
    }
    // Reads columns 4..19 of screen rows 3..6 (list rows 2..5 plus the desktop offset) and keeps
    // each item's text up to its first blank, so padding is dropped.
    std::vector<std::string> ShownItems() {
        std::vector<std::string> rows;
        for (int row = 0; row < 4; ++row) {
            std::string text = Text(4, 3 + row, 16);
            rows.push_back(text.substr(0, text.find(' ')));
        }
        return rows;
    }
    void Key(uint16_t code) {
        Event event = Event::Key(code);
        dialog->HandleEvent(event);
    }
    // Only a press is sent, and its position is in screen coordinates, as the list's row offsets
    // below show.
    void Click(int x, int y) {
        Event event;
        event.what = EventKind::MouseDown;
        event.buttons = MouseLeft;
        event.where = {x, y};
        dialog->HandleEvent(event);
    }

    Dialog* dialog = nullptr;
    ScrollBar* bar = nullptr;
    ListBox* list = nullptr;
};

// Each case starts from FocusItem(0), with four rows visible. Focusing item 5 puts the top at 5 -
// 4 + 1 = 2. Four Downs reach item 4 with the top at 1. Page Down moves three items. A click on
// screen row 5 is list row 2, which is item 2. Each click on the bar's down arrow at (20,6) moves
// the focus by one item.
TEST_F(ListBoxTest, FocusedItemStaysInViewAndTheScrollBarFollows) {
    struct Case {
        const char* label;
        std::function<void(ListBoxTest&)> act;
        int focused;
        int top;
        std::vector<std::string> shown;
    } cases[] = {
        {"a new list shows its first items",
         [](ListBoxTest&) {},
         0,
         0,
         {"one", "two", "three", "four"}},
        {"focusing the last item scrolls",
         [](ListBoxTest& t) { t.list->FocusItem(5); },
         5,
         2,
         {"three", "four", "five", "six"}},
        {"focus beyond the range stops at the end",
         [](ListBoxTest& t) { t.list->FocusItem(40); },
         5,
         2,
         {"three", "four", "five", "six"}},
        {"Down four times scrolls by one",
         [](ListBoxTest& t) {
             for (int i = 0; i < 4; ++i) {
                 t.Key(KeyDown);
             }
         },
         4,
         1,
         {"two", "three", "four", "five"}},
        {"Page Down moves three items",
         [](ListBoxTest& t) { t.Key(KeyPageDown); },
         3,
         0,
         {"one", "two", "three", "four"}},
        {"End then Up",
         [](ListBoxTest& t) {
             t.Key(KeyEnd);
             t.Key(KeyUp);
         },
         4,
         2,
         {"three", "four", "five", "six"}},
        {"End then Home",
         [](ListBoxTest& t) {
             t.Key(KeyEnd);
             t.Key(KeyHome);
         },
         0,
         0,
         {"one", "two", "three", "four"}},
        {"click on the third row",
         [](ListBoxTest& t) { t.Click(8, 5); },
         2,
         0,
         {"one", "two", "three", "four"}},
        {"the scroll bar's down arrow moves the focus",
         [](ListBoxTest& t) {
             t.Click(20, 6);
             t.Click(20, 6);
         },
         2,
         0,
         {"one", "two", "three", "four"}},
        {"a click below the thumb pages down",
         [](ListBoxTest& t) { t.Click(20, 5); },
         3,
         0,
         {"one", "two", "three", "four"}},
    };
    for (const Case& c : cases) {
        list->FocusItem(0);
        c.act(*this);
        EXPECT_EQ(list->FocusedItem(), c.focused) << c.label;
        EXPECT_EQ(list->TopItem(), c.top) << c.label;
        // The scroll bar's value always tracks the focused item, not the top item.
        EXPECT_EQ(bar->Value(), c.focused) << c.label;
        EXPECT_EQ(ShownItems(), c.shown) << c.label;
        // Screen row 3 shows the top item, so the focused item's row is offset by focused minus
        // top. The attribute maps DialogListFocused as DialogAttribute does.
        int focusedRow = 3 + c.focused - c.top;
        EXPECT_EQ(Attribute(4, focusedRow),
                  DefaultAppPalette(ScreenMode::Colour)[32 + DialogListFocused - 2])
            << c.label;
    }
}

// Rows 3 and 6 hold the arrows, and the thumb moves between rows 4 and 5 across the range 0..5.
// Value 0 puts it on the first track row and value 5 on the last.
TEST_F(ListBoxTest, ScrollBarDrawsArrowsAndItsThumbAtTheValue) {
    struct Case {
        const char* label;
        int focused;
        std::string column; // rows 3..6 of the bar, top to bottom
    } cases[] = {
        {"first item: thumb at the top", 0, "▲■▒▼"},
        {"last item: thumb at the bottom", 5, "▲▒■▼"},
    };
    for (const Case& c : cases) {
        list->FocusItem(c.focused);
        std::string column;
        for (int row = 3; row <= 6; ++row) {
            column += Text(20, row, 1);
        }
        EXPECT_EQ(column, c.column) << c.label;
    }
}

TEST_F(ListBoxTest, RangeFollowsTheItemsAndHiddenBarIsNotDrawn) {
    TextCollection* items = list->List();
    // Freeing "one" and inserting "seven" keeps six items. SetRange then makes the bar's maximum
    // 5, and focusing item 5 puts the top at 2.
    items->AtFree(0);
    items->Insert("seven");
    list->SetRange(items->Count());
    list->FocusItem(items->Count() - 1);
    EXPECT_EQ(ShownItems(), (std::vector<std::string>{"four", "five", "six", "seven"}));
    EXPECT_EQ(bar->Maximum(), 5);

    // A hidden bar is not drawn, so the dialog's own background shows in its column.
    bar->Hide();
    // The dialog's background shows where the bar was.
    EXPECT_EQ(Text(20, 4, 1), " ");
}

} // namespace
