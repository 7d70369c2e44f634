#pragma once
// The start-up tidying steps of the trace archive: running the installation's
// delivery batch, purging a folder but for kept files and removing old
// archive files. Folders are Windows or Linux paths (platform::MapPath).
// Symbolic links are never followed: a link is removed, never its target.
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class CTrace;

class CSpawner {
public:
    static constexpr std::string_view kDeliveryBatch = "..\\ZipLib\\Zip_Delivery.bat";

    explicit CSpawner(CTrace& trace) : m_trace(trace) {}

    // Runs `programFolder` + "..\ZipLib\Zip_Delivery.bat" as a script of
    // /bin/sh (fixed argument list, no command string) with the program
    // folder as working folder, and waits for it. A missing batch file or its
    // failure is not reported.
    void RunDeliveryBatch(std::string_view programFolder) const;

    // Deletes the folder's content recursively except the files named in
    // `keptNames` (ignoring case, at any depth), then the folder itself.
    // True when the folder itself was removed.
    bool PurgeFolder(std::string_view folder, const std::vector<std::string>& keptNames) const;

    // Deletes the files of `archiveFolder` (not its sub-folders) created more
    // than `days` days before `now`. A limit of 0 days or less deletes nothing.
    void CleanLogFileArchive(std::string_view archiveFolder, int days, std::time_t now) const;
    void CleanLogFileArchive(std::string_view archiveFolder, int days) const;

    // Clears `files` and fills it with the folder's files matching `pattern`
    // ("*.*" when empty), each with its creation time in seconds since 1970.
    // Sub-folders are left out. An empty folder text leaves the map empty.
    static void ListFolderFiles(std::map<std::string, std::int64_t>& files, std::string_view folder,
                                std::string_view pattern = {});

private:
    bool PurgeEntry(int parentFd, const std::string& name, const std::string& path,
                    const std::vector<std::string>& keptNames) const;
    bool PurgeContent(int folderFd, const std::string& path, const std::vector<std::string>& keptNames) const;

    CTrace& m_trace;
};
