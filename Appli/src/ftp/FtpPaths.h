#pragma once
// The folder an FTP account may reach: client paths are read against the
// session's current folder, "/" being the account's home, and resolve to real
// paths only inside it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class CFtpRoot {
public:
    // `home` must exist; it is made canonical here.
    explicit CFtpRoot(const std::filesystem::path& home);

    // The absolute client path of `argument` read from `current` ("/a/b");
    // none when it holds a control character or its ".." climbs above "/".
    static std::optional<std::string> Normalise(std::string_view current, std::string_view argument);

    // The real path of a normalised client path. An existing entry must resolve
    // (links followed) inside the home; a missing one needs an existing parent
    // inside it. None otherwise.
    std::optional<std::filesystem::path> Resolve(const std::string& clientPath) const;

    const std::filesystem::path& Home() const { return m_home; }

private:
    bool Inside(const std::filesystem::path& real) const;

    std::filesystem::path m_home;
};
