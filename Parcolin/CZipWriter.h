#pragma once
// A ZIP archive written with minizip, entries deflated. Creating truncates an
// existing file of that name. Close() succeeds only when the whole archive is
// on disk: central directory written, file closed and flushed with fsync.
#include <filesystem>
#include <string_view>

class CZipWriter {
public:
    explicit CZipWriter(std::filesystem::path archive);
    ~CZipWriter();
    CZipWriter(const CZipWriter&) = delete;
    CZipWriter& operator=(const CZipWriter&) = delete;

    // False when the archive file could not be created.
    bool IsOpen() const { return m_zip != nullptr; }

    // Adds the regular file `source` under `entryName`; 0 on success.
    int AddFile(const std::filesystem::path& source, std::string_view entryName);

    // Finishes the archive; 0 when it is complete on disk. An archive that was
    // never created, or whose entry failed, does not close successfully.
    int Close();

private:
    std::filesystem::path m_archive;
    void* m_zip = nullptr;
    bool m_failed = false;
};
