#include "Services/maintenancereceipt/CEventHistoryAction.h"

#include <optional>
#include <vector>

#include "Data/CEventHistoryProcessing.h"
#include "Services/maintenancereceipt/ReceiptTimeTexts.h"

void CEventHistoryAction::SetEventData(const CKIVEvent& event) {
    TakeRowRange(event);
    m_row = m_lastRow;
}

void CEventHistoryAction::GenerateLines() {
    std::vector<EventHistoryRecord> records;
    CEventHistoryProcessing::GetInstance().GetAll(records);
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
    if (HasText("TransactionNumberLabel")) {
        Line("TransactionNumberLabel", Values(static_cast<std::int32_t>(record.transactionNumber[0]),
                                              static_cast<std::int32_t>(record.transactionNumber[1])));
        BlankLine();
    }
    static constexpr const char* kTitles[] = {"ReplenishmentRecyclerInitial", "ReplenishmentRecyclerInserted",
                                              "ReplenishmentRecyclerTotal", "ReplenishmentRecyclerSeparator",
                                              "ReplenishmentRecyclerSubTotalAmount"};
    const std::string row = Text("ReplenishmentRecycler");
    for (int r = 0; r < 5; ++r) {
        Line(kTitles[r]);
        if (r == 3) {
            BlankLine();
            Line("ReplenishmentRecyclerInsertedAmount");
        }
        for (int j = 0; j < 4; ++j) {
            const std::int32_t initial = record.drumInitialCounts[j];
            const std::int32_t final = record.drumFinalCounts[j];
            const std::int32_t unit = record.drumUnitValues[j];
            const std::int32_t values[] = {initial, final - initial, final, unit * (final - initial), unit * final};
            if (row.empty()) continue;
            // The text takes the drum's three numbers, then places them as a layout.
            const std::optional<std::string> formatted =
                FormatReceiptText(row, Values(j + 1, record.drumFaceValues[j], values[r]), kReceiptLineChars);
            AddLayout(formatted ? *formatted : std::string(ReceiptLine::kFormatError));
        }
        BlankLine();
    }
    Line("ReplenishmentTotalAmount", Values(record.insertedTotal));
    Line("ReplenishmentGrandTotalAmount", Values(record.grandTotal));
}
