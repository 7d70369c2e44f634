#pragma once
// What the device tests and the menu answers keep
// between an entry and the events that follow it.
#include <array>
#include <cstdint>
#include <map>
#include <string>

struct MaintenanceLight {
    std::int32_t id = 0;
    std::int32_t state = 0;
};

struct MaintenanceTestState {
    bool deviceTestRunning = false;
    bool cardDetected = false;
    bool tokenEjected = false;
    bool keepCardPending = false;
    // A failure reported by the running operation (the central system not connected, ...).
    bool operationFailed = false;
    bool tfcTestEnded = false;
    // The five lights of the light test and a copy of their states.
    std::array<MaintenanceLight, 5> lights{};
    std::array<std::int32_t, 5> lightStates{};
    // The element-state words last read for the peripheral-test rows 0, 1 and 2.
    std::array<std::int32_t, 3> keptElementWords{1, 1, 1};
    std::int32_t peripheralTestPages = 0;
    std::int32_t peripheralTestPage = 0;
    // Whether the first time-out of an offline parameter load was shown.
    bool loadTimeoutShown = false;
    // The load-result lines of the operation-data download.
    std::map<std::string, int> loadResultLines;
};
