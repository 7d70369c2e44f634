/*
 * Hands event records to a history keeper that is given the "EventHistory" name, a callback
 * reading one number from the parameters, and the folders; only resizing uses the trace, to report
 * the keeper's result.
 */
#include "Data/CEventHistoryProcessing.h"

#include "Data/IParameters.h"

CEventHistoryProcessing::CEventHistoryProcessing(const history::Folders& folders)
    : m_keeper(
          "EventHistory",
          [](IParameters& parameters) { return static_cast<int>(parameters.Get_TFA_NbTransactionDisplay(0)); },
          folders) {}

void CEventHistoryProcessing::AddEvent(const EventHistoryRecord& record, CTrace*) { m_keeper.Add(record); }

void CEventHistoryProcessing::Resize(std::uint32_t dimension, CTrace* trace) {
    history::TraceResize(m_keeper.Resize(dimension), "Event history could not be resized (dimension is in arg)",
                         dimension, trace);
}
