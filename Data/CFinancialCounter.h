#pragma once
// The audit registers: 200 persistent 64-bit totals fed by transaction
// reports, by copies of maintenance counters and by resets, with a changed
// flag per group. Every booking is saved before it is answered.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Data/EARResetReason.h"
#include "Data/IFinancialCounter.h"
#include "Data/SAuditRegisterRule.h"
#include "Data/XdrLogRecords.h"
#include "KivCore/IComponent.h"
#include "kivtools/CContextFile.h"
#include "platform/RecursiveLock.h"

class IMaintenanceCounter;
class CTrace;

class CFinancialCounter : public IComponent, public IFinancialCounter {
public:
    static constexpr int kRegisterCount = 200;
    static constexpr int kGroupCount = 5;

    explicit CFinancialCounter(std::uint32_t componentId);
    ~CFinancialCounter() override;
    CFinancialCounter(const CFinancialCounter&) = delete;
    CFinancialCounter& operator=(const CFinancialCounter&) = delete;

    // Loads the registers (or recreates them as zeros) and the rules; 0.
    int Start() override;
    int Stop() override;
    int OnEvent(const CKIVEvent& event) override;
    int ReloadConfig() override;

    // kNoHandler for a transaction type without a handler.
    int SetFinancialReport(const STransactionReport& report) override;
    void ResetAR(EARResetReason reason) override;
    void UpdateMaintenanceCounter();
    // The group's (register, value) pairs; false when none (or group 5 or more).
    bool GetGroupRegisterValues(std::int32_t group, std::map<std::int32_t, std::int64_t>& values) override;
    bool GetGroupRegisterAttributes(std::int32_t group, std::map<std::int32_t, std::int32_t>& attributes) override;
    void OnEndOfBusinessDay() override {}

    void SetFinancialRegister(std::int32_t registerNumber, std::int64_t amount);
    void SetMaintenanceRegister(std::int32_t registerNumber, std::int64_t value);

    // For the maintenance display and tests.
    std::int64_t GetRegister(int registerNumber) const;
    bool IsGroupChanged(int group) const;
    const std::map<std::int32_t, SAuditRegisterRule>& Rules() const { return m_rules; }

private:
    struct SState {
        std::array<std::int64_t, kRegisterCount> registers;
        std::array<std::uint8_t, 8> groupFlags;
    };
    static_assert(sizeof(SState) == 1608);

    void LoadConfig();
    const SAuditRegisterRule* CheckedRule(std::int32_t registerNumber, const char* operation) const;
    void SetArSaleForRejectedTicket(const STransactionReport& report);
    void SetArSaleForUnusableTicket(const STransactionReport& report);
    void SetArSaleForTokenIssue(const STransactionReport& report, IMaintenanceCounter* counters);
    void SetArSaleForTokenIssue21(const STransactionReport& report);
    void UpdateFromMaintenanceCounters(IMaintenanceCounter* counters);

    const std::uint32_t m_componentId;
    std::unique_ptr<CTrace> m_trace;
    mutable platform::RecursiveLock m_lock{platform::locks::kFinancialCounter};
    std::map<std::int32_t, SAuditRegisterRule> m_rules;
    std::vector<AuditRegisterLink> m_links;
    SState m_state{};
    std::unique_ptr<CContextFile> m_context;
};
