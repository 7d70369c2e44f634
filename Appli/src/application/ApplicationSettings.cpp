/*
 * Reads the application's settings from several ini files into one struct and checks a typed
 * maintenance access code. Each key carries its own default; some numbers are then forced into a
 * range, and a refused sleeping timeout leaves the given value in place. The 16-character keyboard
 * limit ties loading and checking together: a longer code is dropped on loading, and the
 * comparison runs over exactly that length.
 */
#include "Appli/src/application/ApplicationSettings.h"

#include "Appli/src/application/AutoReboot.h"
#include "Appli/src/automaton/AutomatonTrace.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"

namespace {

constexpr const char* kApplication = "COMP_APPLICATION";
constexpr const char* kTimeout = "COMP_TIMEOUT";
// The longest keyboard text the user-interface bridge sends.
constexpr std::size_t kKeyboardTextMax = 16;

// The variable starts at the default and the read's result is not looked at, so a look-up that
// leaves the variable alone still gives the default.
int IntKey(const CIniFile& ini, const char* section, const char* key, int defaultValue) {
    int value = defaultValue;
    ini.GetIntKey(section, key, value, defaultValue);
    return value;
}

bool BoolKey(const CIniFile& ini, const char* section, const char* key, bool defaultValue) {
    bool value = defaultValue;
    ini.GetBoolKey(section, key, value, defaultValue);
    return value;
}

}  // namespace

