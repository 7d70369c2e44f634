#pragma once
// The last transactions, kept in the "TransactionHistory" history files for
// the agent's screens and receipts. The mode manager owns it (CHistories.h).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Data/HistoryKeeper.h"

class CTrace;

#pragma pack(push, 1)
struct TransactionHistoryRecord {
    std::uint8_t recorded = 0;  // 1 for a recorded transaction
    std::uint8_t fill[3] = {};
    std::int32_t ticketValues[2] = {};
    std::int32_t transactionNumber = 0;
    std::int32_t transactionTime = 0;  // seconds since 1970
    std::int32_t ticketAttributes[3] = {};
    std::int32_t selectedFare = 0;
    std::int32_t ticketAttribute4 = 0;
    std::int32_t transactionValue = 0;  // 0 is not recorded
    std::int32_t insertedAmount = 0;
    std::int32_t changeAmount = 0;
    std::int32_t returnFare = 0;
    std::int32_t ticketAttribute5 = 0;
    std::int32_t ticketsIssued = 0;
    std::int32_t ticketsRequested = 0;
};
#pragma pack(pop)
static_assert(sizeof(TransactionHistoryRecord) == 68);
static_assert(offsetof(TransactionHistoryRecord, transactionValue) == 40);
static_assert(offsetof(TransactionHistoryRecord, ticketsRequested) == 64);

class CTransactionHistoryProcessing {
public:
    // Opens the files in the folders (empty: the files' defaults). One keeper per history file:
    // two would each keep a ring of their own over the same file.
    explicit CTransactionHistoryProcessing(const history::Folders& folders = {});
    CTransactionHistoryProcessing(const CTransactionHistoryProcessing&) = delete;
    CTransactionHistoryProcessing& operator=(const CTransactionHistoryProcessing&) = delete;

    // Appends the record to both ring files.
    void AddTransaction(const TransactionHistoryRecord& record, CTrace* trace);
    // The records, the newest first.
    void GetAll(std::vector<TransactionHistoryRecord>& records) const { m_keeper.GetAll(records); }
    // Keeps the newest records within the new dimension.
    void Resize(std::uint32_t dimension, CTrace* trace);

private:
    history::Keeper<TransactionHistoryRecord> m_keeper;
};
