#pragma once
// The folders of the exchange with a removable disk: the parameter import
// from the disk into the version folder, where only the version manager's
// signature checks take a file into use, and the export of the transaction
// upload files to the disk.
#include <string>
#include <vector>

// The disk's folder is drive + "\" + kImportFolder or drive + "\" + kExportFolder.
inline constexpr const char* kImportFolder = "ZUBParam";
inline constexpr const char* kImportDestination = "..\\Data\\Version";
inline constexpr const char* kExportSource = "..\\Exchange\\Upload";
inline constexpr const char* kExportFolder = "UD";

struct FolderCopyOutcome {
    int result = 0;                    // 0 every file copied, 5 otherwise
    bool listed = true;                // false: a folder could not be made or listed
    std::vector<std::string> failed;   // the names whose copy failed
    std::vector<std::string> skipped;  // links and other entries that are not regular files
};

// Copies the regular files of `source` (links never followed, sub-folders not copied) into
// `destination`, each replacing what was there only once it is whole. Both folders (Windows
// paths) are made when missing.
FolderCopyOutcome CopyFolderFiles(const std::string& source, const std::string& destination);
