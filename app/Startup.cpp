/*
 * Runs the program's first phase and keeps its results in one StartupGlobals object reached
 * through Startup(). RunStartup sets up the console and banner, finds TELVN.CNF with FindFile and
 * records its directory, then turns the first argument into a host kind. It then loads the host
 * parameters and, only if they load, opens the log named in them. Each failure is reported on the
 * console and returned as a StartupOutcome; ExitStatusOf maps that outcome to an exit status, and
 * EndAfterFailure pauses before the status is returned.
 */
#include "app/Startup.h"

#include "app/ExitStatus.h"
#include "app/LoadHostInfo.h"
#include "platform/clock/Clock.h"
#include "platform/dos/Dos.h"
#include "platform/state/StateReset.h"
#include "platform/terminal/Console.h"
#include "session/LogFile.h"
#include "util/DatePicture.h"
#include "util/FileHelpers.h"
#include "util/PathNames.h"
#include "util/Strings.h"

#include <cstdio>

namespace {

StartupGlobals g_startup;

// Keeps at most capacity characters; for example, a 300-character argument is cut to 255 before
// anything else is done with it.
std::string Cut(const std::string& text, std::size_t capacity) {
    return text.size() > capacity ? text.substr(0, capacity) : text;
}

// The console line names no folder; a user who set things up elsewhere needs to know where
// the parameters were looked for.
void SayWhereTheParametersWereLookedFor(const std::string& configDir, bool cnfFound) {
    // Only a missing file gets the hint about where it was looked for.
    if (IsPlainFile(configDir + "TLINFO.DAT")) {
        return; // there, but not valid: the console line said so
    }
    std::string folder;
    // A nonzero result means the DOS path could not be translated, so the DOS form is shown as it
    // is.
    if (DosToHostPath(configDir, folder) != 0) {
        folder = configDir;
    }
    if (cnfFound) {
        std::fprintf(stderr, "corvid: no TLINFO.DAT beside TELVN.CNF in %s\n", folder.c_str());
    } else {
        std::fprintf(stderr,
                     "corvid: no TELVN.CNF in the current folder, beside corvid or in TELVN,\n"
                     "        and no TLINFO.DAT in the current folder %s\n",
                     folder.c_str());
    }
    std::fputs("        (corvid-tlinfo create DIR --cnf writes both)\n", stderr);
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
// Constructed once per library with a label and ResetStartup, so this unit's state can be cleared
// through StateReset.
const StateReset g_startupReset(CORVID_THIS_LIBRARY, "start-up", &ResetStartup);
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
    // Only the base name and extension are searched for; a directory in name is ignored.
    SplitPath(name, directory, baseName, extension);
    std::string programDirectory;
    std::string programName;
    std::string programExtension;
    SplitPath(DosProgramPath(), programDirectory, programName, programExtension);
    // The program's directory comes first, then TELVN's value after a ';'. With TELVN unset, the
    // list is the program directory followed by a bare ';'.
    const std::string searchList = programDirectory + ";" + DosGetEnv("TELVN");
    const std::string found = DosSearchPath(baseName + extension, searchList);
    // Returning the name unchanged is how RunStartup tells that nothing was found (cnf !=
    // "TELVN.CNF").
    if (found.empty()) {
        return name;
    }
    return DosFullPath(found);
}

std::string HostArgumentOf(const std::string& firstArgument) {
    // The argument is cut before upper-casing and only one slash is stripped: "/cis" becomes
    // "CIS", but "//CIS" becomes "/CIS", which is unknown.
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

    const std::string cnf = FindFile("TELVN.CNF");
    // When the file is not found, cnf is the bare name, so ConfigDir is derived from that relative
    // name.
    startup.ConfigDir = Cut(WithBackslash(DirOfPath(AbsolutePath(cnf))), ConfigDirCapacity);

    // With no arguments the host is the empty string, which is unknown and is reported as "Unknown
    // host .".
    startup.HostArgument = HostArgumentOf(arguments.empty() ? std::string() : arguments[0]);
    startup.HostKind = HostKindOf(startup.HostArgument);

    if (startup.HostKind == HostUnknown) {
        WriteLine("Unknown host " + startup.HostArgument + ".");
        WriteLine("Valid hosts are CIS and MCI.");
        return StartupOutcome::UnknownHost;
    }

    if (!LoadHostInfo()) {
        WriteLine("Unable to load TlInfo.DAT");
        SayWhereTheParametersWereLookedFor(startup.ConfigDir, cnf != "TELVN.CNF");
        return StartupOutcome::NoParameters;
    }

    // The log can only be opened after the parameters load, because its file name comes from them.
    OpenLogFile(Parameters().HostInfo.LogFileName);
    return StartupOutcome::Continue;
}

int EndAfterFailure(int exitStatus) {
    DelayMs(FailurePauseMs);
    NormalCursor();
    return exitStatus;
}

int ExitStatusOf(StartupOutcome outcome) {
    switch (outcome) {
    case StartupOutcome::Continue:
        return ExitAllDone;
    case StartupOutcome::UnknownHost:
        return ExitUsage;
    case StartupOutcome::NoParameters:
        return ExitParameters;
    }
    // Reached only for a value outside the three enumerators.
    return ExitParameters;
}