void LoadApplicationSettings(ApplicationSettings& s, IAutomatonTrace& trace) {
    const CIniFile ini("Application");
    s.useWhiteListEntries = BoolKey(ini, kApplication, "UseWhiteListEntries", true);
    trace.Line(CTrace::kInfo, AutomatonText("From .ini -> White List %s",
                                            s.useWhiteListEntries ? "will be used" : "WON'T BE USED !!!! "));
    if (!s.useWhiteListEntries) trace.Line(CTrace::kWarning, "In LoadConfig() - White list won't be used !");

    s.maxCoinInsertionPerTx = IntKey(ini, kApplication, "MaxCoinInsertionPerTx", 1);
    if (s.maxCoinInsertionPerTx < 1) s.maxCoinInsertionPerTx = 15;
    s.maxBanknoteInsertionPerTx = IntKey(ini, kApplication, "MaxBanknoteInsertionPerTx", 15);
    // A count out of range becomes 15, not the nearest bound: 0 and 20 both give 15.
    if (s.maxBanknoteInsertionPerTx < 1 || s.maxBanknoteInsertionPerTx > 15) s.maxBanknoteInsertionPerTx = 15;
    s.traceLevel = IntKey(ini, kApplication, "TraceLevel", 5);

    const int sleeping = IntKey(ini, kApplication, "SleepingModeTimeout", 60000);
    // A timeout of 3000 ms or less is refused and the value already in the struct stays: with
    // 60000 held, 2500 leaves 60000, while 5000 replaces it.
    if (sleeping > 3000) s.sleepingModeTimeoutMs = sleeping;
    s.enableSleepingMode = BoolKey(ini, kApplication, "EnableSleepingMode", false);
    s.useCardData = BoolKey(ini, kApplication, "UseCardData", true);
    s.spsLogonFailedValue = IntKey(ini, kApplication, "SPS Logon Failed Value", 9);
    s.degradedIdentificationAuthorized = BoolKey(ini, kApplication, "Degraded Identification Authorized", false);
    s.degradedIdentificationTimeout = IntKey(ini, kApplication, "Degraded Identification TimeOut", 60);
    s.degradedIdentificationRetries = IntKey(ini, kApplication, "Degraded Identification Retries", 3);
    s.tokenHopperTimerMs = IntKey(ini, kApplication, "TokenHopperTimer", 2000);
    s.tokenMaxRetry = IntKey(ini, kApplication, "Token Max Retry", 5);
    s.upsTimeoutMs = IntKey(ini, kApplication, "UPSTimotPeriod", 1800000);
    s.upsDeadTimeoutMs = IntKey(ini, kApplication, "UPSDeadTimotPeriod", 60000);
    s.addValue = BoolKey(ini, kApplication, "AddValue", true);
    s.prePrepareToken = BoolKey(ini, kApplication, "PrePrepareToken", false);
    s.lineNumber = IntKey(ini, kApplication, "LineNumber", 0);
    std::string code;
    ini.GetKey(kApplication, "MaintenanceAccessCode", code, {});
    // A code over 16 characters could not be typed in full. It is replaced by an empty one, which
    // turns the access off, because cutting it would make a shorter text match.
    s.maintenanceAccessCode = code.size() <= kKeyboardTextMax ? code : std::string();
    // The trace tells whether a code is set and leaves the code itself out.
    trace.Line(CTrace::kInfo, AutomatonText("From .ini -> Maintenance access code %s",
                                            s.maintenanceAccessCode.empty() ? "off" : "set"));

    s.warningMsgTimeoutMs = IntKey(ini, kTimeout, "warningMsgTimeout", 1000);
    s.errorMsgTimeoutMs = IntKey(ini, kTimeout, "errorMsgTimeout", 1000);
    s.afterReceiptTimeoutMs = IntKey(ini, kTimeout, "AfterReceiptTimeout", 1000);

    const AutoRebootSettings reboot = ReadAutoRebootSettings();
    s.isAutoReboot = reboot.on ? 1 : 0;
    s.autoRebootHour = reboot.hour;
    s.autoRebootMinute = reboot.minute;

    // The empty threshold and the device id belong to other components' ini files, each opened for
    // this one read.
    s.tokenEmptyThreshold = IntKey(CIniFile("TokenDispenser"), "MEDIA_DISPENSER", "EmptyThreshold", 0);
    if (s.tokenEmptyThreshold < 1) s.tokenEmptyThreshold = 0;
    const int deviceId = IntKey(CIniFile("FrontCscReader"), "COMP_CSCREADER", "MFRCSN", 7777);
    s.deviceId = static_cast<std::uint32_t>(deviceId);

    trace.Line(CTrace::kInfo, AutomatonText("From .ini -> EnableSleepingMode %d", s.enableSleepingMode ? 1 : 0));
    trace.Line(CTrace::kInfo, AutomatonText("From .ini -> UseCardData %d", s.useCardData ? 1 : 0));
    trace.Line(CTrace::kInfo, AutomatonText("From .ini -> SPS Logon Failed Value %d", s.spsLogonFailedValue));
    trace.Line(CTrace::kInfo, AutomatonText("From .ini -> Degraded Identification Authorized %d",
                                            s.degradedIdentificationAuthorized ? 1 : 0));
    trace.Line(CTrace::kInfo,
               AutomatonText("From .ini -> Degraded Identification TimeOut %d", s.degradedIdentificationTimeout));
    trace.Line(CTrace::kInfo,
               AutomatonText("From .ini -> Degraded Identification Retries %d", s.degradedIdentificationRetries));
}

bool IsMaintenanceAccessCode(const std::string& code, const std::string& typed) {
    if (code.empty() || typed.size() > kKeyboardTextMax) return false;
    // Every byte of the longest possible text is compared, whatever matches.
    unsigned difference = static_cast<unsigned>(code.size() ^ typed.size());
    // Positions past the end of a text count as zero, so the loop runs 16 times whatever the
    // lengths. For code "12" and typed "123" the sizes give 2 ^ 3 = 1 and the third byte adds
    // 0x33, so the result is not 0. The sizes must be part of it: a typed text with extra zero
    // bytes at its end would otherwise equal the code.
    for (std::size_t i = 0; i < kKeyboardTextMax; ++i) {
        const unsigned char a = i < code.size() ? static_cast<unsigned char>(code[i]) : 0;
        const unsigned char b = i < typed.size() ? static_cast<unsigned char>(typed[i]) : 0;
        difference |= static_cast<unsigned>(a ^ b);
    }
    return difference == 0;
}
