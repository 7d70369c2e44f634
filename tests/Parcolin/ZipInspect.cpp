/*
 * Runs python3 and unzip through the shell and turns their output and exit status into values a
 * test can compare. Archive paths and entry names go through Quote before they join a command
 * line, and Capture starts the process and collects its output. A command that fails gives an
 * unreadable listing, false or a marker text.
 */
#include "tests/Parcolin/ZipInspect.h"

#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>

namespace zipinspect {

namespace {

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        // Nothing can be escaped inside single quotes, so the text closes them, adds an escaped
        // quote and reopens them: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Runs a shell command; its standard output, and whether it exited with 0.
std::string Capture(const std::string& command, bool& succeeded) {
    std::string output;
    succeeded = false;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[65536];
    // Appending by length keeps zero bytes, which unzipped entries may contain.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
    const int status = ::pclose(pipe);
    // Death by a signal counts as failure, as does the shell's 127 for a tool it cannot find.
    succeeded = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return output;
}

constexpr const char* kListScript =
    "import sys, zipfile\n"
    "z = zipfile.ZipFile(sys.argv[1])\n"
    "print('OK' if z.testzip() is None else 'BAD')\n"
    "for i in z.infolist(): print(str(i.compress_type) + '|' + i.filename)\n";

// The system interpreter when there is one (version-manager shims start slowly).
std::string Python() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

}  // namespace

Listing PythonList(const std::filesystem::path& archive) {
    Listing listing;
    bool ran = false;
    const std::string out =
        Capture(Python() + " -c " + Quote(kListScript) + " " + Quote(archive.string()) + " 2>/dev/null", ran);
    if (!ran) return listing;
    std::size_t start = 0;
    bool first = true;
    while (start < out.size()) {
        auto end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        if (first) {
            listing.readable = line == "OK";
            first = false;
            continue;
        }
        const auto bar = line.find('|');
        if (bar == std::string::npos) continue;
        // The split is at the first bar, so "8|a|b.txt" gives method 8 and the name "a|b.txt".
        listing.entries.push_back({line.substr(bar + 1), std::stoi(line.substr(0, bar))});
    }
    return listing;
}

bool UnzipTests(const std::filesystem::path& archive) {
    bool ok = false;
    Capture("unzip -tq " + Quote(archive.string()) + " >/dev/null 2>&1", ok);
    return ok;
}

std::string UnzipEntry(const std::filesystem::path& archive, const std::string& entry) {
    bool ok = false;
    std::string bytes = Capture("unzip -p " + Quote(archive.string()) + " " + Quote(entry) + " 2>/dev/null", ok);
    // The marker tells a failed extraction from an empty entry.
    return ok ? bytes : std::string("<unzip failed>");
}

}  // namespace zipinspect
