#pragma once
// The agents' checkouts, kept in the "CheckoutHistory" history files for the
// checkout screens and receipts. A process-wide keeper, opened on first use,
// when it also becomes the user-interface bridge's checkout history.
#include <cstdint>
#include <list>
#include <vector>

#include "Data/HistoryKeeper.h"
#include "Data/ICheckoutHistory.h"

class CTrace;

class CCheckoutHistoryProcessing : public ICheckoutHistory {
public:
    // One per process by nature: one keeper per history file, as two would each keep a ring of
    // their own over the same file.
    static CCheckoutHistoryProcessing& GetInstance();
    CCheckoutHistoryProcessing(const CCheckoutHistoryProcessing&) = delete;
    CCheckoutHistoryProcessing& operator=(const CCheckoutHistoryProcessing&) = delete;

    // Appends the record to both ring files.
    void Add(const CheckoutHistoryRecord& record, CTrace* trace = nullptr);
    // The records, the newest first.
    void GetAll(std::vector<CheckoutHistoryRecord>& records) const { m_keeper.GetAll(records); }
    void GetAll(std::list<CheckoutHistoryRecord>& records) const override;
    // Keeps the newest records within the new dimension.
    void Resize(std::uint32_t dimension, CTrace* trace);

private:
    CCheckoutHistoryProcessing();
    ~CCheckoutHistoryProcessing() override;

    history::Keeper<CheckoutHistoryRecord> m_keeper;
};
