#pragma once
// The agent's log-on: the password checked against the served agent's check
// value and answered with a sealed verdict, the PIN retries, and the degraded
// log-on while the central system cannot be reached (the identifier keyed,
// checked against the white list, its password asked, the failures counted
// per attempt and per identifier, an identifier that reached the limit
// refused for the degraded time-out whatever attempt it comes in, the
// buzzer). No PIN, typed text or check value reaches a trace. Runs on the
// application's thread.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <string>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"
#include "platform/Clock.h"

class AgentAuthorizationData;
class IAutomatonTrace;
class IAgentLogonValues;

// The values of the served agent's profile the automaton reads.
struct MaintenanceAgentProfile {
    std::int32_t agentId = 0;
    std::int32_t agentType = 0;  // the profile number whose rights apply
    std::uint32_t passwordCheck = 0;
    std::int32_t logonValue = 0;
    std::int32_t sessionValue = 0;
    std::int32_t textHeader = 0;
};

// What the log-on shows and posts back to the automaton.
class IAgentLogonScreens {
public:
    virtual ~IAgentLogonScreens() = default;
    virtual void ShowOutOfService() = 0;
    // The identification screen: 2 the PIN again, 4 the identifier again.
    virtual void ShowIdentification(int mode) = 0;
    // The identifier's entry in the customer language, out of service.
    virtual void ShowIdentifierEntry() = 0;
    // The legacy identification command; `retry` after a refusal.
    virtual void SendIdentificationCommand(bool retry) = 0;
    // E_PASSWORD_OK with the record, or E_PASSWORD_ERROR.
    virtual void PostVerdict(bool accepted, const MMIAnswerRecord& record) = 0;
};

// The buzzer's answer.
enum class LogonBuzzer { kAbsent, kSwitched, kFailed };

// The devices, the parameters and the central system.
class IAgentLogonDevices {
public:
    virtual ~IAgentLogonDevices() = default;
    // The central system's logon status.
    virtual void ReportLogon(std::int32_t value) = 0;
    virtual void CountRefusedLogon() = 0;
    [[nodiscard]] virtual LogonBuzzer SwitchBuzzer(bool on) = 0;
    // The add-value reader's and the cash service's polling while the password is typed.
    virtual void HoldPolling() = 0;
    // The parameters and their white list's answer for the agent (0 listed; the agent's type, level
    // and PIN filled in).
    [[nodiscard]] virtual bool HasWhiteList() = 0;
    [[nodiscard]] virtual int CheckWhiteList(AgentAuthorizationData& agent) = 0;
};

// The rest of the automaton.
class IAgentLogonHost {
public:
    virtual ~IAgentLogonHost() = default;
    // The state moves without an entry; settled, the next state is set with it.
    virtual void Enter(int state) = 0;
    virtual void Settle(int state) = 0;
    virtual MaintenanceAgentProfile Agent() = 0;
    // The served agent's type is the one the degraded profile gave.
    virtual void ServeAgentType(std::int32_t agentType) = 0;
    // The password screen with the rights.
    virtual void AskPassword() = 0;
    // The logon of an accepted password (degraded: form B).
    virtual MaintenanceStep LogOn(bool degraded) = 0;
    // The degraded attempt ends: the failure to the application, the base panel.
    virtual void EndDegradedIdentification() = 0;
    // The session's degraded identification is over.
    virtual void EndDegradedSession() = 0;
    // The agent's inactivity timer.
    virtual void ArmInactivity(std::uint32_t milliseconds) = 0;
    virtual void DisarmInactivity() = 0;
    // Runs `then` after `pause` while the automaton's events wait; its step at once when it ran at once.
    virtual MaintenanceStep AfterPause(std::chrono::milliseconds pause, std::function<MaintenanceStep()> then) = 0;
};

struct AgentLogonPorts {
    IAgentLogonScreens* screens = nullptr;
    IAgentLogonDevices* devices = nullptr;
    IAgentLogonHost* host = nullptr;
    // The application's values; null without it: no retries, no time-outs.
    IAgentLogonValues* application = nullptr;
    IAutomatonTrace* trace = nullptr;
    std::function<platform::TimePoint()> now = [] { return platform::Now(); };
};

class AgentLogon {
public:
    AgentLogon(const AgentLogonPorts& ports, std::chrono::milliseconds failedLogonPause)
        : m_ports(ports), m_failedLogonPause(failedLogonPause) {}

    // The entries: the identification (its counts start again), the degraded identifier and password.
    void BeginIdentification();
    void BeginDegradedIdentification();
    void BeginDegradedPassword();

    // The states whose screen events the log-on answers.
    static std::span<const ScreenRoute<AgentLogon>> ScreenRoutes();

    // The agent's answers on the identification (3), degraded identification (193) and degraded
    // password (194) screens.
    MaintenanceStep OnIdentificationScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnDegradedIdentificationScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnDegradedPasswordScreen(const MMIScreenEvent& screen);

    // The degraded identifier keyed: refused while locked out, else the white list's answer and the
    // password asked of a listed agent with a profile. The white list's result, 5 without the parameters
    // or while locked out.
    [[nodiscard]] int CheckDegradedIdentifier(std::int32_t agentId);
    // A refused identifier: the report, and the identifier asked again until the attempt's limit.
    void RefuseIdentifier();
    // The degraded agent logged on: its failures forgotten, the buzzer off.
    void DegradedLoggedOn();
    void SwitchBuzzer(bool on);
    void ReportLogon(std::int32_t value);
    std::int32_t DegradedAgentId() const { return m_degradedAgentId; }

private:
    struct IdentifierFailures {
        std::uint32_t count = 0;
        platform::TimePoint lockedUntil{};
    };

    // Posts E_PASSWORD_OK with the record and a fresh seal, or E_PASSWORD_ERROR.
    void PostVerdict(bool accepted, MMIAnswerRecord record = {});
    // True, once, for an E_PASSWORD_OK this log-on posted; a forged one is warned.
    bool TakeVerdict(const MMIScreenEvent& screen, int state);
    void CheckTypedPassword(const std::string& typed);
    bool IsLockedOut(std::int32_t agentId);
    void CountFailure(std::int32_t agentId);
    MaintenanceStep RefusedLogonAfterPause(std::int32_t failed, int next, bool buzzer);
    int PinRetries() const;
    int DegradedRetries() const;
    int DegradedTimeoutSeconds() const;
    std::int32_t LogonFailedValue() const;
    void Trace(int level, const std::string& text) const;

    const AgentLogonPorts m_ports;
    const std::chrono::milliseconds m_failedLogonPause;
    std::uint32_t m_pinRetries = 0;
    std::uint32_t m_degradedRetries = 0;
    std::int32_t m_degradedAgentId = 0;
    std::map<std::int32_t, IdentifierFailures> m_failures;
    // The one-shot seals of the verdicts posted and not taken back yet (keys typed faster than the
    // round trip each have theirs); the oldest go first past the bound.
    std::deque<std::uint64_t> m_verdictSeals;
};
