#pragma once
// A peripheral service for the framework's tests, on CServiceBase: Start and
// Stop in the order every service follows, alarms "ALARM_<n>", counters
// "CNT_<n>" and variables "VAR_<n>" kept under its own numbers, every driver
// event recorded, and AUTO_EVENT posted for each automatic event.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Services/framework/CServiceBase.h"

namespace testsupport {

// The path of the simulated driver library built beside the tests.
const char* SimPeripheralsPath();
// The path of the simctl program.
const char* SimctlPath();
// Runs simctl with `args` as a child process: its exit status, -1 when it could not run.
int RunSimctl(std::vector<std::string> args);

struct SDriverEvent {
    bool autoEvent = false;
    std::string package;
    std::string component;
    std::string key;
    std::uint32_t xfsCommand = 0;
    std::uint32_t typeCode = 0;
    std::uint32_t eventType = 0;
    std::vector<std::uint8_t> data;
};

class TestService : public CServiceBase {
public:
    TestService(EComponentId id, std::string_view name, ECmdType master, std::string dllPath);
    ~TestService() override;

    // Attach, start the master, wait for the lock report. The result, or the
    // failed step's result with START_EVENT posted at once.
    int Start() override;
    // Stop the master and detach; STOP_EVENT with the stop result.
    int Stop() override;
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }

    int IntaSetAlarm(const std::string& package, const std::string& component, const std::string& key) override;
    int IntaClearAlarm(const std::string& package, const std::string& component, const std::string& key) override;
    int IntaGetAlarmState(const std::string& package, const std::string& component, const std::string& key,
                          std::int32_t* state) override;
    int IntaOnAutoEvent(const std::string& package, const std::string& component, const std::string& key,
                        std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                        std::uint32_t eventType, const void* data, std::uint32_t dataLength) override;
    int IntaOnReturnEvent(const std::string& package, const std::string& component, const std::string& key,
                          std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                          std::uint32_t eventType, const void* data, std::uint32_t dataLength) override;
    int IntaIncCounter(const std::string& package, const std::string& component, const std::string& key) override;
    int IntaDecCounter(const std::string& package, const std::string& component, const std::string& key) override;
    int IntaResetCounter(const std::string& package, const std::string& component, const std::string& key) override;
    int IntaSetVariable(const std::string& package, const std::string& component, const std::string& key,
                        std::int32_t value) override;
    int IntaGetVariable(const std::string& package, const std::string& component, const std::string& key,
                        std::int32_t* value) override;

    using CServiceBase::SetServiceSection;

    std::vector<SDriverEvent> Events() const;
    // Waits (10 s at most) until `count` driver events came; true when they did.
    bool WaitForEvents(std::size_t count) const;

private:
    void Record(SDriverEvent event);

    const ECmdType m_masterType;
    const std::string m_dllPath;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::vector<SDriverEvent> m_events;
};

}  // namespace testsupport
