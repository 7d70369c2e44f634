#pragma once
// The bank-note module's status (states 68 and 85): the wait screen while the
// cash service asks the module, then its 10-character status with the error
// text of its code, or blanks when the module is disconnected, cannot be asked
// or gave none; the agent may show it again in another language. Runs on the
// application's thread.
#include <cstdint>
#include <span>
#include <string>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class CKIVEvent;
class IAutomatonTrace;
class ICashAcceptanceTest;

// What the status read shows with its error line.
struct BnaStatusValues {
    std::string status;  // the 10 characters read
    std::int32_t language = 0;
    std::int32_t digit = 0;  // the value of its fifth character
};

class IBnaStatusScreens {
public:
    virtual ~IBnaStatusScreens() = default;
    virtual void ShowWait() = 0;
    // Mode 0 read (with its values), 2 none (values null).
    virtual void ShowStatus(int mode, const std::string& errorLine, const BnaStatusValues* values) = 0;
    virtual void ShowTestMenu() = 0;
};

// The rest of the automaton.
class IBnaStatusHost {
public:
    virtual ~IBnaStatusHost() = default;
    // The state moves without an entry: the state alone, or the state and the next state.
    virtual void Enter(int state) = 0;
    virtual void Settle(int state) = 0;
    virtual void SetDeviceTestRunning(bool running) = 0;
    virtual void RelaunchAgentTimer(int function) = 0;
    virtual bool AlarmActive(std::int16_t component, std::int16_t alarm) = 0;
    // The machine's language (1 Chinese).
    virtual std::int32_t Language() = 0;
};

struct BnaStatusPorts {
    IBnaStatusScreens* screens = nullptr;
    // Null without the cash service: no status can be asked.
    ICashAcceptanceTest* cash = nullptr;
    IBnaStatusHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class BnaStatus {
public:
    static constexpr int kFunction = 47;
    static constexpr int kRead = 0;
    static constexpr int kNone = 2;

    explicit BnaStatus(const BnaStatusPorts& ports) : m_ports(ports) {}

    static std::span<const ScreenRoute<BnaStatus>> ScreenRoutes();
    // The entry: the wait screen, then the status asked of the module.
    void Begin();
    void ShowWait();
    // The result screen (state 85) of the status kept.
    void ShowResult(int mode, const std::string& status);
    // The cash service's answer (user type 33; others are ignored).
    void OnCashEvent(const CKIVEvent& event);
    MaintenanceStep OnScreen(const MMIScreenEvent& screen);

private:
    void Send(int mode, const std::string& status, bool chinese, std::int32_t language);
    void Trace(int level, const std::string& text) const;

    const BnaStatusPorts m_ports;
    std::string m_text;
    int m_result = kRead;
};
