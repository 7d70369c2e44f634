#pragma once
// The passenger's selection as the user-interface bridge sends it: unit
// price, quantity and destination, checked before they are recorded and
// handed to the transaction information.
#include <cstdint>

class CKIVEvent;
class CTransactionInfo;
class IAutomatonTrace;
class ITicketProcessing;

// Data tags of the selection events.
inline constexpr std::uint16_t kSelectionPriceTag = 3;

// Results of the recording.
inline constexpr int kSelectionRecorded = 0;
inline constexpr int kSelectionRefused = 5;
inline constexpr int kSelectionDuplicate = 13;

struct SelectionRecord {
    std::int32_t unitPrice = 0;
    std::int32_t quantity = 1;
    std::int32_t extraQuantity = 0;
    std::int32_t cleared[2] = {};
    std::int32_t selectedDestination = -1;
    bool selectionRecorded = false;  // a price came from the user interface; read and cleared by the token sale
    bool returnOrCancelClicked = false;

    // The start of a sale.
    void ResetForSale();
};

// A selection event (user type 1): 0 recorded, 13 a duplicate, 5 refused
// (a price below 1, a quantity outside 1 to `maxTokensPerSale`).
int RecordSelectionData(const CKIVEvent& event, SelectionRecord& record, ITicketProcessing* ticketProcessing,
                        CTransactionInfo& transaction, int maxTokensPerSale, IAutomatonTrace& trace);
// A pre-sales command (user type 199): a quantity of 1 to 65535 and a price above 0 are recorded; 0.
int RecordPreSalesData(const CKIVEvent& event, SelectionRecord& record, IAutomatonTrace& trace);
