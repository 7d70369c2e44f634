/*
 * Checks what a selection or pre-sales event carries before any of it reaches the sale's record. A
 * selection event is read tag by tag, refused on a bad price or quantity, completed with a fare
 * when it names a destination, and compared with the record to drop duplicates. What passes is
 * written to the record and then to the transaction information, so the two agree on the values
 * just recorded. A pre-sales event fills the record alone.
 */
#include "Appli/src/sales/token/SelectionRecord.h"

#include <array>
#include <cstring>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"
#include "mmi/MMIRecords.h"
#include "TicketProcessing/ITicketProcessing.h"

namespace {

// The fare product of the single-journey token.
constexpr std::uint16_t kTokenFareProduct = 310;
// The price given to a destination whose fare the tables give as 0.
constexpr std::int32_t kZeroFarePrice = 10;
constexpr std::int32_t kPreSalesMaxQuantity = 65535;

}  // namespace

// The quantity restarts at 1, the value a selection event without a quantity falls back on. The
// extra quantity and the two flags are not touched here.
void SelectionRecord::ResetForSale() {
    unitPrice = 0;
    quantity = 1;
    cleared[0] = cleared[1] = 0;
    selectedDestination = -1;
}

int RecordSelectionData(const CKIVEvent& event, SelectionRecord& record, ITicketProcessing* ticketProcessing,
                        CTransactionInfo& transaction, int maxTokensPerSale, IAutomatonTrace& trace) {
    std::int32_t value = 0;
    if (event.GetLong(MMICode(KIVMMI_TAG_STATION_MAP), value) == 0) return kSelectionRecorded;  // a sub-panel choice

    std::int32_t price = 0;
    // An event without a quantity keeps the recorded one, which then goes through the same range
    // check as a quantity that was sent.
    std::int32_t quantity = record.quantity;
    std::int32_t destination = 0;
    const bool havePrice = event.GetLong(kSelectionPriceTag, price) == 0;
    const bool haveQuantity = event.GetLong(MMICode(KIVMMI_TAG_QUANTITY), value) == 0;
    if (haveQuantity) quantity = value;
    const bool haveDestination = event.GetLong(MMICode(KIVMMI_TAG_STATION), destination) == 0;
    // Both refusals come before the first write, so a refused event leaves the record and the
    // transaction as they were.
    if (havePrice && price < 1) {
        trace.Line(CTrace::kWarning, AutomatonText("In RecordSelectionData() - price refused (%d)", price));
        return kSelectionRefused;
    }
    if (quantity < 1 || quantity > maxTokensPerSale) {
        trace.Line(CTrace::kWarning, AutomatonText("In RecordSelectionData() - quantity refused (%d)", quantity));
        return kSelectionRefused;
    }

    // A price of its own cancels the earlier destination; if the same event also names a
    // destination, the block below sets it again.
    if (havePrice) {
        record.selectedDestination = -1;
        record.selectionRecorded = true;
    } else {
        price = 0;
    }
    if (haveDestination) {
        record.selectedDestination = destination;
        if (ticketProcessing != nullptr) {
            // The fare replaces a price sent in the same event: with 20 sent and a fare of 30, 30
            // is recorded. Without ticket processing the sent price stands, or 0 if there was
            // none.
            price = ticketProcessing->GetFareBetweenStation(static_cast<std::uint16_t>(destination), kTokenFareProduct);
            if (price == 0) price = kZeroFarePrice;
        }
    }

    // Compared with the values recorded before this event, so that a new
    // quantity at the same price reaches the transaction information.
    if (price != 0) {
        // With 20 x 1 recorded, another 20 x 1 is a duplicate and 20 x 2 is recorded. The
        // destination and the selection-recorded flag have already been updated by then, even for
        // a duplicate.
        if (record.unitPrice == price && record.quantity == quantity) {
            trace.Line(CTrace::kInfo, AutomatonText("In RecordSelectionData() - Ignore duplicate selection, Token "
                                                    "Price  = (%d $) x (%d) ",
                                                    price, quantity));
            return kSelectionDuplicate;
        }
        trace.Line(CTrace::kInfo,
                   AutomatonText("In RecordSelectionData() - Token Price  = (%d $) x (%d) ", price, quantity));
        record.unitPrice = price;
        record.quantity = quantity;
        transaction.SetUnitPrice(record.unitPrice);
        transaction.SetQuantity(record.quantity);
    } else {
        trace.Line(CTrace::kInfo,
                   AutomatonText("In RecordSelectionData() - Only Select Number  = (%d $) x (%d) ", 0, quantity));
        // Only the quantity changes here and the earlier unit price stays: 20 x 1 followed by a
        // bare quantity of 3 leaves 20 x 3.
        record.quantity = quantity;
        transaction.SetQuantity(record.quantity);
    }
    return kSelectionRecorded;
}

int RecordPreSalesData(const CKIVEvent& event, SelectionRecord& record, IAutomatonTrace& trace) {
    trace.Line(CTrace::kPrintf, "Begining RecordPreSalesData()");
    MMIPreSalesRecord block{};
    if (event.GetData(MMICode(KIVMMI_TAG_ANSWER_RECORD), &block, sizeof block) == 0) {
        const std::int32_t quantity = block.quantity;
        const std::int32_t unitPrice = block.unitPrice;
        // Both values must pass or neither is recorded: 65536 x 20 changes nothing. A block with
        // both values at 0 is passed over without a warning, and the result is 0 in each case.
        if (quantity >= 1 && quantity <= kPreSalesMaxQuantity && unitPrice > 0) {
            record.unitPrice = unitPrice;
            record.quantity = quantity;
        } else if (quantity != 0 || unitPrice != 0) {
            trace.Line(CTrace::kWarning,
                       AutomatonText("RecordPreSalesData() - refused (%d x %d)", quantity, unitPrice));
        }
    }
    trace.Line(CTrace::kPrintf, "End RecordPreSalesData()");
    return 0;
}
