// Cost of the machine's DOS on a busy folder: case-insensitive lookups, open and close,
// find first/next, and copying through the file helpers.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/Dos.h"
#include "util/FileHelpers.h"

namespace {

using Clock = std::chrono::steady_clock;

// Microseconds elapsed on the steady clock, so changes to the wall clock cannot skew a timing.
double MicrosSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

} // namespace

int main() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array, and
    // afterwards it names the new folder.
    char pattern[] = "/tmp/corvid-dos-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = pattern;
    constexpr int Files = 2000;
    std::filesystem::create_directory(root + "/big");
    for (int i = 0; i < Files; i++) {
        // Each file holds one byte, since only the number of entries in the folder matters to the
        // timings.
        std::ofstream(root + "/big/file" + std::to_string(i) + ".txt") << "x";
    }
    // Drive C maps to the temporary folder until the closing DosConfigure points it back at /.
    DosConfigure("C=" + root, root);
    InitFileHelpers();

    constexpr int Rounds = 2000;
    auto start = Clock::now();
    std::string host;
    int failures = 0;
    for (int i = 0; i < Rounds; i++) {
        // The paths are upper case while the files are lower case, so each lookup has to match
        // without regard to case; i % Files cycles through all 2000 names, and any nonzero return
        // counts as a failure.
        failures += DosToHostPath("C:\\BIG\\FILE" + std::to_string(i % Files) + ".TXT", host) != 0;
    }
    std::printf("lookup without regard to case, %d entries: %.1f us per path\n", Files,
                MicrosSince(start) / Rounds);

    start = Clock::now();
    for (int i = 0; i < Rounds; i++) {
        DosHandle handle = 0;
        if (DosOpen("C:\\big\\file" + std::to_string(i % Files) + ".txt", DosAccessRead, handle) ==
            DosOk) {
            DosClose(handle);
        } else {
            failures++;
        }
    }
    std::printf("open and close by exact name, %d entries: %.1f us per file\n", Files,
                MicrosSince(start) / Rounds);

    start = Clock::now();
    int found = 0;
    DosSearchRec rec;
    // The loop stops at the first code other than DosOk, including the end of the listing, so
    // found should equal Files.
    for (uint16_t code = DosFindFirst("C:\\BIG\\*.*", 0, rec); code == DosOk;
         code = DosFindNext(rec)) {
        found++;
    }
    std::printf("find first/next over %d entries: %.2f ms (%d found)\n", Files,
                MicrosSince(start) / 1000, found);

    const std::string big(16 * 1024 * 1024, 'b');
    std::ofstream(root + "/source.bin", std::ios::binary) << big;
    start = Clock::now();
    // Throughput is 16 divided by the elapsed seconds: a copy taking 0.5 s reports 32 MiB/s.
    const bool copied = CopyFileData("C:\\SOURCE.BIN", "C:\\TARGET.BIN", CopyMode::Replace);
    const double seconds = MicrosSince(start) / 1e6;
    std::printf("copy of 16 MiB: %.1f MiB/s%s\n", 16 / seconds, copied ? "" : " (FAILED)");

    DosConfigure("C=/", "");
    std::filesystem::remove_all(root);
    // The exit status is 1 if any lookup or open failed, the copy failed, or the search counted
    // other than Files entries.
    return failures == 0 && copied && found == Files ? 0 : 1;
}
