/*
 * Keeps the agents' checkouts through one history keeper, which gets the file name and a callback
 * reading the display count from the parameters.
 */
#include "Data/CCheckoutHistoryProcessing.h"

#include "Data/IParameters.h"

CCheckoutHistoryProcessing::CCheckoutHistoryProcessing(const history::Folders& folders)
    : m_keeper(
          "CheckoutHistory",
          [](IParameters& parameters) { return static_cast<int>(parameters.Get_TFA_NbTransactionDisplay(0)); },
          folders) {}

void CCheckoutHistoryProcessing::Add(const CheckoutHistoryRecord& record, CTrace*) { m_keeper.Add(record); }

// The keeper fills a vector, so the records pass through one; assign replaces the list's old
// content and keeps the order.
void CCheckoutHistoryProcessing::GetAll(std::list<CheckoutHistoryRecord>& records) const {
    std::vector<CheckoutHistoryRecord> all;
    m_keeper.GetAll(all);
    records.assign(all.begin(), all.end());
}

void CCheckoutHistoryProcessing::Resize(std::uint32_t dimension, CTrace* trace) {
    history::TraceResize(m_keeper.Resize(dimension), "Checkout history could not be resized (dimension is in arg)",
                         dimension, trace);
}
