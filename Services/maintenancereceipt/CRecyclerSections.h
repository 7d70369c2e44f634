#pragma once
// Three small sections: a recycler replenishment (code 59) from the cash
// service's before-and-after report, also kept once in the event history; a
// counting of the recycler drums (code 58); and the token trash box reset
// (code 63), the count before the reset and 0 after.
#include <array>
#include <cstdint>
#include <optional>

#include "Services/maintenancereceipt/CReceiptActionBase.h"

class CHistories;

class CRecyclerReplenishmentAction : public CReceiptActionBase {
public:
    static constexpr std::int16_t kReportUserType = 38;
    static constexpr std::uint16_t kReportTag = 26;
    static constexpr std::int32_t kRecordType = 3;

    struct Drum {
        std::int32_t unitValue = 0;
        std::int32_t initialCount = 0;
        std::int32_t finalCount = 0;
    };

    // The history read (or written) is the one of `histories`; none: an empty one.
    explicit CRecyclerReplenishmentAction(CHistories* histories = nullptr,
                                          EMaintenanceActionCode code = MAINT_ACTION_RECYCLER_REPLENISHMENT)
        : CReceiptActionBase(code, kReceipt | kCash | kCounters | kApplication), m_histories(histories) {}
    void SetEventData(const CKIVEvent& event) override;
    const std::array<Drum, 4>& Drums() const { return m_drums; }

protected:
    void GenerateLines() override;

private:
    std::array<Drum, 4> m_drums{};
    // The replenishment goes into the event history once, at the first generation.
    bool m_recorded = false;
    CHistories* const m_histories;
};

class CCoinRecyclerCountingAction : public CReceiptActionBase {
public:
    static constexpr std::int16_t kReportUserType = 34;
    static constexpr std::uint16_t kReportTag = 24;

    struct Drum {
        std::int32_t number = 0;
        std::uint8_t resultFlag = 0;
        std::int32_t count = 0;
        std::int32_t unitValue = 0;
    };

    explicit CCoinRecyclerCountingAction(EMaintenanceActionCode code = MAINT_ACTION_COIN_RECYCLER_COUNTING)
        : CReceiptActionBase(code, kReceipt | kCash | kCounters) {}
    void SetEventData(const CKIVEvent& event) override;

protected:
    void GenerateLines() override;

private:
    std::array<Drum, 4> m_drums{};
};

class CRestTokenTrashAction : public CReceiptActionBase {
public:
    static constexpr int kTrashCounter = 118;

    explicit CRestTokenTrashAction(EMaintenanceActionCode code = MAINT_ACTION_TRASH_BOX_RESET)
        : CReceiptActionBase(code, kReceipt | kParameters | kApplication | kCounters) {}
    // The count before the reset, taken before the counter is cleared; without it the
    // section reads the counter when it is generated.
    void SetCountBeforeReset(std::int32_t count) { m_countBefore = count; }

protected:
    void GenerateLines() override;

private:
    std::optional<std::int32_t> m_countBefore;
};
