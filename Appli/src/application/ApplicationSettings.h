#pragma once
// The application's settings: "Application.ini" (COMP_APPLICATION,
// COMP_TIMEOUT, AUTO_REBOOT), the token dispenser's empty threshold and the
// front reader's device id.
#include <cstdint>
#include <string>

class IAutomatonTrace;

struct ApplicationSettings {
    bool useWhiteListEntries = true;
    int maxCoinInsertionPerTx = 15;
    int maxBanknoteInsertionPerTx = 15;
    int traceLevel = 5;
    int sleepingModeTimeoutMs = 60000;
    bool enableSleepingMode = false;
    bool useCardData = true;
    int spsLogonFailedValue = 9;
    bool degradedIdentificationAuthorized = false;
    int degradedIdentificationTimeout = 60;
    int degradedIdentificationRetries = 3;
    int tokenHopperTimerMs = 2000;
    int tokenMaxRetry = 5;
    int upsTimeoutMs = 1800000;
    int upsDeadTimeoutMs = 60000;
    bool addValue = true;
    bool prePrepareToken = false;
    int lineNumber = 0;
    int warningMsgTimeoutMs = 10000;
    int errorMsgTimeoutMs = 5000;
    int afterReceiptTimeoutMs = 1000;
    int isAutoReboot = 0;
    int autoRebootHour = 4;
    int autoRebootMinute = 30;
    int tokenEmptyThreshold = 0;  // both token-stack thresholds
    std::uint32_t deviceId = 7777;
    // The text that opens the agent log-in from the screen keyboard; empty: off.
    std::string maintenanceAccessCode;
};

// Reads the settings over `settings`: a value a key's rule refuses keeps the one given.
void LoadApplicationSettings(ApplicationSettings& settings, IAutomatonTrace& trace);

// The typed text equals the access code (compared in constant time); never true for an empty code.
bool IsMaintenanceAccessCode(const std::string& code, const std::string& typed);
