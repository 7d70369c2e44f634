#pragma once
// The service of the top panel graphic display: has the display's library
// load six scenarios named in the settings and plays the one that matches
// each operating mode the mode manager announces. The plays asked by mode
// changes run on a thread of the service's own (CScenarioRequests), so the
// dispatcher never waits on the display.
//
// Command results: 0 done, 3 the driver refused, 7 no display, not started or
// a scenario that cannot be played.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "Services/framework/CServiceBase.h"
#include "Services/toppanel/CScenarioRequests.h"

class CKIVEvent;
class ICmdDisplay;

class CTopPanelGraphic : public CServiceBase {
public:
    static constexpr std::string_view kComponentName = "TopPanelGraphic";
    static constexpr std::string_view kSection = "COMP_TPG";
    static constexpr int kScenarioCount = 6;

    // Scenario identifiers.
    enum EScenario : std::int32_t {
        SCENARIO_DEFAULT = 1,
        SCENARIO_WELCOME = 2,
        SCENARIO_IN_SERVICE = 3,
        SCENARIO_OUT_OF_SERVICE = 4,
        SCENARIO_OUT_OF_ORDER = 5,
        SCENARIO_PEMBRY = 6,
    };

    explicit CTopPanelGraphic(EComponentId id = TPG_COMP, SServiceLinks links = SServiceLinks::Process());
    ~CTopPanelGraphic() override;

    // IComponent. OnEvent hands the scenario of each new operating mode to the service's thread.
    int Start() override;
    int Stop() override;
    int OnEvent(const CKIVEvent& event) override;
    int ReloadConfig() override;

    // Loads the six scenarios in identifier order; the outcome is in the references.
    void LoadScenarios();
    int PlayScenario(std::int32_t scenario);
    int StopScenario();
    int SetBrightness(std::uint8_t level);

    // The reference under which the display knows a loaded scenario; 0: cannot be played.
    std::int32_t GetScenarioReference(std::int32_t scenario) const;

    // INTA operations (the alarms by the service's table)
    int IntaOnAutoEvent(const std::string& package, const std::string& component, const std::string& key,
                        std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                        std::uint32_t eventType, const void* data, std::uint32_t dataLength) override;
    int IntaOnReturnEvent(const std::string& package, const std::string& component, const std::string& key,
                          std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                          std::uint32_t eventType, const void* data, std::uint32_t dataLength) override;
    int IntaIncCounter(const std::string& package, const std::string& component, const std::string& key) override;
    int IntaResetCounter(const std::string& package, const std::string& component, const std::string& key) override;

private:
    void LoadConfig();
    // The display when a command may be sent, else null (traced with `operation`).
    ICmdDisplay* UsableDisplay(const char* operation);
    int Interpret(std::uint32_t driverResult, const char* text);
    // Waits for the completion of the load under way; true with its outcome.
    bool WaitLoadCompletion(bool& succeeded);
    void TraceUnknownEvent(const char* kind, std::uint32_t xfsCommand, std::uint32_t eventType,
                           std::uint32_t dataLength);
    int FindCounter(const std::string& package, const std::string& component, const std::string& key);

    std::atomic<ICmdDisplay*> m_pDisplay{nullptr};
    std::string m_dllPath;
    bool m_simulation = false;
    mutable std::mutex m_lock;  // the tables, the load wait and the load time-out
    std::map<std::int32_t, std::string> m_scenarioPaths;
    std::map<std::int32_t, std::int32_t> m_scenarioReferences;
    // The scenario whose load completion is awaited (0: none) and what it reported.
    std::int32_t m_awaitedLoad = 0;
    bool m_loadReported = false;
    bool m_loadSucceeded = false;
    std::condition_variable m_loadCompleted;
    std::atomic<std::int32_t> m_lastRequestedScenario{-1};
    std::chrono::milliseconds m_loadTimeout{5000};
    // Last: its thread plays on the members above.
    CScenarioRequests m_requests;
};
