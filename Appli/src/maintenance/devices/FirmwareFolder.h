#pragma once
// A firmware folder of the settings, as the agent's firmware screens use it:
// what it offers for a download and the path a chosen file reaches the
// device under. Only regular files (no link, whatever it points to) whose
// names hold no separator and no ".." are offered, in name order, and a path
// is handed on only while the file it names still is such a file whose real
// path lies inside the folder's real path.
#include <optional>
#include <string>
#include <vector>

struct FirmwareListing {
    bool folderSet = false;  // false: the setting is empty, nothing is listed
    std::vector<std::string> files;
};

// Creates the folder (a Windows path of the settings) when it is missing, then lists it.
FirmwareListing ListFirmwareFolder(const std::string& folder);

// folder + separator + name, or nothing when the file may not go to a device.
std::optional<std::string> CheckedFirmwarePath(const std::string& folder, const std::string& name, char separator);
