// Folder speed: builds a folder of 16380 messages (about 50 MB), then times opening it (the
// index scan), reading every message, and deleting every second one with the compaction at
// close, each against a plain copy of the same file made by the system in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "folder/FolderFormat.h"
#include "folder/MessageFolder.h"
#include "folder/TextFile.h"
#include "platform/dos/Dos.h"
#include "util/DatePicture.h"
#include "util/FileHelpers.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each figure is the best of this many rounds, so that a busy machine disturbs it less.
constexpr int Rounds = 5;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The system's copy of the folder file, in milliseconds; with durable, the copy is also flushed
// to the disk, as a compaction's new file is.
double CopyMs(const std::string& from, const std::string& to, bool durable) {
    double best = 1e30;
    for (int round = 0; round < Rounds; ++round) {
        std::filesystem::remove(to);
        const Clock::time_point start = Clock::now();
        std::filesystem::copy_file(from, to);
        if (durable) {
            const int fd = ::open(to.c_str(), O_RDONLY);
            ::fsync(fd);
            ::close(fd);
        }
        const double ms = MsSince(start);
        best = ms < best ? ms : best;
    }
    std::filesystem::remove(to);
    return best;
}

bool BuildFolder(const std::string& name, int messages, int linesPerMessage) {
    TextFile file;
    file.SetBuffer(65536);
    if (file.Rewrite(name) != 0 || !WritePreamble(file)) {
        return false;
    }
    FolderMessage message;
    for (int line = 0; line < linesPerMessage; ++line) {
        message.AddLine("Line " + std::to_string(line) +
                        " of a message body, long enough to look like real mail text.\tTab");
    }
    message.Header.BBS = "CIS";
    message.Header.ConferenceName = "Mail";
    message.Header.From = "Ann Sender";
    message.Header.To = "Bob Receiver";
    message.Header.Date = MakeDate(19, 7, 1993);
    message.Header.Time = MakeTime(10, 30, 0);
    for (int i = 0; i < messages; ++i) {
        message.Header.Number = i;
        message.Header.Subject = "Subject of message " + std::to_string(i);
        if (!WriteRecord(file, message.Header, message, uint8_t(i & 0x3F))) {
            return false;
        }
    }
    return file.Close() == 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string root = argc > 1 ? argv[1] : "/tmp/corvid-bench-folder";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    if (!DosConfigure("C=" + root, root)) {
        std::fprintf(stderr, "cannot map drive C: to %s\n", root.c_str());
        return 1;
    }
    InitFileHelpers();
    InitDatePictures();

    const int messages = MaxCollectionSize;
    Clock::time_point start = Clock::now();
    if (!BuildFolder("BENCH.IN", messages, 40)) {
        std::fprintf(stderr, "building the folder failed\n");
        return 1;
    }
    const double buildMs = MsSince(start);
    const std::string host = root + "/BENCH.IN";
    const auto size = std::filesystem::file_size(host);
    const double copyMs = CopyMs(host, root + "/COPY.IN", false);
    const double durableCopyMs = CopyMs(host, root + "/COPY.IN", true);
    std::printf("folder: %d messages, %.1f MB, built in %.0f ms\n", messages, double(size) / 1e6,
                buildMs);
    std::printf("system copy of the file:   %8.1f ms (%.1f ms when flushed to the disk too)\n",
                copyMs, durableCopyMs);

    // Each phase is timed on a fresh copy of the folder in every round; the best round counts,
    // as for the copy.
    double openMs = 1e30;
    double readMs = 1e30;
    double deleteMs = 1e30;
    double closeMs = 1e30;
    long lines = 0;
    std::uintmax_t compactedSize = 0;
    for (int round = 0; round < Rounds; ++round) {
        std::filesystem::remove(root + "/WORK.IN");
        std::filesystem::copy_file(host, root + "/WORK.IN");

        start = Clock::now();
        MessageFolderPtr folder = OpenFolder("WORK.IN", WhenEmpty::Keep);
        openMs = std::min(openMs, MsSince(start));
        if (!folder || folder->Count != messages) {
            std::fprintf(stderr, "opening the folder failed\n");
            return 1;
        }

        start = Clock::now();
        lines = 0;
        for (uint16_t i = 0; i < folder->Count; ++i) {
            FolderMessagePtr message = folder->ReadMessage(i);
            if (!message) {
                std::fprintf(stderr, "reading message %u failed\n", unsigned(i));
                return 1;
            }
            lines += message->LineCount();
        }
        readMs = std::min(readMs, MsSince(start));

        start = Clock::now();
        for (uint16_t i = 0; i < folder->Count; ++i) {
            folder->DeleteMessage(i, AttachmentErase::Keep);
        }
        deleteMs = std::min(deleteMs, MsSince(start));

        start = Clock::now();
        const uint16_t code = folder->CloseFolder();
        closeMs = std::min(closeMs, MsSince(start));
        if (code != 0) {
            std::fprintf(stderr, "compaction failed with error %u\n", unsigned(code));
            return 1;
        }
        compactedSize = std::filesystem::file_size(root + "/WORK.IN");
    }
    std::printf("open (index scan):         %8.1f ms  %6.2f x copy\n", openMs, openMs / copyMs);
    std::printf("read every message:        %8.1f ms  %6.2f x copy  (%ld lines)\n", readMs,
                readMs / copyMs, lines);
    std::printf("delete every second:       %8.1f ms  %6.2f x copy\n", deleteMs, deleteMs / copyMs);
    std::printf("close (compaction):        %8.1f ms  %6.2f x copy  %6.2f x flushed copy"
                "  (%.1f MB left)\n",
                closeMs, closeMs / copyMs, closeMs / durableCopyMs, double(compactedSize) / 1e6);
    std::filesystem::remove_all(root);
    return 0;
}
