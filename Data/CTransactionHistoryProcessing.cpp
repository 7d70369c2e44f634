/*
 * Forwards transaction records to a history keeper built with a history name, the folders and a
 * callback that asks the parameters for the display count. A resize hands the keeper's result to
 * the shared trace helper.
 */
#include "Data/CTransactionHistoryProcessing.h"

#include "Data/IParameters.h"

CTransactionHistoryProcessing::CTransactionHistoryProcessing(const history::Folders& folders)
    : m_keeper(
          "TransactionHistory",
          [](IParameters& parameters) { return static_cast<int>(parameters.Get_TFA_NbTransactionDisplay(0)); },
          folders) {}

void CTransactionHistoryProcessing::AddTransaction(const TransactionHistoryRecord& record, CTrace*) {
    m_keeper.Add(record);
}

void CTransactionHistoryProcessing::Resize(std::uint32_t dimension, CTrace* trace) {
    history::TraceResize(m_keeper.Resize(dimension), "Transaction history could not be resized (dimension is in arg)",
                         dimension, trace);
}
