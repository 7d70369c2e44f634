#pragma once
// The operating modes the agent sets: the change of the machine's mode (state
// 10, in service or out of it, by the mode manager's alarms), the selection
// mode (87), the pre-sales mode (89) with the tokens the containers can give,
// and its dispensing (90), which the application runs. Runs on the
// application's thread.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class IAgentTimer;
class IAutomatonTrace;
class ISystemControlHost;
struct MMIMaintGridMsg;

// What the modes show and send to the user-interface bridge.
class IModeScreens {
public:
    virtual ~IModeScreens() = default;
    // The maintenance command of a function with its values.
    virtual void SendModeCommand(std::int32_t command, int function, std::initializer_list<std::int32_t> values) = 0;
    // The mode change's question, with the mode offered (1 in service, 0 none).
    virtual void ShowChangeMode(int offered) = 0;
    // The pre-sales mode refused.
    virtual void ShowPreSalesRefused() = 0;
    virtual void ShowPreSalesGrid(const MMIMaintGridMsg& grid) = 0;
    // Hands the new operating state (1 in service, 0 out of it) back as the agent's answer.
    virtual void PostNewState(std::int32_t operatingState) = 0;
};

// The alarm manager as the modes use it.
class IModeAlarms {
public:
    virtual ~IModeAlarms() = default;
    // The alarm's value; none when it cannot be read.
    virtual std::optional<std::int32_t> Value(std::int16_t component, std::int16_t alarm) = 0;
    virtual void Signal(std::int16_t component, std::int16_t alarm, std::int16_t value) = 0;
};

// The application's modes, the token stock and the rest of the automaton.
class IModeMachine {
public:
    virtual ~IModeMachine() = default;
    virtual bool IsSelectionMode() = 0;
    virtual void SetSelectionMode(bool on) = 0;
    virtual void SetPreSalesMode(bool on) = 0;
    // The tokens container 1 or 2 can give.
    virtual std::int32_t TokensAvailable(int container) = 0;
    virtual std::vector<std::int32_t> SaleableTokens() = 0;
    // The mains power was cut while the agent was on the machine.
    virtual bool AgentPowerCut() = 0;
    // A token left prepared in the dispenser goes to its trash.
    virtual void EjectToken() = 0;
    // The application runs the pre-sales dispensing.
    virtual void QueuePreSalesDispense() = 0;
};

struct OperatingModePorts {
    IModeScreens* screens = nullptr;
    // Null without the alarm manager.
    IModeAlarms* alarms = nullptr;
    IModeMachine* machine = nullptr;
    ISystemControlHost* host = nullptr;
    IAgentTimer* timer = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class OperatingModes {
public:
    static constexpr int kChangeModeFunction = 70;
    static constexpr int kSelectionFunction = 198;

    enum class [[nodiscard]] Entry{kShown, kRefused};

    explicit OperatingModes(const OperatingModePorts& ports) : m_ports(ports) {}

    // The states whose screen events the modes answer.
    static std::span<const ScreenRoute<OperatingModes>> ScreenRoutes();

    // State 10: the mode offered unless the mode manager or the application keeps the machine out.
    void BeginChangeMode();
    MaintenanceStep OnChangeModeScreen(const MMIScreenEvent& screen);

    // State 87: the selection mode, or the power cut after a mains power cut.
    MaintenanceStep BeginSelection();
    void ShowSelection();
    // State 89: shown unless the token dispenser has an alarm.
    Entry BeginPreSales();
    void ShowPreSales();
    // State 90: the dispensing handed to the application.
    void BeginDispense();
    MaintenanceStep OnSelectionScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnPreSalesScreen(const MMIScreenEvent& screen);

    // One of the token dispenser's alarms is set.
    [[nodiscard]] bool TokenDispenserAlarmed();

private:
    bool AlarmActive(std::int16_t component, std::int16_t alarm);
    void ApplyNewState(std::int32_t operatingState);
    void RelaunchTimer(int function);
    void Line(int level, const std::string& text) const;

    const OperatingModePorts m_ports;
};
