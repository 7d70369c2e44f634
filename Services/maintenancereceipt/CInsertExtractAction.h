#pragma once
// The cash-box insertion and extraction section (codes 3, 11, 20, 21, 30, 31,
// 65, 66, 67): the box's identifier, the agent, the times and the box's
// content, taken from the box record of the cash service's box event. A coin
// or bill box keeps its first 16 denominations; a hopper, drum or banknote
// hopper keeps its one content at its position.
#include <array>
#include <cstdint>

#include "Services/maintenancereceipt/CReceiptActionBase.h"

struct RororoduzHopperInfo;

class CInsertExtractAction : public CReceiptActionBase {
public:
    static constexpr std::size_t kPositions = 16;

    explicit CInsertExtractAction(EMaintenanceActionCode code)
        : CReceiptActionBase(code, kReceipt | kCounters | kCash | kApplication) {}
    // A box event of the cash service (box record under tag 14).
    void SetEventData(const CKIVEvent& event) override;

    std::int32_t GetSerialNumber() const { return m_serial; }
    std::int32_t GetEntryNumber() const { return m_entry; }
    std::int32_t GetAmount() const { return m_amount; }
    const std::array<std::int32_t, kPositions>& GetFaceValues() const { return m_faceValues; }
    const std::array<std::int32_t, kPositions>& GetCounts() const { return m_counts; }

protected:
    void GenerateLines() override;

private:
    // The box's denominations, by pairs (coin or bill box).
    void TakePairs(const RororoduzHopperInfo& record, std::uint32_t kind);
    // The box's one content at position `entry` (hoppers, drums, banknote hoppers).
    void TakeContent(const RororoduzHopperInfo& record, std::int32_t entry);
    std::int32_t At(const std::array<std::int32_t, kPositions>& values, std::int32_t position) const;
    std::int32_t TotalCount() const;
    void MoneyBoxLines(const char* idKey, int lastTimeCounter, bool coins);
    void HopperInsertionLines(const char* valueKey, int firstCounter, int secondCounter, double firstFace,
                              double secondFace);

    std::int32_t m_serial = 0;
    std::int32_t m_entry = 0;
    std::int32_t m_amount = 0;
    std::array<std::int32_t, kPositions> m_denominations{};
    std::array<std::int32_t, kPositions> m_faceValues{};
    std::array<std::int32_t, kPositions> m_counts{};
};
