/*
 * Runs two of the token's commands as small step machines, resumed from call to call through
 * StepProcess in the shared context. Both refuse until a read has finished, because they work on
 * the fields and page images it left. The sale selects the product and prepares in step 1, then
 * runs the same formula again in step 6 to write. The replacement runs a list control in step 1;
 * step 3 then composes the record bytes in WriteImage and marks their pages for writing.
 */
#include "TpDll/tpef/HlToken.h"

#include <cstring>
#include <exception>

#include "TpDll/formulas/TpFormulaTable.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tpef/HlUltralight.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tpef/TpFieldIds.h"
#include "TpDll/tpef/TpTransactionOps.h"
#include "TpDll/tptables/TpLookups.h"
#include "TpDll/tpval/SimTrace.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

constexpr const char* kSource = "tpef\\hltoken";
constexpr unsigned kProcessForbidden = 40;
constexpr std::uint8_t kNoListControl = 10;
constexpr std::uint8_t kSalePreparation = 11;
constexpr std::uint8_t kSaleWriting = 12;
constexpr std::uint8_t kRecordType = 6;
constexpr std::uint32_t kCounterMask = 0x3FFFF;  // 18 bits
constexpr unsigned kProductPage = 6;

TpgContext& Ctx() { return *TP_Context(); }
MediaWorkArea& Area() { return *TP_WorkArea(); }

[[noreturn]] void UnknownStep() {
    SIM_Trace(kSource, __LINE__, "\n # ERROR :Unknown StepProcess (%d) !\n", Ctx().StepProcess);
    TP_Refuse(kProcessForbidden, kTpAbort);
    std::terminate();  // not reached: the abort does not return
}

// The 18-bit record counter of the copy whose first page is `page`, from the read image.
std::uint32_t Counter(unsigned page) {
    // The low 16 bits lie in bytes 1 and 2, the top two in bits 6 and 7 of byte 3: CD AB 80 gives
    // 0x2ABCD.
    const std::uint8_t* p = Ctx().ReadImage[page];
    return p[1] | (p[2] << 8) | (static_cast<std::uint32_t>(p[3] >> 6) << 16);
}

void MarkWrite(unsigned page) {
    BlockState& state = Ctx().BlockStates[page];
    state.WriteOrder = 1;
    state.WriteKind = 0;
}

}  // namespace

bool HlTok_Sale(std::uint16_t* result) {
    if (!HlUl_CheckReadDone(result)) return false;
    TpgContext& c = Ctx();
    switch (c.StepProcess) {
        case 1: {
            Area().ActionType = kNoListControl;
            (void)TP_RunListControl(Area().CurrentFareProduct);
            const std::uint16_t product = c.SaleFareProduct;
            if (!HlUl_SelectProduct(product, result)) return false;
            (void)TP_ResetEntryStates();
            // HlUl_SelectProduct does not call TP_IndexObjectList, so the field-to-entry index is
            // cleared and rebuilt here for the list just selected.
            TP_ClearEntryOfField();
            TP_IndexObjectList();
            // Both steps run the same formula on the same product. Only ActionType differs, 11
            // here and 12 in step 6, so it must be set before the call.
            Area().ActionType = kSalePreparation;
            (void)TP_RunSaleFormula(product);
            c.StepProcess = 6;
            *result = FIELD_DATA_TO_INPUT;
            return true;
        }
        case 6:
            Area().ActionType = kSaleWriting;
            (void)TP_RunSaleFormula(c.SaleFareProduct);
            c.StepProcess = 1;
            *result = COMMAND_OK;
            return true;
        default:
            UnknownStep();
    }
}

bool HlTok_Replacement(std::uint16_t* result) {
    if (!HlUl_CheckReadDone(result)) return false;
    TpgContext& c = Ctx();
    switch (c.StepProcess) {
        case 1:
            Area().ActionType = kNoListControl;
            (void)TP_RunListControl(Area().CurrentFareProduct);
            *result = FIELD_DATA_TO_INPUT;
            c.StepProcess = 3;
            return true;
        case 3: {
            const std::uint8_t requested = c.RequestRejectCode;
            // Only reasons 201 to 203 are recorded; a request of 200, for instance, is stored as
            // 0.
            const std::uint8_t reason = requested >= 201 && requested <= 203 ? requested : 0;
            // The whole page is copied first, so that the bytes beside the reason keep what the
            // token holds.
            std::memcpy(c.WriteImage[kProductPage], c.ReadImage[kProductPage], kTpBlockBytes);
            c.FieldValue[F_RejectCode] = reason;
            c.WriteImage[kProductPage][1] = reason;
            const std::uint32_t c1 = Counter(10);
            const std::uint32_t c2 = Counter(13);
            // The copy with the lower counter is overwritten and the kept bit comes from the
            // higher one. With 5 at page 10 and 4 at page 13, page 13 gets counter 6 and the bit
            // of page 10. Equal counters use page 13 for both.
            const unsigned page = c1 >= c2 ? 13 : 10;
            const unsigned bitFrom = c1 <= c2 ? 13 : 10;
            const std::uint32_t counter = ((c1 > c2 ? c1 : c2) + 1) & kCounterMask;
            const auto equipment = c.EquipmentId & 0xFFFFFFu;
            c.FieldValue[F_URT_TransactionEquipmentNumber] = static_cast<std::int32_t>(
                (static_cast<std::uint32_t>(c.FieldValue[F_URT_TransactionEquipmentNumber]) & ~0xFFFFFFu) | equipment);
            std::uint8_t* p = c.WriteImage[page];
            p[0] = kRecordType;
            p[1] = static_cast<std::uint8_t>(counter & 0xFF);
            p[2] = static_cast<std::uint8_t>((counter >> 8) & 0xFF);
            // Counter bits 16 and 17 sit on top, then four bits of the provider id, a set bit 1
            // and the carried bit 0. Counter 0x2ABCD with id 5 gives 0x96 before bit 0.
            p[3] = static_cast<std::uint8_t>(((counter >> 16) << 6) | ((c.StationServiceProviderId & 0x0F) << 2) | 0x2 |
                                             (c.ReadImage[bitFrom][3] & 0x1));
            std::uint8_t* q = c.WriteImage[page + 1];
            q[0] = static_cast<std::uint8_t>(c.TransactionDate & 0xFF);
            q[1] = static_cast<std::uint8_t>((c.TransactionDate >> 8) & 0xFF);
            q[2] = static_cast<std::uint8_t>(c.TransactionTimeOfDay & 0xFF);
            q[3] = static_cast<std::uint8_t>((c.TransactionTimeOfDay >> 8) & 0xFF);
            std::uint8_t* r = c.WriteImage[page + 2];
            r[0] = static_cast<std::uint8_t>(c.StationCode & 0xFF);
            r[1] = static_cast<std::uint8_t>(equipment & 0xFF);
            r[2] = static_cast<std::uint8_t>((equipment >> 8) & 0xFF);
            r[3] = static_cast<std::uint8_t>((equipment >> 16) & 0xFF);
            for (const unsigned marked : {kProductPage, page, page + 1, page + 2}) MarkWrite(marked);
            *result = COMMAND_OK;
            return true;
        }
        default:
            UnknownStep();
    }
}
