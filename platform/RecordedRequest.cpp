/*
 * Appends a request as one time-stamped, tab-separated line to a log in the installation's
 * Registry folder and, if asked, hands the same word and arguments to a command named by an
 * environment variable. The record comes first: when it cannot be written, the command is not run.
 * The command is started without a shell and waited for without a time limit, and its exit status
 * goes into the outcome.
 */
#include "platform/RecordedRequest.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/PathMap.h"

extern char** environ;

namespace platform {

namespace {

// Keeps a request on one line whatever its arguments hold.
std::string OneLine(std::string_view text) {
    std::string out(text);
    // Tabs are replaced as well, since they separate the fields: "a<tab>b" becomes "a?b". The
    // unsigned cast keeps UTF-8 bytes from 0x80 up, which could otherwise compare as negative.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return out;
}

std::string LocalTimeText() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms));
    return text;
}

bool AppendLine(std::string_view log, const std::string& line) {
    std::error_code ec;
    const std::filesystem::path folder = InstallRoot() / "Registry";
    // The error is not looked at here; a folder that could not be made shows as a failed open.
    std::filesystem::create_directories(folder, ec);
    const int fd = open((folder / std::string(log)).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // One write per line, so that lines of several processes never interleave.
    const bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    return ok;
}

// `command` must be a path, because posix_spawn does not search PATH. Gives nullopt when the
// command cannot be started, cannot be waited for or is ended by a signal.
std::optional<int> RunCommand(const char* command, const std::vector<std::string>& words) {
    std::vector<std::string> args{command};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    // Blocked and ignored signals would otherwise pass from this process to the command.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, command, nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::nullopt;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

}  // namespace

RequestOutcome RecordRequest(std::string_view log, const char* commandVariable, std::string_view word,
                             const std::vector<std::string>& arguments, bool run) {
    RequestOutcome outcome;
    std::string line = LocalTimeText() + "\t" + std::string(word);
    for (const auto& a : arguments) line += "\t" + OneLine(a);
    line += "\n";
    outcome.recorded = AppendLine(log, line);
    if (!outcome.recorded || !run) return outcome;
    const char* command = std::getenv(commandVariable);
    // An empty variable counts as unset, leaving commandSet false.
    if (!command || !*command) return outcome;
    outcome.commandSet = true;
    // The command receives the arguments unchanged, not the cleaned text of the log line.
    std::vector<std::string> words{std::string(word)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    outcome.exitStatus = RunCommand(command, words);
    return outcome;
}

}  // namespace platform
