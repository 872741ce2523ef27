#pragma once
// Where a process's processor time goes, thread by thread: time on a processor and how often each
// thread went to sleep and was woken again (voluntary context switches), read from
// /proc/self/task. Two samples around a measurement give each thread's share of a core and its
// wake-ups per second.
#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

struct ThreadTimes {
    std::string name;
    uint64_t cpuNanos = 0;
    uint64_t wakeUps = 0;
};

// Thread id -> its times so far.
using ThreadSample = std::map<int, ThreadTimes>;

inline ThreadSample SampleThreads() {
    ThreadSample sample;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) {
        return sample;
    }
    while (dirent* entry = readdir(tasks)) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0) {
            continue;
        }
        const std::string dir = std::string("/proc/self/task/") + entry->d_name + "/";
        ThreadTimes times;
        std::ifstream(dir + "comm") >> times.name;
        std::ifstream(dir + "schedstat") >> times.cpuNanos;
        std::ifstream status(dir + "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                std::istringstream(line.substr(24)) >> times.wakeUps;
            }
        }
        sample[tid] = times;
    }
    closedir(tasks);
    return sample;
}

// Processor seconds of the threads in `after`, less what each had in `before`.
inline double SampleCpuSeconds(const ThreadSample& before, const ThreadSample& after) {
    uint64_t nanos = 0;
    for (const auto& [tid, times] : after) {
        auto was = before.find(tid);
        nanos += times.cpuNanos - (was == before.end() ? 0 : was->second.cpuNanos);
    }
    return static_cast<double>(nanos) / 1e9;
}

// One line per thread that ran: its share of a core and its wake-ups per second over `wall`.
inline void PrintThreads(const ThreadSample& before, const ThreadSample& after, double wall) {
    for (const auto& [tid, times] : after) {
        auto was = before.find(tid);
        const ThreadTimes start = was == before.end() ? ThreadTimes{} : was->second;
        const double cpu = static_cast<double>(times.cpuNanos - start.cpuNanos) / 1e9;
        const double wakes = static_cast<double>(times.wakeUps - start.wakeUps);
        std::printf("        thread %-15s %.2f %% of a core, %.0f wake-ups a second\n",
                    times.name.c_str(), 100.0 * cpu / wall, wakes / wall);
    }
}
