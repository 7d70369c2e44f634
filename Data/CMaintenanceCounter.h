#pragma once
// The maintenance counters: 2000 persistent signed 64-bit counters of the
// machine's activity, saved on request into the context "MaintenaceCounter",
// and the roll-forward of the running duration counters.
// Results: 0 done, 2 index out of range, 35 value outside 32 bits,
// 36 addition overflow, otherwise the context save's result.
#include <array>
#include <cstdint>
#include <memory>

#include "KivCore/IComponent.h"
#include "kivtools/CContextFile.h"
#include "platform/RecursiveLock.h"

class CTrace;

class CMaintenanceCounter : public IComponent {
public:
    static constexpr int kCounterCount = 2000;
    static constexpr int kOk = 0;
    static constexpr int kBadIndex = 2;
    static constexpr int kOutOf32Bits = 35;
    static constexpr int kOverflow = 36;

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

    int SetValue(int index, std::int32_t value, bool save);
    int SetValue64(int index, std::int64_t value, bool save);
    int GetValue(int index, std::int32_t& value) const;
    int GetValue64(int index, std::int64_t& value) const;
    int Add(int index, std::int32_t delta, bool save);
    int Add64(int index, std::int64_t delta, bool save);

    // Folds the whole minutes of each running duration into its minutes
    // counter, then copies counter 118 into 172.
    void UpdateDurationCounters();

    std::uint32_t GetComponentId() const { return m_componentId; }

private:
    void SetDefaults();
    int AddChecked(int index, std::int64_t delta, bool save);
    int Store(int index, std::int64_t value, bool save, const char* errorText);
    int Save(const char* errorText);

    const std::uint32_t m_componentId;
    std::unique_ptr<CTrace> m_trace;
    mutable platform::RecursiveLock m_lock;
    std::array<std::int64_t, kCounterCount> m_counters{};
    CContextFile m_context;
};
