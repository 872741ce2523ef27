/*
 * Runs the service behind the modem as a forked child that speaks over one end of a Unix socket
 * pair. Check validates the words, and Start forks and keeps the parent's non-blocking end. End
 * closes that end and reaps the child, and the destructor ends a child that is still running.
 */
#include "sim/ModemService.h"

#include "sim/SimCis.h"
#include "sim/SimMci.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In the child: the service on standard input and output, everything else of the modem's
// closed and its signal handling undone; never returns.
[[noreturn]] void RunService(std::vector<std::string> words, int line) {
    ::dup2(line, 0);
    ::dup2(line, 1);
    ::close_range(3, ~0u, 0);
    // fork keeps the modem's signal handlers and blocked mask, so the service starts again from
    // the defaults.
    for (const int signalNumber : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGCHLD}) {
        std::signal(signalNumber, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    std::vector<char*> argv;
    for (size_t i = 1; i < words.size(); ++i) {
        argv.push_back(words[i].data());
    }
    argv.push_back(nullptr);
    // The service gets only its options, from words[1] on, with no program name in front; argc
    // counts them.
    const int argc = static_cast<int>(words.size()) - 1;
    const int code = words[0] == "cis" ? RunCisSimulator(argc, argv.data())
                                       : RunMciSimulator(argc, argv.data());
    std::fflush(nullptr);
    ::_exit(code);
}

} // namespace

ModemService::~ModemService() {
    if (Running()) {
        End();
    }
}

bool ModemService::Check(std::string& error) const {
    if (m_words.empty() || (m_words[0] != "cis" && m_words[0] != "mci")) {
        error = "--then names the service: \"cis ...\" or \"mci ...\"";
        return false;
    }
    for (const std::string& word : m_words) {
        if (word == "--line") {
            error = "--then takes the service's own options; its line is the modem's";
            return false;
        }
    }
    return true;
}

bool ModemService::Start() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return false;
    }
    // Flushing before fork keeps buffered stdio output from being written by both processes.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    // The parent closes ends[1] below; otherwise the service ending would never show as end of
    // input on ends[0].
    if (pid == 0) {
        RunService(m_words, ends[1]);
    }
    ::close(ends[1]);
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    m_pid = pid;
    m_fd = ends[0];
    return true;
}

int ModemService::End() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    int status = 0;
    // Closing first is the hang-up the service waits for. waitpid is retried when a signal
    // interrupts it.
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    // A child killed by SIGTERM gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool SplitServiceWords(const std::string& text, std::vector<std::string>& words) {
    words.clear();
    std::string word;
    bool inWord = false;
    char quote = 0;
    // Quotes can join text: a"b c"d gives the single word ab cd, and '' gives an empty word.
    for (const char c : text) {
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else {
                word += c;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return quote == 0;
}
