#pragma once
// The trace folder of a test installation, laid out with a case of its own
// ("D/kiv/Log") so that the tool must find it case-insensitively.
#include <filesystem>
#include <string>

class TraceFolder {
public:
    explicit TraceFolder(const std::filesystem::path& root);

    const std::filesystem::path& Path() const { return m_folder; }
    std::filesystem::path operator/(const std::string& name) const { return m_folder / name; }

    void Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;

    // The tool's own trace file as UTF-8 text.
    std::string ParcolinTrace() const;

    // Bytes like a trace file's: a UTF-16LE byte-order mark, then varied data.
    static std::string TraceBytes(std::size_t size, unsigned seed);

private:
    std::filesystem::path m_folder;
};

// How often `needle` occurs in `text`.
std::size_t CountOf(const std::string& text, const std::string& needle);
