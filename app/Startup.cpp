#include "app/Startup.h"

#include "app/LoadHostInfo.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/StateReset.h"
#include "session/LogFile.h"
#include "util/DatePicture.h"
#include "util/FileHelpers.h"
#include "util/PathNames.h"
#include "util/Strings.h"

namespace {

StartupGlobals g_startup;

std::string Cut(const std::string& text, std::size_t capacity) {
    return text.size() > capacity ? text.substr(0, capacity) : text;
}

} // namespace

StartupGlobals& Startup() {
    return g_startup;
}

void ResetStartup() {
    CloseLogFile();
    g_startup = StartupGlobals{};
}

namespace {
const StateReset g_startupReset(ResetStage::App, "start-up", &ResetStartup);
} // namespace

void StartUnits() {
    DosStartup();
    InitFileHelpers();
    InitDatePictures();
}

std::string FindFile(const std::string& name) {
    std::string directory;
    std::string baseName;
    std::string extension;
    SplitPath(name, directory, baseName, extension);
    std::string programDirectory;
    std::string programName;
    std::string programExtension;
    SplitPath(DosProgramPath(), programDirectory, programName, programExtension);
    const std::string searchList = programDirectory + ";" + DosGetEnv("TELVN");
    const std::string found = DosSearchPath(baseName + extension, searchList);
    if (found.empty()) {
        return name;
    }
    return DosFullPath(found);
}

std::string HostArgumentOf(const std::string& firstArgument) {
    std::string argument = UpperText(Cut(firstArgument, HostArgumentCapacity));
    if (!argument.empty() && argument[0] == '/') {
        argument.erase(0, 1);
    }
    return argument;
}

uint8_t HostKindOf(const std::string& hostArgument) {
    if (hostArgument == "CIS") {
        return HostCompuServe;
    }
    if (hostArgument == "MCI") {
        return HostMciMail;
    }
    return HostUnknown;
}

StartupOutcome RunStartup(const std::vector<std::string>& arguments) {
    StartupGlobals& startup = Startup();

    DetectShadowBuffer();
    ConsoleInit();
    SetTextAttribute(NormalAttribute);
    ClearScreen();

    WriteLine(Banner);

    startup.ConfigDir =
        Cut(WithBackslash(DirOfPath(AbsolutePath(FindFile("TELVN.CNF")))), ConfigDirCapacity);

    startup.HostArgument = HostArgumentOf(arguments.empty() ? std::string() : arguments[0]);
    startup.HostKind = HostKindOf(startup.HostArgument);

    if (startup.HostKind == HostUnknown) {
        WriteLine("Unknown host " + startup.HostArgument + ".");
        WriteLine("Valid hosts are CIS and MCI.");
        return StartupOutcome::Failed;
    }

    if (!LoadHostInfo()) {
        WriteLine("Unable to load TlInfo.DAT");
        return StartupOutcome::Failed;
    }

    OpenLogFile(Parameters().HostInfo.LogFileName);
    return StartupOutcome::Continue;
}

int EndAfterFailure() {
    DelayMs(FailurePauseMs);
    NormalCursor();
    return 0;
}
