/*
 * Turns the paths an FTP client sends into real paths under one home folder. Normalise works on
 * text alone and yields an absolute client path, which Resolve joins to the home and checks on the
 * disk with links followed. Inside makes the final comparison.
 */
#include "Appli/src/ftp/FtpPaths.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

CFtpRoot::CFtpRoot(const fs::path& home) {
    std::error_code error;
    m_home = fs::canonical(home, error);
    if (error) m_home = fs::absolute(home).lexically_normal();
}

std::optional<std::string> CFtpRoot::Normalise(std::string_view current, std::string_view argument) {
    const auto control = [](unsigned char c) { return c < 0x20 || c == 0x7F; };
    if (std::any_of(argument.begin(), argument.end(), control)) return std::nullopt;
    std::string joined = !argument.empty() && argument.front() == '/'
                             ? std::string(argument)
                             : std::string(current) + "/" + std::string(argument);
    std::replace(joined.begin(), joined.end(), '\\', '/');
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Each ".." drops the last kept part: "../c" read from "/a/b" gives "/a/c". Empty and "."
    // parts vanish.
    while (start <= joined.size()) {
        const std::size_t end = std::min(joined.find('/', start), joined.size());
        const std::string part = joined.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? std::string("/") : out;
}

// Compares whole components, not characters: with the home "/srv/ppu", "/srv/ppu2" is refused,
// while the home itself passes.
bool CFtpRoot::Inside(const fs::path& real) const {
    const auto [home, rest] = std::mismatch(m_home.begin(), m_home.end(), real.begin(), real.end());
    (void)rest;
    return home == m_home.end();
}

std::optional<fs::path> CFtpRoot::Resolve(const std::string& clientPath) const {
    const fs::path wanted = clientPath == "/" ? m_home : m_home / fs::path(clientPath.substr(1));
    std::error_code error;
    // symlink_status looks at the link itself, so a link without a target still counts as
    // existing; canonical then fails and none is returned.
    const fs::file_status status = fs::symlink_status(wanted, error);
    if (fs::exists(status)) {
        const fs::path real = fs::canonical(wanted, error);
        if (error || !Inside(real)) return std::nullopt;
        return real;
    }
    const fs::path parent = fs::canonical(wanted.parent_path(), error);
    if (error || !Inside(parent) || !fs::is_directory(parent, error)) return std::nullopt;
    return parent / wanted.filename();
}
