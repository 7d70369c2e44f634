#pragma once
// The box-history section (code 62): the rows chosen on the box-history
// screen, read backwards from the latest entry of the box's history block,
// at most 20; each entry by the kind of box (0 bill box, 1 coin box, 2 and 3
// banknote hoppers, 4 bill trash box). Without a row range nothing prints.
#include <cstdint>
#include <span>

#include "Services/maintenancereceipt/BoxHistoryBlock.h"
#include "Services/maintenancereceipt/CReceiptActionBase.h"

class CBoxHistoryAction : public CReceiptActionBase {
public:
    explicit CBoxHistoryAction(EMaintenanceActionCode code = MAINT_ACTION_BOX_HISTORY)
        : CReceiptActionBase(code, kReceipt | kParameters | kCash) {}
    void SetEventData(const CKIVEvent& event) override { TakeRowRange(event); }
    // The box's 3044-byte history block (another size keeps an empty block) and its kind.
    void SetExtraData(std::span<const std::uint8_t> block, std::int32_t kind) override;

    std::int32_t GetBoxKind() const { return m_kind; }

protected:
    void GenerateLines() override;

private:
    void EntryHead(const BoxHistoryEntry& entry, bool withBoxId, const char* idKey);
    void MoneyBoxEntry(const BoxHistoryEntry& entry, bool coins);
    void BankNoteHopperEntry(const BoxHistoryEntry& entry);
    void TrashBoxEntry(const BoxHistoryEntry& entry);

    BoxHistoryBlock m_block{};
    std::int32_t m_kind = 0;
};
