/*
 * Starts programs detached or as waited-for children, finds them through /proc, ends them by
 * signal and reads this process's own usage figures. One resolver turns a program name into an
 * absolute path, and searches compare lower-case names without ".exe". A detached start forks
 * twice and learns the outcome over two close-on-exec pipes, one for the pid and one for a failure
 * up to exec. Ending a program goes through the search, then checks the process again behind a
 * pidfd before signalling. No state is kept between calls; each search reads /proc afresh.
 */
#include "platform/Process.h"
#include "platform/FdIo.h"

#include "platform/PathMap.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace platform {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    // tolower needs a value in the range of unsigned char; a plain char of a UTF-8 byte could be
    // negative.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Lower-case name without a trailing ".exe".
std::string ProgramKey(std::string_view name) {
    std::string key = Lower(name);
    // "Tool.EXE" gives "tool", while a name that is only ".exe" stays whole, so the cut never
    // leaves an empty key.
    if (key.size() > 4 && key.compare(key.size() - 4, 4, ".exe") == 0) key.resize(key.size() - 4);
    return key;
}

bool IsBareExeName(std::string_view program) {
    return program.find('/') == std::string_view::npos && program.find('\\') == std::string_view::npos &&
           program.size() > 4 && Lower(program.substr(program.size() - 4)) == ".exe";
}

bool LooksLikeWindowsPath(std::string_view path) {
    // Either a backslash anywhere or a leading drive such as "D:" decides, so "D:/data" counts
    // although it has only forward slashes.
    return path.find('\\') != std::string_view::npos ||
           (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])));
}

// A bare "X.exe" is searched as Windows does: the program's own folder, then
// the working folder given, then the current folder.
fs::path ResolveProgram(std::string_view program, std::string_view workingFolder) {
    if (IsBareExeName(program)) {
        std::error_code ec;
        std::vector<fs::path> candidates{MapProgramName({}, program)};
        if (!workingFolder.empty()) candidates.push_back(MapProgramName(workingFolder, program));
        candidates.push_back(MapProgramName(".", program));
        for (const auto& candidate : candidates)
            if (fs::is_regular_file(candidate, ec)) return fs::absolute(candidate);
        // With no match the first candidate is returned all the same, so that StartDetached's
        // access check fails on it and its error names a path.
        return fs::absolute(candidates.front());
    }
    if (LooksLikeWindowsPath(program)) {
        // "D:\KIV\bin\X.exe" is the executable "X" of that folder.
        const auto cut = program.find_last_of("\\/");
        const std::string_view file = cut == std::string_view::npos ? program : program.substr(cut + 1);
        if (cut != std::string_view::npos && IsBareExeName(file))
            return fs::absolute(MapProgramName(program.substr(0, cut + 1), file));
        return fs::absolute(MapPath(program));
    }
    return fs::absolute(fs::path(program));
}

// What the detached child reports when it cannot exec.
struct ChildFailure {
    int stage;  // 1 setsid, 2 stdio, 3 chdir, 4 exec
    int error;
};

const char* StageText(int stage) {
    switch (stage) {
        case 1:
            return "setsid";
        case 2:
            return "redirect standard streams";
        case 3:
            return "change to the working folder";
        default:
            return "exec";
    }
}

// Up to `size` bytes: how many arrived before the end of the file or an error.
size_t ReadAll(int fd, void* data, size_t size) {
    const ssize_t got = ReadFull(fd, data, size);
    return got < 0 ? 0 : static_cast<size_t>(got);
}

// Runs in the grandchild: only async-signal-safe calls from here on.
[[noreturn]] void ExecDetached(int reportFd, const char* path, char* const* argv, const char* cwd) {
    // errno is copied before WriteAll can change it. _exit skips exit handlers and the flushing of
    // stdio buffers, which are copies of the parent's and would otherwise be written twice.
    auto fail = [reportFd](int stage) {
        const ChildFailure failure{stage, errno};
        WriteAll(reportFd, &failure, sizeof failure);
        _exit(127);
    };
    // A blocked signal mask and ignored signals both survive exec, so the program would inherit
    // ours without these resets.
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    // sigaction refuses SIGKILL and SIGSTOP; the result is ignored because those cannot be changed
    // anyway.
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
    // setsid fails for a process group leader, which a freshly forked child is not.
    if (setsid() < 0) fail(1);
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull < 0) fail(2);
    for (int fd = 0; fd < 3; ++fd)
        if (dup2(devNull, fd) < 0) fail(2);
    // If one of the descriptors 0 to 2 was closed, open may have returned it; it is then a
    // standard stream itself and must stay open. O_CLOEXEC is left out above because dup2 onto the
    // same number would keep the flag.
    if (devNull > 2) close(devNull);
    if (cwd && chdir(cwd) < 0) fail(3);
    // Everything else closes at exec; the report pipe is close-on-exec already.
    if (syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */) != 0) {
        const long maxFd = sysconf(_SC_OPEN_MAX);
        for (int fd = 3; fd < (maxFd > 0 ? maxFd : 1024); ++fd)
            if (fd != reportFd) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // Returns only on failure. On success exec closes the report pipe, and that end of file is
    // what StartDetached waits for.
    execve(path, argv, environ);
    fail(4);
    // Not reached, but the lambda's type does not tell the compiler that fail() never returns,
    // which this [[noreturn]] function needs.
    _exit(127);
}

