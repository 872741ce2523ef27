/*
 * Runs corvid's programs from the build folder with TELVN and CORVID_DRIVES removed from their
 * environment, and spells host paths the DOS way.
 */
#include "tests/e2e/startup/Programs.h"

namespace fs = std::filesystem;

ChildSetup ProgramSetup(const fs::path& workingDir,
                        const std::map<std::string, std::string>& environment) {
    ChildSetup setup;
    setup.workingDir = workingDir;
    setup.unset = {"TELVN", "CORVID_DRIVES"};
    setup.env = environment;
    return setup;
}

ChildRun RunProgram(const std::vector<std::string>& argv, const fs::path& workingDir,
                    const std::map<std::string, std::string>& environment) {
    // Blocks until the program ends or ProgramLimit passes.
    return RunningChild(argv, ProgramSetup(workingDir, environment)).Wait(ProgramLimit);
}

std::string DosPathOf(const fs::path& hostPath) {
    // For example, /tmp/x becomes C:\tmp\x.
    std::string text = "C:" + hostPath.string();
    for (char& c : text) {
        if (c == '/') {
            c = '\\';
        }
    }
    return text;
}
