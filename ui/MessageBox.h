#pragma once
// A small modal dialog with a message and one or more buttons, run on the desktop of the
// running application.
#include <cstdint>
#include <string>

enum class MessageKind : uint8_t { Warning, Error, Information, Confirmation };

// Button choice bits.
constexpr uint16_t MessageOK = 0x0100;
constexpr uint16_t MessageCancel = 0x0200;
constexpr uint16_t MessageYes = 0x0400;
constexpr uint16_t MessageNo = 0x0800;

// Shows the message and returns the command of the button chosen (cmCancel for Esc or the
// close box, and when there is no application to show it on).
uint16_t MessageBox(const std::string& text, MessageKind kind, uint16_t buttons = MessageOK);

// The title a message box of this kind carries.
const char* MessageKindTitle(MessageKind kind);
