#pragma once
// What the operation-data and parameter loads keep between an entry and the
// events that follow it.
#include <map>
#include <string>

struct MaintenanceOperationLoad {
    // A failure reported by the running operation (the central system not connected, ...).
    bool operationFailed = false;
    // Whether the first time-out of an offline parameter load was shown.
    bool loadTimeoutShown = false;
    // The load-result lines of the operation-data download.
    std::map<std::string, int> loadResultLines;
};
