#pragma once
// Alarm managers for tests that answer every call with nothing; a fake derives
// from one and overrides only what its test observes.
#include <cstdint>
#include <string>
#include <vector>

#include "KivCore/IComponent.h"
#include "Monitoring/IAlarmManager.h"
#include "Monitoring/SAlarmRecord.h"

namespace testsupport {

class NullAlarmManager : public IAlarmManager {
public:
    int GetAlarmState(std::int16_t, std::int16_t, SAlarmRecord&) override { return 0; }
    int ReadAlarmHistory(std::vector<SAlarmRecord>&) override { return 0; }
    int GetAlarmHistory(std::int16_t, std::vector<SAlarmRecord>&) override { return 0; }
    int SetWorkingMode(EWorkingMode) override { return 0; }
    int SignalAlarm(std::int16_t, std::int16_t, std::int16_t) override { return 0; }
    int GetPeripheralStates(PeripheralStates&) override { return 0; }
    int GetAlarmHistoryTexts(std::int16_t, std::int16_t, bool, std::string&, std::string&) override { return 5; }
    int FindUnitaryAlarm(std::int32_t, std::int16_t&, std::int16_t&) override { return 0; }
    int GetAlarmRuleValue(std::int16_t, std::int16_t, std::int32_t&) override { return 0; }
    void ResizeAlarmHistory(std::uint32_t) override {}
    bool IsAlarmRuleFlagSet(std::int16_t, std::int16_t) override { return false; }
};

// The same, as a component that a component directory can hand out.
class NullAlarmComponent : public IComponent, public NullAlarmManager {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }
};

}  // namespace testsupport
