/*
 * Reads all transaction records from the history, then prints a block of lines for each valid one
 * within the chosen row range. Without a history the list stays empty and nothing is printed.
 */
#include "Services/maintenancereceipt/CTransactionHistoryAction.h"

#include <vector>

#include "Data/CHistories.h"
#include "Services/maintenancereceipt/ReceiptTimeTexts.h"

void CTransactionHistoryAction::GenerateLines() {
    std::vector<TransactionHistoryRecord> records;
    if (m_histories != nullptr) m_histories->Transactions().GetAll(records);
    const std::size_t first = ChosenRows(records.size()).first;
    // A last row of 0 or less gives 0, which ends the loop before its first pass.
    const std::size_t last = m_lastRow > 0 ? static_cast<std::size_t>(m_lastRow) : 0;
    // Counting starts at the first row, so first 2 and last 5 print at most three records; skipped
    // ones move i but not this count.
    std::size_t counted = first;
    for (std::size_t i = first; i < records.size() && counted < last; ++i) {
        const TransactionHistoryRecord& record = records[i];
        if (record.recorded == 0 || record.transactionValue == 0) continue;
        ++counted;
        Line("TransactionNumberLabel", Values(record.transactionNumber));
        const ReceiptTimeTexts when = ParameterTimeTexts(m_parameters, record.transactionTime);
        Line("TXDate", Values(when.date));
        Line("TXTime", Values(when.time));
        // Amounts are divided as integers, so the remainder is dropped: 255 prints as 25.
        Line("SelectedFare", Values(record.selectedFare / 10));
        Line("RequestedTicket", Values(record.ticketsRequested));
        Line("TransactionValue", Values(record.transactionValue / 10));
        Line("InsertedAmount", Values(record.insertedAmount / 10));
        Line("ChangeAmount", Values(record.changeAmount / 10));
        Line("UlmoReturnFare", Values(record.returnFare / 10));
        Line("TicketIssued", Values(record.ticketsIssued));
        BlankLine();
    }
}
