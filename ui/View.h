#pragma once
// A view: a rectangle of the screen that draws itself and reacts to events. Views are owned by
// the group they are inserted in; bounds are relative to that owner.
#include "ui/Canvas.h"
#include "ui/Event.h"
#include "ui/Geometry.h"

#include <cstdint>
#include <string>
#include <string_view>

class Group;

// What a view is able to do (fixed at creation).
enum class ViewOption : uint16_t {
    Selectable = 0x0001,  // can take the focus
    PreProcess = 0x0002,  // sees focused events before the focused view
    PostProcess = 0x0004, // sees focused events after the focused view
    Centered = 0x0008,    // placed in the middle of its owner on insertion
};

// What a view currently is.
enum class ViewState : uint16_t {
    Visible = 0x0001,
    Selected = 0x0002, // the current view of its owner
    Disabled = 0x0004,
    Modal = 0x0008, // runs its own event loop (Execute)
    CursorVisible = 0x0010,
};

// Marks an event handled and says so: `return Handled(event);`.
bool Handled(Event& event, View* handler = nullptr);

// Sends a message event to one view and returns the view that handled it, or nullptr.
View* Message(View* receiver, EventKind what, uint16_t command, void* info = nullptr);

class View {
  public:
    explicit View(const Rect& bounds);
    virtual ~View() = default;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Draws the whole view; the canvas is the view's own rectangle.
    virtual void Draw(Canvas& canvas);
    // Reacts to an event; returns true when it handled it (the event is then cleared).
    virtual bool HandleEvent(Event& event);
    // Indices into the owner's palette, one byte per colour of this view; empty passes the
    // indices through unchanged.
    virtual std::string_view GetPalette() const { return {}; }
    // Whether the view may be used / closed for the given command.
    virtual bool Valid(uint16_t command);
    // Runs a modal loop and returns the command that ended it (views without one: cmCancel).
    virtual uint16_t Execute() { return cmCancel; }
    virtual void EndModal(uint16_t command);
    virtual void GetEvent(Event& event);
    virtual void PutEvent(const Event& event);
    virtual uint16_t GetHelpCtx() const { return m_helpCtx; }
    virtual void SetState(ViewState state, bool on);

    // Dialog data: a view that carries a value reads and writes it as text.
    virtual bool CarriesData() const { return false; }
    virtual void SetDataText(const std::string&) {}
    virtual std::string DataText() const { return {}; }

    // The attribute byte for colour index (1-based) of this view, through the palette chain.
    uint8_t GetColor(uint8_t index) const;

    Group* Owner() const { return m_owner; }
    const Rect& Bounds() const { return m_bounds; }
    Rect Extent() const { return {0, 0, m_bounds.Width(), m_bounds.Height()}; }
    Point Size() const { return {m_bounds.Width(), m_bounds.Height()}; }
    void SetBounds(const Rect& bounds);
    Point MakeGlobal(Point local) const;
    Point MakeLocal(Point global) const;
    bool ContainsMouse(const Event& event) const;

    bool GetState(ViewState state) const;
    bool HasOption(ViewOption option) const;
    void SetOption(ViewOption option, bool on);
    bool Visible() const { return GetState(ViewState::Visible); }
    bool Disabled() const { return GetState(ViewState::Disabled); }
    bool Selected() const { return GetState(ViewState::Selected); }
    // Selected in every owner up to the root: the view keys go to.
    bool Focused() const;
    void Show() { SetState(ViewState::Visible, true); }
    void Hide() { SetState(ViewState::Visible, false); }
    // Makes this the current view of its owner.
    void Select();

    uint16_t HelpCtx() const { return m_helpCtx; }
    void SetHelpCtx(uint16_t context) { m_helpCtx = context; }

    // Cursor position (local) shown while the view is focused and its cursor visible.
    Point Cursor() const { return m_cursor; }
    void SetCursor(Point cursor) { m_cursor = cursor; }

    // Asks for the screen to be drawn again.
    void DrawView();

  private:
    friend class Group;
    Group* m_owner = nullptr;
    Rect m_bounds;
    uint16_t m_state = static_cast<uint16_t>(ViewState::Visible);
    uint16_t m_options = 0;
    uint16_t m_helpCtx = 0;
    Point m_cursor;
};

// The attribute shown where a palette chain has no entry: it should never appear.
constexpr uint8_t ErrorAttribute = 0xCF;
