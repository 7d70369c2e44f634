/*
 * Hands the agent's data screens their transaction, incident, bank note and event records from one
 * set of histories that may be absent. Each getter of CKeptHistories empties the caller's vector
 * before it asks the matching history to fill it, so without histories the caller is left with no
 * rows, not with those of an earlier call.
 */
#pragma once
// The history records that the agent's data screens read.
#include <vector>

#include "Data/CHistories.h"

class IMaintenanceHistories {
public:
    virtual ~IMaintenanceHistories() = default;
    virtual void GetTransactions(std::vector<TransactionHistoryRecord>& records) = 0;
    virtual void GetIncidents(std::vector<IncidentRecord>& records) = 0;
    virtual void GetBankNotes(std::vector<BNAHistoryRecord>& records) = 0;
    // The newest first.
    virtual void GetEvents(std::vector<EventHistoryRecord>& records) = 0;
};

// The keepers of a set of histories; none: empty histories.
class CKeptHistories : public IMaintenanceHistories {
public:
    explicit CKeptHistories(CHistories* histories) : m_histories(histories) {}
    // Null when built without histories, so test the result before using it.
    CHistories* Get() const { return m_histories; }
    void GetTransactions(std::vector<TransactionHistoryRecord>& records) override {
        records.clear();
        if (m_histories != nullptr) m_histories->Transactions().GetAll(records);
    }
    void GetIncidents(std::vector<IncidentRecord>& records) override {
        records.clear();
        if (m_histories != nullptr) m_histories->Incidents().GetAll(records);
    }
    void GetBankNotes(std::vector<BNAHistoryRecord>& records) override {
        records.clear();
        if (m_histories != nullptr) m_histories->BankNotes().GetAll(records);
    }
    void GetEvents(std::vector<EventHistoryRecord>& records) override {
        records.clear();
        if (m_histories != nullptr) m_histories->Events().GetAll(records);
    }

private:
    // Not owned and never deleted here: the histories must outlive this object.
    CHistories* const m_histories;
};
