#pragma once
// The agents' checkouts, kept in the "CheckoutHistory" history files for the
// checkout screens and receipts, and the user-interface bridge's checkout
// history. The mode manager owns it (CHistories.h).
#include <cstdint>
#include <list>
#include <vector>

#include "Data/HistoryKeeper.h"
#include "Data/ICheckoutHistory.h"

class CTrace;

class CCheckoutHistoryProcessing : public ICheckoutHistory {
public:
    // Opens the files in the folders (empty: the files' defaults). One keeper per history file:
    // two would each keep a ring of their own over the same file.
    explicit CCheckoutHistoryProcessing(const history::Folders& folders = {});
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
    history::Keeper<CheckoutHistoryRecord> m_keeper;
};
