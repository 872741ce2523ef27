/*
 * Builds and runs a modal message dialog with a title from the message kind, the text, and the
 * buttons selected by bit flags. Buttons are laid out centred in a fixed-size box, and the
 * dialog's end command is returned.
 */
#include "ui/MessageBox.h"

#include "ui/Application.h"
#include "ui/Controls.h"

#include <memory>
#include <vector>

namespace {

constexpr int BoxWidth = 40;
constexpr int BoxHeight = 9;
constexpr int ButtonWidth = 10;
constexpr int ButtonGap = 2;

struct ButtonChoice {
    uint16_t bit;
    const char* title;
    uint16_t command;
};

// Table order fixes the left-to-right button order.
constexpr ButtonChoice Choices[] = {
    {MessageYes, "~Y~es", cmYes},
    {MessageNo, "~N~o", cmNo},
    {MessageOK, "O~K~", cmOK},
    {MessageCancel, "Cancel", cmCancel},
};

} // namespace

const char* MessageKindTitle(MessageKind kind) {
    switch (kind) {
    case MessageKind::Warning:
        return "Warning";
    case MessageKind::Error:
        return "Error";
    case MessageKind::Information:
        return "Information";
    case MessageKind::Confirmation:
        break;
    }
    return "Confirm";
}

uint16_t MessageBox(const std::string& text, MessageKind kind, uint16_t buttons) {
    Application* application = TheApplication();
    if (application == nullptr || application->GetDesktop() == nullptr) {
        // Without an application and desktop no dialog is shown.
        return cmCancel;
    }
    auto dialog = std::make_unique<Dialog>(Rect(0, 0, BoxWidth, BoxHeight), MessageKindTitle(kind));
    dialog->SetOption(ViewOption::Centered, true);
    dialog->Insert(std::make_unique<StaticText>(Rect(3, 2, BoxWidth - 2, BoxHeight - 3), text));

    std::vector<const ButtonChoice*> chosen;
    for (const ButtonChoice& choice : Choices) {
        if ((buttons & choice.bit) != 0) {
            chosen.push_back(&choice);
        }
    }
    auto count = static_cast<int>(chosen.size());
    // Two buttons give total 10 + 10 + 2 = 22, left (40 - 22) / 2 = 9, and buttons at x 9 and 21.
    int total = count * ButtonWidth + (count > 0 ? (count - 1) * ButtonGap : 0);
    int left = (BoxWidth - total) / 2;
    for (int i = 0; i < count; ++i) {
        int x = left + i * (ButtonWidth + ButtonGap);
        dialog->Insert(std::make_unique<Button>(
            Rect(x, BoxHeight - 3, x + ButtonWidth, BoxHeight - 1),
            chosen[static_cast<size_t>(i)]->title, chosen[static_cast<size_t>(i)]->command,
            i == 0 ? ButtonFlag::Default : ButtonFlag::Normal));
    }
    // Starts focus at the first selectable child in insertion order.
    dialog->SelectNext(SelectDirection::Forward);
    return application->ExecuteDialog(std::move(dialog));
}
