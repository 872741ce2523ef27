#include "app/SessionHelp.h"

#include "app/Startup.h"
#include "platform/dos/Dos.h"
#include "platform/state/StateReset.h"
#include "ui/Application.h"
#include "ui/HelpWindow.h"
#include "ui/MessageBox.h"
#include "util/FileHelpers.h"
#include "util/PathNames.h"

#include <fstream>
#include <memory>
#include <string>

namespace {

HelpState g_help;

// The help file as a read-only stream; a stream in error when it cannot be opened.
std::ifstream OpenHelpStream() {
    std::string hostPath;
    std::ifstream stream;
    if (DosToHostPath(HelpFilePath(), hostPath) != 0) {
        stream.setstate(std::ios::failbit);
        return stream;
    }
    stream.open(hostPath, std::ios::in | std::ios::binary);
    return stream;
}

} // namespace

std::string HelpFilePath() {
    const std::string found = FindFile(HelpFileName);
    if (IsPlainFile(found)) {
        return found;
    }
    // Installed, the programs are in bin/ and the help in share/corvid/ beside it.
    std::string directory;
    std::string name;
    std::string extension;
    SplitPath(DosProgramPath(), directory, name, extension);
    const std::string installed = DosFullPath(directory + InstalledHelpDirectory + HelpFileName);
    return IsPlainFile(installed) ? installed : found;
}

HelpState& Help() {
    return g_help;
}

void ResetHelp() {
    g_help = HelpState{};
}

namespace {
const StateReset g_helpReset(CORVID_THIS_LIBRARY, "help", &ResetHelp);
} // namespace

void ShowHelp(uint16_t context) {
    if (g_help.HelpInUse) {
        return;
    }
    g_help.HelpInUse = true;
    std::ifstream stream = OpenHelpStream();
    auto file = std::make_unique<HelpFile>(stream);
    if (!stream.is_open() || !file->Ok()) {
        MessageBox(HelpNotOpenText, MessageKind::Error, MessageOK);
        file.reset();
    } else if (Application* app = TheApplication()) {
        std::unique_ptr<View> window = std::make_unique<HelpWindow>(*file, context);
        if (StatusLine* line = app->GetStatusLine()) {
            line->Show();
        }
        if (app->ValidView(window.get())) {
            app->ExecView(window);
        }
    }
    g_help.HelpInUse = false;
}
