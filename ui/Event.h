#pragma once
// Events travel from the event fetch down the view tree: keys and commands to the focused chain,
// mouse events to the view under the pointer, broadcasts to every view of the group that gets them.
#include "ui/Geometry.h"

#include <cstdint>

enum class EventKind : uint16_t {
    Nothing = 0x0000,
    MouseDown = 0x0001,
    MouseUp = 0x0002,
    KeyDown = 0x0010,
    Command = 0x0100,
    Broadcast = 0x0200,
};

// Commands the toolkit itself gives meaning to.
constexpr uint16_t cmValid = 0;
constexpr uint16_t cmQuit = 1;
constexpr uint16_t cmClose = 4;
constexpr uint16_t cmNext = 7;
constexpr uint16_t cmPrev = 8;
constexpr uint16_t cmHelp = 9;
constexpr uint16_t cmOK = 10;
constexpr uint16_t cmCancel = 11;
constexpr uint16_t cmYes = 12;
constexpr uint16_t cmNo = 13;
constexpr uint16_t cmDefault = 14;
// Broadcast by a scroll bar to its owner when its value changes (info: the scroll bar).
constexpr uint16_t cmScrollBarChanged = 53;
// Broadcast by a list when its focused item changes (info: the list).
constexpr uint16_t cmListItemFocused = 54;
// Broadcast by a view that received the focus (info: the view); labels follow it.
constexpr uint16_t cmReceivedFocus = 55;
constexpr uint16_t cmReleasedFocus = 56;
// Broadcast by the application's idle work after commands were enabled or disabled.
constexpr uint16_t cmCommandSetChanged = 52;

class View;

struct Event {
    EventKind what = EventKind::Nothing;
    uint16_t keyCode = 0; // KeyDown
    uint8_t buttons = 0;  // MouseDown / MouseUp
    Point where;          // mouse, screen coordinates
    uint16_t command = 0; // Command / Broadcast
    void* info = nullptr; // Command / Broadcast

    bool IsMouse() const { return what == EventKind::MouseDown || what == EventKind::MouseUp; }
    bool IsMessage() const { return what == EventKind::Command || what == EventKind::Broadcast; }
    // Marks the event as dealt with, so no one else acts on it.
    void Clear(View* handler = nullptr) {
        what = EventKind::Nothing;
        info = handler;
    }
    static Event Key(uint16_t code) {
        Event event;
        event.what = EventKind::KeyDown;
        event.keyCode = code;
        return event;
    }
    static Event Message(EventKind kind, uint16_t command, void* info = nullptr) {
        Event event;
        event.what = kind;
        event.command = command;
        event.info = info;
        return event;
    }
};
