#include "TpDll/tpval/TpRefuse.h"

#include <cstring>

#include "TpDll/TpCodes.h"
#include "TpDll/tpef/TpDisplay.h"
#include "TpDll/tpef/TpTransactionOps.h"
#include "TpDll/tpef/TpWritePipeline.h"
#include "TpDll/tpval/TpAbort.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpErrorTable.h"

namespace {

constexpr unsigned kSectors = 16;
constexpr unsigned kBlocksPerSector = 4;
constexpr unsigned kEquipmentTypeShift = 12;
constexpr std::uint32_t kEquipmentTypeMask = 0xF;
constexpr std::uint8_t kNoCardRecordEquipment = 5;

struct Message {
    const char16_t* first;
    const char16_t* second;
    bool withCode;
};

Message MessageOf(unsigned code) {
    switch (code) {
        case 31:
            return {u"餘額不足", u"TOO LOW AMOUNT", false};
        case 35:
        case 107:
            return {u"卡片禁用", u"BLOCKED CARD", false};
        case 47:
        case 109:
        case 110:
            return {u"本段已付款", u"NO PASS-BACK", false};
        default:
            return {u"卡片無效:", u"INVALID", true};
    }
}

void ShowRefusal(TpgContext& context, unsigned code) {
    TP_SignalRefusal();
    for (char16_t& c : context.Display) c = 0;
    Message message = MessageOf(code);
    if (context.EquipmentType == 5 || context.EquipmentType == 6) message.second = u"請洽詢問處";
    TP_DisplayText(message.first, 1, 1);
    if (message.withCode) TP_DisplayNumber(static_cast<std::int32_t>(code), kTpColumnCurrent, kTpLineCurrent, 3, 1, 1);
    TP_DisplayText(message.second, 1, kTpLineNext);
    TP_TrimDisplayLines();
    context.RefusalShown = 1;
}

void RecordOnCard(TpgContext& context, unsigned code) {
    const MediaWorkArea* area = TP_WorkArea();
    // A sector taken from the card must lie on the card image.
    if (area != nullptr && area->ApplicationSector < kSectors) {
        const unsigned first = kBlocksPerSector * area->ApplicationSector;
        std::memcpy(context.WriteImage[first], context.ReadImage[first], kBlocksPerSector * kTpBlockBytes);
    }
    TP_SetRejectCode(static_cast<std::uint8_t>(code));
    // Before the card's allocation table is known nothing can be written soundly; the refusal stands.
    if (!TP_CardWritable()) return;
    context.CardWriteNeeded = 1;
    TP_PrepareCardWrite();
}

}  // namespace

void TP_Refuse(unsigned code, std::uint8_t abort) {
    if (code >= kTpRefusalCodeCount) code = 11;
    if (TpgContext* context = TP_Context()) {
        context->RefuseCode = static_cast<std::uint8_t>(code);
        const TpErrorEntry& entry = TP_ErrorTable(code);
        if (entry.Display == 1) ShowRefusal(*context, code);
        const auto equipmentType = (context->EquipmentId >> kEquipmentTypeShift) & kEquipmentTypeMask;
        if (entry.RecordOnCard == 1 && equipmentType != kNoCardRecordEquipment) RecordOnCard(*context, code);
    }
    if (abort == kTpAbort) throw TpAbort{static_cast<unsigned char>(code)};
}
