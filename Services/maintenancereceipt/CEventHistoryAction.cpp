/*
 * Prints one event of the stored history. The row is fixed when the event data arrives, and the
 * history itself is read during generation, so SetEventData has to come first. The transaction
 * number is printed for the chosen event whatever its type; a replenishment record adds its date,
 * time, drum contents and totals.
 */
#include "Services/maintenancereceipt/CEventHistoryAction.h"

#include <vector>

#include "Data/CHistories.h"
#include "Services/maintenancereceipt/ReceiptTimeTexts.h"

void CEventHistoryAction::SetEventData(const CKIVEvent& event) {
    TakeRowRange(event);
    // Must follow TakeRowRange, because the last row is read from the event there.
    m_row = m_lastRow;
}

void CEventHistoryAction::GenerateLines() {
    std::vector<EventHistoryRecord> records;
    if (m_histories != nullptr) m_histories->Events().GetAll(records);
    // Rows count from 1, so row 1 is index 0. Without a history the list stays empty and this test
    // ends the section.
    if (m_row < 1 || static_cast<std::size_t>(m_row) > records.size()) return;
    const EventHistoryRecord& record = records[static_cast<std::size_t>(m_row - 1)];
    const std::vector<ReceiptValue> number = Values(static_cast<std::int32_t>(record.transactionNumber[0]),
                                                    static_cast<std::int32_t>(record.transactionNumber[1]));
    if (HasText("TransactionNumberLabel")) {
        Line("TransactionNumberLabel", number);
        BlankLine();
    }
    // The stored time is universal: broken down into local time once.
    const ReceiptTimeTexts when = ParameterTimeTexts(m_parameters, record.eventTime);
    if (record.recordType == kReplenishment) Replenishment(record, when.date, when.time);
    BlankLine();
}

void CEventHistoryAction::Replenishment(const EventHistoryRecord& record, const std::string& date,
                                        const std::string& time) {
    Line("TitleRecyclerReplenishment");
    Line("Date", Values(date));
    Line("Date", Values(time));
    // Tested first so that a missing text leaves no stray blank line.
    if (HasText("TransactionNumberLabel")) {
        Line("TransactionNumberLabel", Values(static_cast<std::int32_t>(record.transactionNumber[0]),
                                              static_cast<std::int32_t>(record.transactionNumber[1])));
        BlankLine();
    }
    // The four drums are gathered into the structure that ReplenishmentRows takes.
    ReplenishmentDrums drums;
    for (int j = 0; j < 4; ++j) {
        drums.faceValues[j] = record.drumFaceValues[j];
        drums.unitValues[j] = record.drumUnitValues[j];
        drums.initialCounts[j] = record.drumInitialCounts[j];
        drums.finalCounts[j] = record.drumFinalCounts[j];
    }
    ReplenishmentRows(drums);
    Line("ReplenishmentTotalAmount", Values(record.insertedTotal));
    Line("ReplenishmentGrandTotalAmount", Values(record.grandTotal));
}
