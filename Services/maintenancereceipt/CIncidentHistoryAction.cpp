/*
 * Prints the chosen incidents one after another, each with its number, local times, label,
 * amounts, ticket counts and money blocks. The rows come from the range taken from the event,
 * which ChosenRows fits to the number of records read. Nothing is printed without a history
 * object.
 */
#include "Services/maintenancereceipt/CIncidentHistoryAction.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "Data/CHistories.h"
#include "Services/maintenancereceipt/ReceiptTimeTexts.h"

void CIncidentHistoryAction::GenerateLines() {
    if (m_histories == nullptr) return;
    CIncidentHistoryProcessing& history = m_histories->Incidents();
    std::vector<IncidentRecord> records;
    history.GetAll(records);
    // The range is half open: end itself is not printed.
    const auto [begin, end] = ChosenRows(records.size());
    for (std::size_t i = begin; i < end; ++i) {
        const IncidentRecord& record = records[i];
        Line("TransactionNumberLabel", Values(record.m_transacSN));
        const ReceiptTimeTexts when = ParameterTimeTexts(m_parameters, record.m_reportTime);
        Line("TXDate", Values(when.date));
        Line("TXTime", Values(when.time));
        std::string type;
        // A result other than 0 means no label, and the type line is then left out.
        if (history.GetAlarmLabel(record, type, IsEnglish()) == 0) {
            Line("IncidentType", Values(type));
            BlankLine();
        }
        BlankLine();
        Line("SelectedFare", Values(record.m_transacValue / 10));
        Line("RequestedTicket", Values(record.m_nbTicketRequested));
        Line("TransactionValue", Values(record.m_totalTxValue / 10));
        Line("InsertedAmount", Values(record.m_insertedAmount / 10));
        Line("TicketIssued", Values(record.m_nbTicketIssued));
        Line("ChangeAmount", Values(record.m_amountToRefund / 10));
        Line("ReturnedFare", Values(record.m_changeAmount / 10));
        BlankLine();
        // The packed record's arrays are copied, never referred to.
        std::array<std::int32_t, 16> counts[4];
        // Four arrays of 16 counts are read from here on, 64 bytes apart, so they must stay
        // adjacent and in this order in IncidentRecord. The second starts at byte 64, the last at
        // byte 192.
        const char* bytes = reinterpret_cast<const char*>(&record) + offsetof(IncidentRecord, m_insertedCoins);
        for (auto& array : counts) {
            std::memcpy(array.data(), bytes, sizeof array);
            bytes += sizeof array;
        }
        MoneyBlocks({counts[0], counts[1], counts[2], counts[3]}, "CoinBoxItemLabel", "NoteBoxItemLabel");
        // The blank line belongs to the refund line and is left out with it.
        if (HasText("RefundAtVOG")) {
            Line("RefundAtVOG", Values(record.m_extra / 10));
            BlankLine();
        }
    }
}
