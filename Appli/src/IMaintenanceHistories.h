/*
 * Gives the agent's data screens one interface to the transaction, incident, banknote and event
 * records. CProcessHistories implements it by forwarding each request to the matching process-wide
 * history keeper, which fills the caller's vector.
 */
#pragma once
// The history records that the agent's data screens read.
#include <vector>

#include "Data/CBNAHistoryProcessing.h"
#include "Data/CEventHistoryProcessing.h"
#include "Data/CIncidentHistoryProcessing.h"
#include "Data/CTransactionHistoryProcessing.h"

// Only GetEvents states an order for its records; a reader of the other three lists has no such
// promise to rely on.
class IMaintenanceHistories {
public:
    virtual ~IMaintenanceHistories() = default;
    virtual void GetTransactions(std::vector<TransactionHistoryRecord>& records) = 0;
    virtual void GetIncidents(std::vector<IncidentRecord>& records) = 0;
    virtual void GetBankNotes(std::vector<BNAHistoryRecord>& records) = 0;
    // The newest first.
    virtual void GetEvents(std::vector<EventHistoryRecord>& records) = 0;
};

// The process's history keepers.
class CProcessHistories : public IMaintenanceHistories {
public:
    // Nothing is cached here: each call asks the singleton again, so separate CProcessHistories
    // objects read the same keepers.
    void GetTransactions(std::vector<TransactionHistoryRecord>& records) override {
        CTransactionHistoryProcessing::GetInstance().GetAll(records);
    }
    void GetIncidents(std::vector<IncidentRecord>& records) override {
        CIncidentHistoryProcessing::GetInstance().GetAll(records);
    }
    void GetBankNotes(std::vector<BNAHistoryRecord>& records) override {
        CBNAHistoryProcessing::GetInstance().GetAll(records);
    }
    void GetEvents(std::vector<EventHistoryRecord>& records) override {
        CEventHistoryProcessing::GetInstance().GetAll(records);
    }
};