// The kernel adds " (deleted)" to the link once the executable's file is removed or replaced;
// without the cut, a program still running after its file was replaced would no longer match by
// name. Empty when the link cannot be read.
std::string ReadLink(const fs::path& link) {
    std::error_code ec;
    fs::path target = fs::read_symlink(link, ec);
    if (ec) return {};
    std::string text = target.string();
    constexpr std::string_view deleted = " (deleted)";
    if (text.size() > deleted.size() && text.compare(text.size() - deleted.size(), deleted.size(), deleted) == 0)
        text.resize(text.size() - deleted.size());
    return text;
}

// Compares whole path parts, so "/opt/app2/x" is not inside "/opt/app", and a folder is not inside
// itself. The comparison is textual: both paths must be absolute with symbolic links already
// resolved.
bool IsInside(const fs::path& file, const fs::path& folder) {
    auto f = file.begin();
    for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
        if (d->empty()) continue;  // trailing separator
        if (f == file.end() || *f != *d) return false;
    }
    return f != file.end();
}

// The process's state letter from /proc/<pid>/stat; 0 when it is gone.
char ProcessState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return 0;
    // The name in parentheses may itself hold blanks and parentheses, so the last ')' is the one
    // that counts: in "42 (a) b) S 1" the state is the 'S' two characters after it.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return 0;
    return line[close + 2];
}

// A zombie counts as ended: it runs no more code and only waits for its parent to collect it,
// which may take any length of time.
bool HasEnded(pid_t pid) {
    const char state = ProcessState(pid);
    return state == 0 || state == 'Z' || state == 'X';
}

// True only for the moment of the call, since a pid can pass to another process afterwards;
// KillProcessByName therefore asks again once it holds a pidfd.
bool IsOurProgram(pid_t pid, const std::string& key, const fs::path& root) {
    const fs::path dir = "/proc/" + std::to_string(pid);
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || st.st_uid != geteuid()) return false;
    const std::string exe = ReadLink(dir / "exe");
    if (exe.empty()) return false;
    const fs::path exePath(exe);
    return ProgramKey(exePath.filename().string()) == key && IsInside(exePath, root);
}

// Gives -1 when the process is gone or the kernel lacks the call; the callers then work with the
// plain pid.
int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

bool PidfdSignal(int pidfd, int sig) { return syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0; }

// Waits for the process behind `pidfd` (or `pid` when there is none) to end.
bool WaitEnded(int pidfd, pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (HasEnded(pid)) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Less than a millisecond left rounds down to 0 and ends the wait after one last look, so
        // a zero timeout is a plain check.
        if (left.count() <= 0) return HasEnded(pid);
        if (pidfd >= 0) {
            pollfd pfd{pidfd, POLLIN, 0};
            // A pidfd becomes readable when its process ends. A timeout or an interrupted poll
            // goes round again with the remaining time worked out anew.
            if (poll(&pfd, 1, static_cast<int>(left.count())) > 0) return true;
        } else {
            usleep(2000);
        }
    }
}

// Reads values such as "   1234 kB": the blanks are skipped and the number ends at the unit,
// giving 1234 * 1024 = 1263616. Text without a number gives 0.
std::uint64_t KiloBytes(const std::string& value) {
    std::istringstream in(value);
    std::uint64_t kb = 0;
    in >> kb;
    return kb * 1024;
}

}  // namespace

