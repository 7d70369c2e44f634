#pragma once
// The alarm manager as other components reach it. An alarm is the pair
// (component 0 to 49, alarm 0 to 299) with a signed 32-bit value, 0 cleared.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Monitoring/EWorkingMode.h"
#include "Monitoring/SAlarmRecord.h"

// Peripheral identifier -> (severity -> clear-function numbers).
using SeverityFunctions = std::map<int, std::set<int>>;
using PeripheralStates = std::map<int, SeverityFunctions>;

// Data entries of the ALARM_EVENT the alarm manager posts for a change of an alarm.
enum EAlarmMngrEvtTag : std::uint16_t {
    ALARMMNGR_EVT_TLVTAG_ALARM_SRCID = 0,  // 16-bit component
    ALARMMNGR_EVT_TLVTAG_ALARM_ID = 1,     // 16-bit alarm
    ALARMMNGR_EVT_TLVTAG_ALARM_STATE = 2,  // 32-bit state, 1 raised
    ALARMMNGR_EVT_TLVTAG_ALARM_DATE = 3,   // 32-bit time of the change
};

class IAlarmManager {
public:
    // What the operations answer; SetWorkingMode and SignalAlarm may also
    // answer the failure of the context save that followed the change.
    enum EResult : int {
        kOk = 0,
        kBadAlarm = 2,  // a pair or peripheral out of range
        kNotFound = 5,
        kOutOfRange = 81,
    };

    virtual ~IAlarmManager() = default;
    // 0, or 2 for a pair out of range.
    [[nodiscard]] virtual int GetAlarmState(std::int16_t component, std::int16_t alarm, SAlarmRecord& record) = 0;
    // Every record of the alarm history, newest first.
    virtual int ReadAlarmHistory(std::vector<SAlarmRecord>& records) = 0;
    // Active history alarms of one peripheral (0: all), oldest first; 22 or more leaves the list as it is.
    virtual int GetAlarmHistory(std::int16_t peripheralId, std::vector<SAlarmRecord>& records) = 0;
    [[nodiscard]] virtual int SetWorkingMode(EWorkingMode mode) = 0;
    // Raises (value not 0) or clears an alarm on the caller's thread: 0, 81 out of range, or the save error.
    [[nodiscard]] virtual int SignalAlarm(std::int16_t component, std::int16_t alarm, std::int16_t value) = 0;
    virtual int GetPeripheralStates(PeripheralStates& states) = 0;
    // 0 when the description was found, else 5.
    [[nodiscard]] virtual int GetAlarmHistoryTexts(std::int16_t component, std::int16_t alarm, bool english,
                                                   std::string& description, std::string& source) = 0;
    // The unitary alarm behind a synthetic alarm; 0.
    virtual int FindUnitaryAlarm(std::int32_t syntheticAlarm, std::int16_t& component, std::int16_t& alarm) = 0;
    // The rule's description text number; 0, or 5 for a pair out of range.
    [[nodiscard]] virtual int GetAlarmRuleValue(std::int16_t component, std::int16_t alarm, std::int32_t& value) = 0;
    // Counts of 1 to 9999 resize the history; others do nothing.
    virtual void ResizeAlarmHistory(std::uint32_t count) = 0;
    virtual bool IsAlarmRuleFlagSet(std::int16_t component, std::int16_t alarm) = 0;
    // Holds the manager's other callers off while a mode switch reads and sets several alarms (a
    // lockable of std::lock_guard). The defaults hold nothing.
    virtual void lock() {}
    virtual void unlock() {}
};
