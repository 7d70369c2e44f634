#pragma once
// The equipment's events (box changes, agent log-ons, token containers,
// recycler replenishments), kept in the "EventHistory" history files for the
// agent's screens and receipts. The mode manager owns it (CHistories.h).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Data/HistoryKeeper.h"

class CTrace;

#pragma pack(push, 1)
struct EventHistoryRecord {
    std::int32_t agentId = 0;
    std::int32_t eventTime = 0;  // seconds since 1970
    std::int32_t eventKind = 0;
    std::int32_t recordType = 0;
    std::int32_t direction = 0;
    std::int32_t boxSerialNumber = 0;
    std::int32_t entryCount = 0;
    std::int32_t amount = 0;  // in tenths
    std::int32_t totalCount = 0;
    std::int32_t unused = 0;
    std::uint32_t transactionNumber[2] = {};  // low half first
    std::int32_t denominationIndexes[16] = {};
    std::int32_t faceValues[16] = {};  // in tenths
    std::int32_t counts[16] = {};
    std::int32_t drumInitialCounts[4] = {};
    std::int32_t drumFinalCounts[4] = {};
    std::int32_t drumUnitValues[4] = {};
    std::int32_t grandTotal = 0;
    std::int32_t insertedTotal = 0;
    std::int32_t drumDenominationIndexes[6] = {};
    std::int32_t drumFaceValues[6] = {};
    std::int32_t statusEntries[7][38] = {};
};
#pragma pack(pop)
static_assert(sizeof(EventHistoryRecord) == 1408);
static_assert(offsetof(EventHistoryRecord, transactionNumber) == 40);
static_assert(offsetof(EventHistoryRecord, drumInitialCounts) == 240);
static_assert(offsetof(EventHistoryRecord, statusEntries) == 344);

class CEventHistoryProcessing {
public:
    // Opens the files in the folders (empty: the files' defaults). One keeper per history file:
    // two would each keep a ring of their own over the same file.
    explicit CEventHistoryProcessing(const history::Folders& folders = {});
    CEventHistoryProcessing(const CEventHistoryProcessing&) = delete;
    CEventHistoryProcessing& operator=(const CEventHistoryProcessing&) = delete;

    // Appends the record to both ring files.
    void AddEvent(const EventHistoryRecord& record, CTrace* trace);
    // The records, the newest first.
    void GetAll(std::vector<EventHistoryRecord>& records) const { m_keeper.GetAll(records); }
    // Keeps the newest records within the new dimension.
    void Resize(std::uint32_t dimension, CTrace* trace);

private:
    history::Keeper<EventHistoryRecord> m_keeper;
};