StartResult StartDetached(std::string_view program, const std::vector<std::string>& arguments,
                          std::string_view workingFolder) {
    StartResult result;
    const fs::path path = ResolveProgram(program, workingFolder);
    if (access(path.c_str(), X_OK) != 0) {
        result.error = "cannot run " + path.string() + ": " + std::strerror(errno);
        return result;
    }
    std::string cwd;
    if (!workingFolder.empty()) cwd = MapPath(workingFolder).string();

    // Everything the children need is built before fork.
    std::vector<std::string> args;
    args.push_back(path.string());
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which must therefore be complete by now: a
    // growing vector moves its strings and would leave these dangling.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The middle child reports the program's pid on one pipe, the program its exec failure on the other.
    int pidPipe[2];
    int report[2];
    // O_CLOEXEC is set as the pipes are created, so a program started by another thread at this
    // moment cannot carry off a write end and hold up the reads below.
    if (pipe2(pidPipe, O_CLOEXEC) != 0) {
        result.error = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    if (pipe2(report, O_CLOEXEC) != 0) {
        result.error = std::string("pipe: ") + std::strerror(errno);
        close(pidPipe[0]);
        close(pidPipe[1]);
        return result;
    }
    const pid_t middle = fork();
    if (middle < 0) {
        result.error = std::string("fork: ") + std::strerror(errno);
        for (const int fd : {pidPipe[0], pidPipe[1], report[0], report[1]}) close(fd);
        return result;
    }
    if (middle == 0) {
        // Forks the program and leaves, so that it is not our child.
        close(pidPipe[0]);
        close(report[0]);
        const pid_t child = fork();
        if (child == 0) {
            close(pidPipe[1]);
            ExecDetached(report[1], path.c_str(), argv.data(), cwd.empty() ? nullptr : cwd.c_str());
        }
        // The pid is sent even when fork gave -1; the parent treats that, like a missing pid, as a
        // failed fork.
        WriteAll(pidPipe[1], &child, sizeof child);
        _exit(child < 0 ? 1 : 0);
    }
    // Our own write ends must go first, or the reads below would never meet the end of the file.
    close(pidPipe[1]);
    close(report[1]);
    int status = 0;
    // Collecting the middle child leaves no zombie and hands the program over to init or a
    // subreaper. Waiting before reading cannot block, because one pid fits easily into the pipe's
    // buffer.
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    pid_t child = -1;
    const size_t gotPid = ReadAll(pidPipe[0], &child, sizeof child);
    close(pidPipe[0]);
    if (gotPid != sizeof child || child <= 0) {
        close(report[0]);
        result.error = "fork of the program failed";
        return result;
    }
    ChildFailure failure{};
    // Blocks until the program's write end is closed. Nothing read means that exec closed it and
    // the program is running; a full record carries the failed stage and its errno.
    const size_t got = ReadAll(report[0], &failure, sizeof failure);
    close(report[0]);
    if (got == sizeof failure) {
        result.error = std::string("cannot ") + StageText(failure.stage) + " for " + path.string() + ": " +
                       std::strerror(failure.error);
        return result;
    }
    result.pid = child;
    return result;
}

std::vector<pid_t> FindProcessesByName(std::string_view exeName) {
    std::vector<pid_t> found;
    const std::string key = ProgramKey(exeName);
    if (key.empty()) return found;
    std::error_code ec;
    // The kernel's exe links have symbolic links resolved, so the root is resolved too; otherwise
    // an installation reached through a link would match no process.
    const fs::path root = fs::weakly_canonical(fs::absolute(InstallRoot()), ec);
    if (ec) return found;
    const pid_t self = getpid();
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid != self && !HasEnded(pid) && IsOurProgram(pid, key, root)) found.push_back(pid);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Unlike FindProcessesByName, this sets no limit on user or folder and does not leave out this
// process.
bool IsProgramRunningAnywhere(std::string_view exeName) {
    const std::string key = ProgramKey(exeName);
    if (key.empty()) return false;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (HasEnded(pid)) continue;
        // The executable's name, or, where its link cannot be read, the name it was started under.
        std::string exe = ReadLink(entry.path() / "exe");
        if (exe.empty()) {
            // The arguments in cmdline are separated by NUL, so this reads just the first one.
            // Kernel threads have an empty cmdline and are passed over below.
            std::ifstream cmdline(entry.path() / "cmdline");
            std::getline(cmdline, exe, '\0');
        }
        if (!exe.empty() && ProgramKey(fs::path(exe).filename().string()) == key) return true;
    }
    return false;
}

