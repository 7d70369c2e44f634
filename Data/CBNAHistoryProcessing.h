#pragma once
// The banknote acceptor's history: a ring of the last insertions, kept in the
// "BNAHistory" history files and written by the cash service on the cash
// library's event thread. The mode manager owns it (CHistories.h).
#include <cstdint>
#include <vector>

#include "Data/HistoryKeeper.h"

class CTrace;

#pragma pack(push, 1)
struct BNAHistoryRecord {
    std::int32_t m_reportTime = 0;  // seconds since 1970
    std::int32_t m_insertedBillValue = 0;
    std::int32_t m_insertedBillStatus = 0;
};
#pragma pack(pop)
static_assert(sizeof(BNAHistoryRecord) == 12);

class CBNAHistoryProcessing {
public:
    // Opens the files in the folders (empty: the files' defaults). One keeper per history file:
    // two would each keep a ring of their own over the same file.
    explicit CBNAHistoryProcessing(const history::Folders& folders = {});
    CBNAHistoryProcessing(const CBNAHistoryProcessing&) = delete;
    CBNAHistoryProcessing& operator=(const CBNAHistoryProcessing&) = delete;

    // Appends the record to both ring files; traced when a trace is given.
    void Add(const BNAHistoryRecord& record, CTrace* trace);
    // The records, the newest first.
    void GetAll(std::vector<BNAHistoryRecord>& records) const;
    // Keeps the newest records within the new dimension.
    void Resize(std::uint32_t dimension, CTrace* trace);

private:
    // The writer (the cash library's thread) and the readers (the agent's screens) meet at its lock.
    history::Keeper<BNAHistoryRecord> m_keeper;
};
