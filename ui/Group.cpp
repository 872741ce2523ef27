/*
 * Implements a view that owns child views and routes drawing, events, focus and modal runs through
 * them. Insert and Remove move ownership in and out; m_current and m_mouseOwner are non-owning
 * pointers that Remove and SetCurrent keep pointing at children. HandleEvent dispatches by event
 * kind, with Deliver treating a cleared event as handled. Execute loops on fetched events until
 * EndModal sets a command that Valid accepts, and ExecView wraps a child's modal run with
 * insertion, focus and removal.
 */
#include "ui/Group.h"

#include <algorithm>

Group::Group(const Rect& bounds) : View(bounds) {}

Group::~Group() {
    // Children go first, last inserted first, while the group is still whole.
    m_current = nullptr;
    while (!m_children.empty()) {
        m_children.pop_back();
    }
}

void Group::Draw(Canvas& canvas) {
    for (const auto& child : m_children) {
        if (child->Visible()) {
            Canvas part = canvas.Sub(child->Bounds());
            child->Draw(part);
        }
    }
}

// True when the event is already cleared, so a cleared event is never passed on, or when the child
// cleared it.
bool Group::Deliver(View* child, Event& event) {
    if (event.what == EventKind::Nothing) {
        return true;
    }
    child->HandleEvent(event);
    return event.what == EventKind::Nothing;
}

bool Group::HandleEvent(Event& event) {
    if (event.what == EventKind::Nothing) {
        return true;
    }
    // Handlers may insert or remove views (a nested modal run); walk a snapshot.
    std::vector<View*> children;
    children.reserve(m_children.size());
    for (const auto& child : m_children) {
        children.push_back(child.get());
    }

    // Keys and commands go to pre-process children, then the current child, then post-process
    // children, stopping at the first that clears them.
    if (event.what == EventKind::KeyDown || event.what == EventKind::Command) {
        for (View* child : children) {
            if (child->HasOption(ViewOption::PreProcess) && !child->Disabled() &&
                Deliver(child, event)) {
                return true;
            }
        }
        if (m_current != nullptr && !m_current->Disabled() && Deliver(m_current, event)) {
            return true;
        }
        for (View* child : children) {
            if (child->HasOption(ViewOption::PostProcess) && !child->Disabled() &&
                Deliver(child, event)) {
                return true;
            }
        }
    } else if (event.what == EventKind::MouseUp && m_mouseOwner != nullptr) {
        // The release goes where the press went, even when the pointer moved away.
        View* owner = m_mouseOwner;
        m_mouseOwner = nullptr;
        Deliver(owner, event);
    } else if (event.IsMouse()) {
        // Walks from last inserted to first, so the topmost child under the pointer wins. A
        // disabled child there ends the search, so views beneath it get nothing.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            View* child = *it;
            if (!child->ContainsMouse(event)) {
                continue;
            }
            if (child->Disabled()) {
                break;
            }
            // Focus moves before delivery, so the child already sees itself selected while
            // handling the press.
            if (event.what == EventKind::MouseDown && child->HasOption(ViewOption::Selectable)) {
                SetCurrent(child);
            }
            if (event.what == EventKind::MouseDown) {
                m_mouseOwner = child;
            }
            Deliver(child, event);
            break;
        }
    } else if (event.what == EventKind::Broadcast) {
        // Every child sees the broadcast until one clears it.
        for (View* child : children) {
            if (Deliver(child, event)) {
                return true;
            }
        }
    }
    return event.what == EventKind::Nothing;
}

bool Group::Valid(uint16_t command) {
    // An empty group accepts every command.
    return std::all_of(m_children.begin(), m_children.end(),
                       [command](const auto& child) { return child->Valid(command); });
}

uint16_t Group::Execute() {
    // Zero means the run has not ended, so EndModal with 0 cannot end it.
    m_endState = 0;
    for (;;) {
        Event event;
        GetEvent(event);
        if (event.what != EventKind::Nothing) {
            HandleEvent(event);
            if (event.what != EventKind::Nothing) {
                EventError(event);
            }
        }
        if (m_endState != 0) {
            // A refused end command is dropped and the loop keeps running.
            if (Valid(m_endState)) {
                break;
            }
            m_endState = 0;
        }
    }
    uint16_t command = m_endState;
    m_endState = 0;
    return command;
}

void Group::EndModal(uint16_t command) {
    // A group that is not running modally passes the request up.
    if (GetState(ViewState::Modal)) {
        m_endState = command;
    } else {
        View::EndModal(command);
    }
}

uint16_t Group::GetHelpCtx() const {
    uint16_t context = 0;
    if (m_current != nullptr) {
        context = m_current->GetHelpCtx();
    }
    // The current child's context wins unless it is 0; then the group's own is used.
    return context != 0 ? context : HelpCtx();
}