bool KillProcessByName(std::string_view exeName, std::chrono::milliseconds grace) {
    const std::string key = ProgramKey(exeName);
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(fs::absolute(InstallRoot()), ec);
    // Goes on to the next pid only when one no longer matches; the first that still does decides
    // the result.
    for (const pid_t pid : FindProcessesByName(exeName)) {
        // The pidfd pins the process: checked again after opening, a reused pid cannot be hit.
        const int pidfd = PidfdOpen(pid);
        if (!IsOurProgram(pid, key, root)) {
            if (pidfd >= 0) close(pidfd);
            continue;
        }
        auto send = [&](int sig) { return pidfd >= 0 ? PidfdSignal(pidfd, sig) : kill(pid, sig) == 0; };
        bool ended = false;
        // ESRCH means that the process ended before the signal arrived, which WaitEnded then
        // confirms. Other errors, such as a missing permission, leave `ended` false.
        if (send(SIGTERM) || errno == ESRCH) {
            ended = WaitEnded(pidfd, pid, grace);
            // SIGKILL cannot be caught, but the kernel may need a while to tear the process down,
            // hence a second wait of up to five seconds.
            if (!ended && send(SIGKILL)) ended = WaitEnded(pidfd, pid, std::chrono::seconds(5));
        }
        if (pidfd >= 0) close(pidfd);
        return ended;
    }
    return false;
}

ProcessCounters CurrentProcessCounters() {
    ProcessCounters c;
    std::ifstream status("/proc/self/status");
    std::string line;
    std::uint64_t rssAnon = 0;
    while (std::getline(status, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, colon);
        const std::string value = line.substr(colon + 1);
        if (key == "VmRSS")
            c.workingSet = KiloBytes(value);
        else if (key == "VmHWM")
            c.peakWorkingSet = KiloBytes(value);
        else if (key == "VmSize")
            c.virtualSize = KiloBytes(value);
        else if (key == "VmPeak")
            c.peakVirtualSize = KiloBytes(value);
        else if (key == "RssAnon")
            rssAnon = KiloBytes(value);
        else if (key == "Threads")
            c.threadCount = std::stoull(value);
    }
    // Sums the private clean and dirty pages. Where this file cannot be read, the anonymous
    // resident size from the status file stands in.
    std::ifstream rollup("/proc/self/smaps_rollup");
    bool havePrivate = false;
    while (std::getline(rollup, line)) {
        if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0) {
            c.privateBytes += KiloBytes(line.substr(line.find(':') + 1));
            havePrivate = true;
        }
    }
    if (!havePrivate) c.privateBytes = rssAnon;

    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
        c.pageFaults = static_cast<std::uint64_t>(usage.ru_minflt + usage.ru_majflt);
        c.userTime = std::chrono::seconds(usage.ru_utime.tv_sec) + std::chrono::microseconds(usage.ru_utime.tv_usec);
        c.kernelTime = std::chrono::seconds(usage.ru_stime.tv_sec) + std::chrono::microseconds(usage.ru_stime.tv_usec);
    }
    std::error_code ec;
    std::uint64_t fds = 0;
    // The error_code forms end the count at a failure instead of throwing.
    for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++fds;
    c.handleCount = fds > 0 ? fds - 1 : 0;  // less the descriptor of the listing itself
    return c;
}

ChildResult RunProgramAndWait(std::string_view program, const std::vector<std::string>& arguments,
                              std::chrono::milliseconds timeout) {
    // The empty folder drops the working-folder step of the look-up and leaves the child in our
    // current folder.
    return RunChild(ResolveProgram(program, {}).string(), arguments, {}, timeout);
}

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingFolder, std::chrono::milliseconds timeout) {
    ChildResult result;
    std::vector<std::string> texts;
    texts.push_back(program);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The child changes folder before exec, so a relative `program` is looked up from
    // `workingFolder`.
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Group 0 makes the child lead a group numbered like its pid, which the kill(-pid) below
    // relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGHUP);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The group, signal defaults and mask set above take effect only through these flags.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        result.error = std::strerror(spawned);
        return result;
    }
    result.started = true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        // Tested before the deadline, so a child that has already ended is not reported as timed
        // out.
        if (ended == pid) break;
        if (ended < 0 && errno != EINTR) {
            result.error = std::strerror(errno);
            return result;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            // The negative pid reaches the whole group, including descendants that stayed in it.
            // The child is not yet collected, so its number cannot have been reused.
            kill(-pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child ended by a signal keeps exitCode -1, with `started` true and `error` empty.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace platform
