#pragma once
// The operating-mode switch of the mode manager: finds the desired mode from
// its causes, announces it to the neighbours and makes it current when the
// component that must finish its work answers. Runs on the main thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "Appli/EShutdownType.h"
#include "Appli/IModeNeighbours.h"
#include "Appli/ModeEventTypes.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/Modes.h"

class CTrace;
class IAlarmManager;

enum EDesiredModeCause : std::int32_t {
    NOTHING_TO_KO = 0,
    SYNTH_OOO_FORCED = 1,
    SYNTH_OOO = 2,
    SYNTH_OOS = 3,
    OOS_STANDALONE = 4,
    OOS_STANDALONE_MAX_DELAY = 5,
    OOS_STANDALONE_MAX_TRANSACTION = 6,
    OOS_STANDALONE_MAX_PAYMENT = 7,
    OOS_TELEC = 8,
    OOS_SHUTDOWN = 9,
};
const char* DesiredModeCauseName(std::int32_t cause);

// The mode manager's members that the switch reads and writes.
struct ModeState {
    std::atomic<EMode>& current;
    EMode& desired;
    std::atomic<EShutdownType>& shutdownType;
    std::atomic<std::int32_t>& agentSession;
};

// The causes the finders read.
struct ModeCauses {
    bool syntheticForcedShutdown = false;
    bool syntheticShutdown = false;
    bool syntheticOutOfOrder = false;
    bool syntheticOutOfService = false;
    bool softwareError = false;
    bool needParamReboot = false;
    bool standalone = false;
    std::int64_t standaloneStart = 0;  // seconds since 1970
};

struct ModeSwitchHooks {
    IAlarmManager* alarms = nullptr;
    std::function<void()> lockAlarms;
    std::function<void()> unlockAlarms;
    std::function<void(int occasion)> updateCounters;
    std::function<void()> calcModsta;
    std::function<void(EMode)> broadcast;
    std::function<std::int64_t()> now;  // seconds since 1970; the system clock when empty
    std::function<bool()> testMode;
};

class CModeSwitch {
public:
    CModeSwitch(CTrace* trace, ModeState state, ModeSwitchHooks hooks);

    ModeNeighbours& Neighbours() { return m_neighbours; }
    ModeCauses& Causes() { return m_causes; }
    ModeSwitchHooks& Hooks() { return m_hooks; }
    std::int32_t Cause() const { return m_cause; }

    // The step after each handled event once the start is complete; the transition handler's result, else 0.
    int ProcessEvent(const CKIVEvent& event, bool applicationAskedReboot);
    static bool IsEventIgnored(int source, int type, bool applicationAskedReboot);
    void UpdateDesiredMode();
    EMode FindDesiredMode();
    void SetDesiredMode(EMode mode);
    void SetCurrentMode();
    // Desired then current, for the forced modes.
    void ApplyMode(EMode mode);
    // Keeps the synthetic-alarm flags of an alarm event.
    void ProcessAlarms(const CKIVEvent& event);
    bool IsAgentSessionOpen() const { return agentsession::IsOpen(m_state.agentSession.load()); }

    static std::u16string GetModeName(int mode);

private:
    bool FindSyntheticDesiredMode(EMode& mode);
    bool FindStandaloneDesiredMode(EMode& mode);
    int ProcessVersionChecked(const CKIVEvent& event);
    int ProcessApplicationSesBeg(const CKIVEvent& event);
    int ProcessApplicationSesEnd(const CKIVEvent& event);
    void PostInService();
    void PostOutOfService();
    void PostOutOfOrder();
    bool CheckPendingVersionsAndLogIn(const char* failureText);
    bool AlarmActive(std::int16_t component, std::int16_t alarm);
    void StopIndicators(std::initializer_list<int> indicators);
    std::int64_t Now() const;
    void Log(int level, int value, const char* text);

    CTrace* m_trace;
    ModeState m_state;
    ModeSwitchHooks m_hooks;
    ModeNeighbours m_neighbours;
    ModeCauses m_causes;
    std::int32_t m_cause = NOTHING_TO_KO;
};
