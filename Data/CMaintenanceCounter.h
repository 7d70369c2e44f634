#pragma once
// The maintenance counters: 2000 persistent signed 64-bit counters of the
// machine's activity, saved on request into the context "MaintenaceCounter",
// and the roll-forward of the running duration counters.
#include <array>
#include <cstdint>
#include <memory>

#include "Data/IMaintenanceCounter.h"
#include "KivCore/IComponent.h"
#include "kivtools/CContextFile.h"
#include "platform/RecursiveLock.h"

class CTrace;

class CMaintenanceCounter : public IComponent, public IMaintenanceCounter {
public:
    static constexpr int kCounterCount = 2000;

    explicit CMaintenanceCounter(std::uint32_t componentId);
    ~CMaintenanceCounter() override;
    CMaintenanceCounter(const CMaintenanceCounter&) = delete;
    CMaintenanceCounter& operator=(const CMaintenanceCounter&) = delete;

    // Opens the context (recreated from the defaults when it cannot be
    // loaded) and clears the start times; the last open result.
    int Start() override;
    // Saves the context; 0.
    int Stop() override;
    int OnEvent(const CKIVEvent& event) override;
    int ReloadConfig() override;

    int SetValue(int index, std::int32_t value, bool save) override;
    int SetValue64(int index, std::int64_t value, bool save) override;
    int GetValue(int index, std::int32_t& value) const override;
    int GetValue64(int index, std::int64_t& value) const override;
    int Add(int index, std::int32_t delta, bool save) override;
    int Add64(int index, std::int64_t delta, bool save) override;
    void UpdateDurationCounters() override;

    std::uint32_t GetComponentId() const { return m_componentId; }

private:
    void SetDefaults();
    int AddChecked(int index, std::int64_t delta, bool save);
    int Store(int index, std::int64_t value, bool save, const char* errorText);
    int Save(const char* errorText);

    const std::uint32_t m_componentId;
    std::unique_ptr<CTrace> m_trace;
    mutable platform::RecursiveLock m_lock{platform::locks::kMaintenanceCounter};
    std::array<std::int64_t, kCounterCount> m_counters{};
    CContextFile m_context;
};
