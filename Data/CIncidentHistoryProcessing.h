#pragma once
// The transaction incidents, kept in the "IncidentHistory" history files, and
// the watch of the alarms raised during a payment: the first one that can
// cause an incident becomes the faulty alarm of the incident recorded at the
// payment's end. The mode manager owns it (CHistories.h).
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Data/HistoryKeeper.h"
#include "platform/RecursiveLock.h"

class CKIVEvent;
class CTrace;
class IAlarmManager;

#pragma pack(push, 1)
struct IncidentRecord {
    std::int32_t m_transacSN = 0;
    std::int32_t m_transacType = 0;
    std::int32_t m_reportTime = 0;  // seconds since 1970
    std::int32_t m_mediaType = 0;
    std::int32_t m_ticketType = 0;
    std::int32_t m_nbTicketRequested = 0;
    std::int32_t m_nbTicketIssued = 0;
    std::int32_t m_transacValue = 0;
    std::int32_t m_totalTxValue = 0;
    std::int32_t m_paymentMean = 0;
    std::int32_t m_insertedAmount = 0;
    std::int32_t m_changeAmount = 0;
    std::int32_t m_overpayment = 0;
    std::int32_t m_paymentID = 0;
    std::int32_t m_insertedCoins[16] = {};
    std::int32_t m_insertedBills[16] = {};
    std::int32_t m_returnedCoins[16] = {};
    std::int32_t m_returnedBills[16] = {};
    std::int32_t m_amountToRefund = 0;
    std::int16_t m_faultyAlarmSrc = 0;
    std::int16_t m_faultyAlarmId = 0;
    std::int32_t m_extra = 0;
};
#pragma pack(pop)
static_assert(sizeof(IncidentRecord) == 324);
static_assert(offsetof(IncidentRecord, m_insertedCoins) == 56);
static_assert(offsetof(IncidentRecord, m_amountToRefund) == 312);

class CIncidentHistoryProcessing {
public:
    // Opens the files in the folders (empty: the files' defaults). One keeper per history file:
    // two would each keep a ring of their own over the same file.
    explicit CIncidentHistoryProcessing(const history::Folders& folders = {});
    CIncidentHistoryProcessing(const CIncidentHistoryProcessing&) = delete;
    CIncidentHistoryProcessing& operator=(const CIncidentHistoryProcessing&) = delete;

    // Appends the record to both ring files; traced when a trace is given.
    void AddIncident(const IncidentRecord& record, CTrace* trace);
    // The records, the newest first.
    void GetAll(std::vector<IncidentRecord>& records) const { m_keeper.GetAll(records); }
    // Keeps the newest records within the new dimension.
    void Resize(std::uint32_t dimension, CTrace* trace);

    // Empties the incident alarm list and starts watching.
    void StartAlarmWatch();
    // Stops watching; the list keeps its content.
    void StopAlarmWatch();
    // Records a raised alarm that can cause an incident while watching; 0.
    int Filter(const CKIVEvent& alarmEvent, CTrace* trace);
    // The first recorded alarm; false, the outputs unchanged, when none.
    bool GetIncidentAlarm(std::int16_t& component, std::int16_t& alarm) const;
    // The description of the record's faulty alarm: 0, or 5 when none.
    int GetAlarmLabel(const IncidentRecord& record, std::string& text, bool english);

private:
    history::Keeper<IncidentRecord> m_keeper;
    IAlarmManager* m_alarmManager = nullptr;
    mutable platform::RankedMutex m_watchLock{platform::locks::kIncidentWatch};
    bool m_watching = false;
    std::list<std::pair<std::int16_t, std::int16_t>> m_incidentAlarms;
};
