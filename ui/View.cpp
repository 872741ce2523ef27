/*
 * Implements what every view shares: state and option bits, conversion between view and screen
 * coordinates, focus, colour lookup through the palette chain, and forwarding of modal and
 * event-queue calls to the owner. Handled and Message work as a pair: a handler clears the event
 * naming itself, and Message passes that view back to the sender.
 */
#include "ui/View.h"

#include "ui/Application.h"
#include "ui/Group.h"

bool Handled(Event& event, View* handler) {
    event.Clear(handler);
    return true;
}

View* Message(View* receiver, EventKind what, uint16_t command, void* info) {
    if (receiver == nullptr) {
        return nullptr;
    }
    Event event = Event::Message(what, command, info);
    receiver->HandleEvent(event);
    // An event left as anything but Nothing was not handled, so the result is nullptr.
    if (event.what == EventKind::Nothing) {
        return static_cast<View*>(event.info);
    }
    return nullptr;
}

View::View(const Rect& bounds) : m_bounds(bounds) {}

void View::Draw(Canvas&) {}

bool View::HandleEvent(Event& event) {
    // The base view handles nothing; it reports true only for an event that is already cleared.
    return event.what == EventKind::Nothing;
}

bool View::Valid(uint16_t) {
    return true;
}

void View::EndModal(uint16_t command) {
    if (m_owner != nullptr) {
        m_owner->EndModal(command);
    }
}

void View::GetEvent(Event& event) {
    if (m_owner != nullptr) {
        m_owner->GetEvent(event);
    } else {
        // Without an owner there is no queue, so the caller gets an empty event.
        event = Event{};
    }
}

void View::PutEvent(const Event& event) {
    if (m_owner != nullptr) {
        m_owner->PutEvent(event);
    }
}

void View::SetState(ViewState state, bool on) {
    auto bit = static_cast<uint16_t>(state);
    uint16_t before = m_state;
    m_state = on ? (m_state | bit) : (m_state & ~bit);
    // Setting a bit that is already set does not redraw.
    if (m_state != before) {
        DrawView();
    }
}

bool View::GetState(ViewState state) const {
    return (m_state & static_cast<uint16_t>(state)) != 0;
}

bool View::HasOption(ViewOption option) const {
    return (m_options & static_cast<uint16_t>(option)) != 0;
}

void View::SetOption(ViewOption option, bool on) {
    auto bit = static_cast<uint16_t>(option);
    m_options = on ? (m_options | bit) : (m_options & ~bit);
}

uint8_t View::GetColor(uint8_t index) const {
    // Each palette maps an index into its owner's palette; the root's palette holds attributes.
    unsigned color = index;
    // Example: ScrollBar colour 3 reads entry 3 of its own palette, 5, which then indexes its
    // owner's palette, and so on up to the root.
    for (const View* view = this; view != nullptr; view = view->m_owner) {
        std::string_view palette = view->GetPalette();
        if (palette.empty()) {
            continue;
        }
        // An index of 0, or one past the palette's end, gives ErrorAttribute instead of reading
        // outside the palette.
        if (color == 0 || color > palette.size()) {
            return ErrorAttribute;
        }
        color = static_cast<uint8_t>(palette[color - 1]);
        // An entry of 0 is accepted only in the root's palette, where it is a plain attribute
        // byte.
        if (color == 0 && view->m_owner != nullptr) {
            return ErrorAttribute;
        }
    }
    return static_cast<uint8_t>(color);
}

void View::SetBounds(const Rect& bounds) {
    m_bounds = bounds;
    DrawView();
}

Point View::MakeGlobal(Point local) const {
    // Adds the origin of this view and of each owner, since each bounds rectangle is relative to
    // its owner.
    for (const View* view = this; view != nullptr; view = view->m_owner) {
        local.x += view->m_bounds.a.x;
        local.y += view->m_bounds.a.y;
    }
    return local;
}

Point View::MakeLocal(Point global) const {
    Point origin = MakeGlobal({0, 0});
    return {global.x - origin.x, global.y - origin.y};
}

bool View::ContainsMouse(const Event& event) const {
    return Visible() && Extent().Contains(MakeLocal(event.where));
}

bool View::Focused() const {
    if (m_owner == nullptr) {
        return true;
    }
    // The root counts as focused, so focus means selected at every level below it.
    return Selected() && m_owner->Focused();
}

void View::Select() {
    // The call does nothing for a view without an owner or without the Selectable option.
    if (m_owner != nullptr && HasOption(ViewOption::Selectable)) {
        m_owner->SetCurrent(this);
    }
}

void View::DrawView() {
    RequestRedraw();
}
