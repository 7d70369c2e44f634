#pragma once
// A whole file mapped read/write into memory. While open, no other
// CMappedFile can open the same file (others may still read it).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CMappedFile {
public:
    CMappedFile() = default;
    ~CMappedFile();
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;

    // Opens `fileName` (a Windows path, mapped) and maps it. With a required
    // size, a missing file, or with `resize` a file of another size, is written
    // anew as that many zero bytes (`created` set); another size without
    // `resize` fails. A required size of 0 takes an existing file as it is.
    bool Open(std::string_view fileName, void*& view, std::size_t& size, bool& created, std::uint32_t requiredSize,
              bool resize);
    void Close();

    bool IsOpen() const { return m_view != nullptr; }
    // The name given to Open; empty while closed.
    const std::string& GetFileName() const { return m_fileName; }

private:
    bool OpenOrThrow(std::string_view fileName, void*& view, std::size_t& size, bool& created,
                     std::uint32_t requiredSize, bool resize);

    void* m_view = nullptr;
    std::size_t m_viewSize = 0;
    int m_file = -1;
    std::string m_fileName;
};