View* Group::Insert(std::unique_ptr<View> view) {
    if (!view) {
        return nullptr;
    }
    View* inserted = view.get();
    inserted->m_owner = this;
    if (inserted->HasOption(ViewOption::Centered)) {
        Rect bounds = inserted->Bounds();
        // Centred in owner-local coordinates: a 40x9 view in an 80x25 group gets left 20 and top
        // 8, and Moved shifts its corner a to (20,8).
        int left = (Bounds().Width() - bounds.Width()) / 2;
        int top = (Bounds().Height() - bounds.Height()) / 2;
        inserted->m_bounds = bounds.Moved(left - bounds.a.x, top - bounds.a.y);
    }
    m_children.push_back(std::move(view));
    DrawView();
    return inserted;
}

std::unique_ptr<View> Group::Remove(View* child) {
    auto it = std::find_if(m_children.begin(), m_children.end(),
                           [child](const auto& owned) { return owned.get() == child; });
    if (it == m_children.end()) {
        return nullptr;
    }
    // Focus and mouse ownership are dropped before erasing, so no pointer to the removed child
    // stays behind; dropping focus also broadcasts the release.
    if (m_current == child) {
        SetCurrent(nullptr);
    }
    if (m_mouseOwner == child) {
        m_mouseOwner = nullptr;
    }
    std::unique_ptr<View> removed = std::move(*it);
    m_children.erase(it);
    removed->m_owner = nullptr;
    DrawView();
    return removed;
}

uint16_t Group::ExecView(std::unique_ptr<View>& view) {
    if (!view) {
        // Nothing to run counts as cancelled.
        return cmCancel;
    }
    View* previous = m_current;
    View* running = Insert(std::move(view));
    running->SetState(ViewState::Modal, true);
    SetCurrent(running);
    uint16_t command = running->Execute();
    running->SetState(ViewState::Modal, false);
    view = Remove(running);
    // The previous focus is restored only if the modal run left it a child; otherwise nothing is
    // focused.
    bool previousStillHere =
        std::any_of(m_children.begin(), m_children.end(),
                    [previous](const auto& child) { return child.get() == previous; });
    SetCurrent(previousStillHere ? previous : nullptr);
    return command;
}

void Group::SetCurrent(View* child) {
    if (m_current == child) {
        return;
    }
    if (m_current != nullptr) {
        View* old = m_current;
        // Current() is already nullptr while the old child is deselected and the release is
        // broadcast; the new child is selected and announced only afterwards.
        m_current = nullptr;
        old->SetState(ViewState::Selected, false);
        Message(this, EventKind::Broadcast, cmReleasedFocus, old);
    }
    m_current = child;
    if (child != nullptr) {
        child->SetState(ViewState::Selected, true);
        Message(this, EventKind::Broadcast, cmReceivedFocus, child);
    }
}

void Group::SelectNext(SelectDirection direction) {
    if (m_children.empty()) {
        return;
    }
    auto count = static_cast<int>(m_children.size());
    int start = -1;
    for (int i = 0; i < count; ++i) {
        if (m_children[static_cast<size_t>(i)].get() == m_current) {
            start = i;
        }
    }
    int step = direction == SelectDirection::Forward ? 1 : -1;
    if (start < 0) {
        // Without a current child, forward starts before index 0 and backward before the last
        // index, so the first candidate is the first or last child.
        start = direction == SelectDirection::Forward ? count - 1 : 0;
    }
    for (int n = 1; n <= count; ++n) {
        // Wraps both ways: with 4 children, start 0 and step -1, n = 1 gives ((0 - 1) % 4 + 4) % 4
        // = 3. The current child is tried last; if none qualifies the focus stays.
        int i = ((start + step * n) % count + count) % count;
        View* candidate = m_children[static_cast<size_t>(i)].get();
        if (candidate->HasOption(ViewOption::Selectable) && candidate->Visible() &&
            !candidate->Disabled()) {
            SetCurrent(candidate);
            return;
        }
    }
}

void Group::SetData(const std::vector<std::string>& record) {
    size_t next = 0;
    for (const auto& child : m_children) {
        // Entries go in order to data-carrying children; extra entries are ignored and children
        // beyond the record keep their text.
        if (child->CarriesData() && next < record.size()) {
            child->SetDataText(record[next++]);
        }
    }
}

std::vector<std::string> Group::GetData() const {
    std::vector<std::string> record;
    for (const auto& child : m_children) {
        if (child->CarriesData()) {
            record.push_back(child->DataText());
        }
    }
    return record;
}
