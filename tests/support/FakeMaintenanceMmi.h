#pragma once
// A recording user-interface bridge as the maintenance automaton reaches it:
// the application's screens and the maintenance screens, line lists, menu
// map and posted screen events, kept for the test to read.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "mmi/IMaintenanceMmi.h"
#include "tests/support/ApplicationNeighbourFakes.h"

namespace testsupport {

class FakeMaintenanceMmi : public FakeApplicationMmi, public IMaintenanceMmi {
public:
    bool PostMMIEvent(std::uint16_t userType, std::uint16_t tag, const void* data, std::uint16_t length) override {
        CKIVEvent event(KIVMMI_COMP, AUTO_EVENT);
        event.SetUserType(static_cast<std::int16_t>(userType));
        if (length != 0 && event.AddData(tag, data, length) != 0) return false;
        posted.push_back(event);
        Record("PostMMIEvent " + std::to_string(userType));
        return true;
    }
    void ClearMenuFunctions() override { menu.clear(); }
    void AddMenuFunction(std::pair<std::int32_t, std::int32_t> entry) override { menu[entry.first] = entry.second; }
    std::int32_t GetMenuFunction(std::int32_t position) const override {
        const auto found = menu.find(position);
        return found == menu.end() ? -1 : found->second;
    }
    void ClearPeripheralStateLines() override { peripheralLines.clear(); }
    void AddPeripheralStateLine(std::string line) override { peripheralLines.push_back(std::move(line)); }
    int DisplayPeripheralStates() override {
        Record("DisplayPeripheralStates");
        return 0;
    }
    void ClearAlarmHistoryLines() override { alarmLines.clear(); }
    void AddAlarmHistoryLine(std::string line) override { alarmLines.push_back(std::move(line)); }
    int DisplayAlarmHistory() override {
        Record("DisplayAlarmHistory");
        return 0;
    }
    int DisplayEndOfIntervention(std::uint8_t flag) override {
        Record("DisplayEndOfIntervention " + std::to_string(flag));
        return 0;
    }

    // The events posted and not yet taken, oldest first.
    std::vector<CKIVEvent> posted;
    std::map<std::int32_t, std::int32_t> menu;
    std::vector<std::string> peripheralLines;
    std::vector<std::string> alarmLines;
};

}  // namespace testsupport
