#pragma once
// The user-interface bridge as the maintenance automaton reaches it: the
// screens of the agent's intervention, the line lists and menu map they are
// built from, and the screen events the automaton hands itself.
#include <cstdint>
#include <string>
#include <utility>

class IMaintenanceMmi {
public:
    virtual ~IMaintenanceMmi() = default;

    // An automatic event of the bridge with that user type, with one data entry when length is not 0;
    // it comes back to the automaton later, through the dispatcher.
    virtual bool PostMMIEvent(std::uint16_t userType, std::uint16_t tag, const void* data, std::uint16_t length) = 0;

    // The functions behind the positions of the next menu: position -> function id; -1 when none.
    virtual void ClearMenuFunctions() = 0;
    virtual void AddMenuFunction(std::pair<std::int32_t, std::int32_t> entry) = 0;
    virtual std::int32_t GetMenuFunction(std::int32_t position) const = 0;

    // Peripheral states, alarm histories and the end of an intervention.
    virtual void ClearPeripheralStateLines() = 0;
    virtual void AddPeripheralStateLine(std::string line) = 0;
    virtual int DisplayPeripheralStates() = 0;
    virtual void ClearAlarmHistoryLines() = 0;
    virtual void AddAlarmHistoryLine(std::string line) = 0;
    virtual int DisplayAlarmHistory() = 0;
    virtual int DisplayEndOfIntervention(std::uint8_t flag) = 0;
};
