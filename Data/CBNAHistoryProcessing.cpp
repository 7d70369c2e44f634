/*
 * Stores banknote insertions through one history keeper, to which it gives the file name and the
 * callback that reads the number of elements from the parameters. Adding and resizing also take a
 * trace.
 */
#include "Data/CBNAHistoryProcessing.h"

#include "Data/IParameters.h"
#include "kivtools/CTrace.h"
#include "platform/Format.h"

CBNAHistoryProcessing::CBNAHistoryProcessing(const history::Folders& folders)
    : m_keeper(
          "BNAHistory", [](IParameters& parameters) { return parameters.GetNbElementsInBNAHistory(); }, folders) {}

// The record is stored first, so calling without a trace loses only the debug text.
void CBNAHistoryProcessing::Add(const BNAHistoryRecord& record, CTrace* trace) {
    m_keeper.Add(record);
    if (trace != nullptr) {
        trace->Info(platform::Format("BNA : m_reportTime = %d m_insertedBillValue = %d m_insertedBillStatus = %d",
                                     record.m_reportTime, record.m_insertedBillValue, record.m_insertedBillStatus),
                    0, __FILE__, __LINE__);
    }
}

void CBNAHistoryProcessing::GetAll(std::vector<BNAHistoryRecord>& records) const { m_keeper.GetAll(records); }

void CBNAHistoryProcessing::Resize(std::uint32_t dimension, CTrace* trace) {
    history::TraceResize(m_keeper.Resize(dimension), "BNA history could not be resized (dimension is in arg)",
                         dimension, trace);
}
