#pragma once
// A component's persistent state image: its block of memory bound to a primary
// copy in the normal context folder and a backup copy in the backup folder,
// "<name>.dat" each, with a header of name, version, length and CRC-32 that is
// checked on load. Each copy is replaced whole (temporary file, fsync, rename),
// primary first, so an interrupted save leaves at least one valid copy.
// Results are the numbers of ContextFileErrors.h.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CContextFile {
public:
    // Process-wide folders (Windows paths), set once before any context opens:
    // each is created when missing; 0 when the folder exists afterwards, else 5.
    static int SetNormalPath(std::string_view folder);
    static int SetBackupPath(std::string_view folder);

    CContextFile();
    // Name and version are cut to 31 UTF-16 units. The buffer stays the caller's.
    CContextFile(std::string_view name, std::string_view version, void* data, std::uint32_t length);
    // Copies name, version, buffer and length; the copy's files are closed.
    CContextFile(const CContextFile& other);
    CContextFile& operator=(const CContextFile& other);
    ~CContextFile();

    // Loads the block from the better valid copy and rewrites both; with force,
    // writes both copies from the block as it is.
    int Open(bool force);
    // Writes header and block into every open copy: 0, 5 when a write failed,
    // 1 when no copy is open. Reports the backup result to the call-back.
    int Save();

    std::uint32_t GetCrc() const { return m_crc; }
    bool IsPrimaryOpen() const { return m_primary.open; }
    bool IsBackupOpen() const { return m_backup.open; }

private:
    struct Copy {
        std::string path;  // the mapped path
        bool open = false;
    };
    struct Loaded {
        std::uint32_t crc = 0;
        std::vector<unsigned char> block;
    };
    using WideField = std::array<char16_t, 32>;

    int CheckFile(const std::string& path) const;
    bool OpenFile(Copy& copy, const std::string& path, bool exists, bool valid, bool& loaded, int& readError);
    int ReadFile(const std::string& path);
    // Validates one copy; keeps its CRC and block in `loaded` when given. Raises on failure.
    void Validate(const std::string& path, Loaded* loaded) const;
    std::string Serialise() const;
    // The bytes to write for the block as it is now: the last written bytes with
    // their changed runs replaced and the CRC updated from those runs alone.
    const std::string& Refreshed();
    std::string CopyPath(const std::string& folder) const;
    static std::uint32_t ComputeCrc(const void* bytes, std::size_t length);

    WideField m_name{};
    WideField m_version{};
    Copy m_primary;
    Copy m_backup;
    void* m_data = nullptr;
    std::uint32_t m_length = 0;
    std::uint32_t m_crc = 0;
    std::string m_written;  // header and block as last written; empty before the first save
};
