/*
 * Prints a block of date, time, bill value and status text for each chosen banknote record. The
 * row range stored from the event selects the slice of the records read.
 */
#include "Services/maintenancereceipt/CBNAHistoryAction.h"

#include <string>
#include <vector>

#include "Data/CHistories.h"
#include "Services/maintenancereceipt/ReceiptTimeTexts.h"

void CBNAHistoryAction::GenerateLines() {
    std::vector<BNAHistoryRecord> records;
    if (m_histories != nullptr) m_histories->BankNotes().GetAll(records);
    // The end is exclusive; without histories the range is taken over zero records.
    const auto [begin, end] = ChosenRows(records.size());
    for (std::size_t i = begin; i < end; ++i) {
        const BNAHistoryRecord& record = records[i];
        // The stored time is universal: broken down into local time once.
        const ReceiptTimeTexts when = ParameterTimeTexts(m_parameters, record.m_reportTime);
        Line("TXDate", Values(when.date));
        Line("TXTime", Values(when.time));
        Line("InsertedBillValue", Values(record.m_insertedBillValue));
        // The status number completes the text key: status 3 looks up BNA_HISTO_3.
        const std::string status =
            AgentScreenText("BNA_HISTO", "BNA_HISTO_" + std::to_string(record.m_insertedBillStatus));
        Line("InsertedBillStatus", Values(status));
        BlankLine();
    }
}
