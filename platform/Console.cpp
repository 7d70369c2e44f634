/*
 * Keeps the console title, writes title and colour escape sequences to standard output, and hands
 * SIGINT, SIGTERM and SIGHUP to a handler as control events. Title and handler live in one
 * ConsoleState, created on first use and guarded by its mutex. The first non-empty handler blocks
 * the three signals and starts a thread that polls two descriptors: a signalfd that delivers the
 * signals and an eventfd that ends the thread when the state is destroyed.
 */
#include "platform/Console.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

namespace platform {

namespace {

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void WriteStdout(const std::string& text) {
    // Text still buffered by stdio has to go out first, because write bypasses that buffer and
    // would overtake it.
    std::fflush(stdout);
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(STDOUT_FILENO, p, left);
        // An error drops the rest of the text; short writes just go round the loop again.
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// Windows colour bits (blue 1, green 2, red 4) to the ANSI colour number (red 1, green 2, blue 4).
int AnsiColour(unsigned bits) { return ((bits & 4) ? 1 : 0) | ((bits & 2) ? 2 : 0) | ((bits & 1) ? 4 : 0); }

sigset_t ControlSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// The process's console state and the thread that turns signals into control events.
class ConsoleState {
public:
    static ConsoleState& Instance() {
        static ConsoleState state;
        return state;
    }

    ~ConsoleState() {
        // The write makes the eventfd readable, which wakes poll and lets Run return. The
        // descriptors are closed after the join because the thread uses them until then.
        if (m_thread.joinable()) {
            const uint64_t one = 1;
            if (write(m_stopFd, &one, sizeof one) < 0) {
            }
            m_thread.join();
        }
        if (m_signalFd >= 0) close(m_signalFd);
        if (m_stopFd >= 0) close(m_stopFd);
    }

    void SetTitle(std::string_view title) {
        {
            std::lock_guard lock(m_mutex);
            m_title = title;
        }
        if (!StdoutIsTerminal()) return;
        // A control character such as ESC or BEL inside the title would end the sequence early, so
        // each becomes a space. Title() still returns the text as given.
        std::string safe(title);
        for (char& c : safe)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
        WriteStdout("\033]0;" + safe + "\007");
    }

    std::string Title() {
        std::lock_guard lock(m_mutex);
        return m_title;
    }

    void SetHandler(std::function<bool(CtrlType)> handler) {
        std::lock_guard lock(m_mutex);
        m_handler = std::move(handler);
        // The thread starts once and keeps running after the handler is removed; signals then go
        // to DefaultAction.
        if (m_handler && !m_thread.joinable()) Start();
    }

private:
    ConsoleState() = default;

    void Start() {
        const sigset_t set = ControlSignals();
        // A signalfd delivers signals that are blocked, otherwise their normal action would run
        // first. The thread created below inherits this mask.
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        m_signalFd = signalfd(-1, &set, SFD_CLOEXEC);
        m_stopFd = eventfd(0, EFD_CLOEXEC);
        if (m_signalFd < 0 || m_stopFd < 0) return;
        m_thread = std::thread([this] { Run(); });
    }

    void Run() {
        for (;;) {
            pollfd fds[2] = {{m_signalFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents & POLLIN) return;
            if (!(fds[0].revents & POLLIN)) continue;
            signalfd_siginfo info{};
            if (read(m_signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
            const int sig = static_cast<int>(info.ssi_signo);
            const CtrlType type = sig == SIGINT    ? CtrlType::CTRL_C
                                  : sig == SIGTERM ? CtrlType::CTRL_BREAK
                                                   : CtrlType::CTRL_CLOSE;
            // The handler is copied under the lock and called outside it, so it may itself set the
            // title or replace the handler without a deadlock.
            std::function<bool(CtrlType)> handler;
            {
                std::lock_guard lock(m_mutex);
                handler = m_handler;
            }
            if (!handler || !handler(type)) DefaultAction(sig);
        }
    }

    // Ends the process as the signal would have without a handler.
    static void DefaultAction(int sig) {
        // The signal is blocked in this thread, so raise alone would leave it pending. Restoring
        // the default action and then unblocking lets it take effect here.
        std::signal(sig, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(sig);
    }

    std::mutex m_mutex;
    std::string m_title;
    std::function<bool(CtrlType)> m_handler;
    int m_signalFd = -1;
    int m_stopFd = -1;
    std::thread m_thread;
};

}  // namespace

void SetConsoleTitle(std::string_view title) { ConsoleState::Instance().SetTitle(title); }

std::string ConsoleTitle() { return ConsoleState::Instance().Title(); }

void RemoveConsoleCloseMenuItem() {}

bool SetConsoleTextAttribute(std::uint16_t attribute) {
    if (!StdoutIsTerminal()) return true;
    const unsigned fg = attribute & 0x0f;
    const unsigned bg = (attribute >> 4) & 0x0f;
    // The leading 0 resets earlier attributes. Attribute 0x0C has intensity and red set, giving 90
    // + 1 = 91, bright red. A background of 0 adds no code, so the terminal keeps its default
    // background.
    std::string seq = "\033[0;" + std::to_string(((fg & 8) ? 90 : 30) + AnsiColour(fg));
    if (bg != 0) seq += ";" + std::to_string(((bg & 8) ? 100 : 40) + AnsiColour(bg));
    seq += "m";
    WriteStdout(seq);
    return true;
}

void SetConsoleCtrlHandler(std::function<bool(CtrlType)> handler) {
    ConsoleState::Instance().SetHandler(std::move(handler));
}

}  // namespace platform
