/*
 * Keeps incident records in a history keeper and, beside it, a list of alarms seen while a watch
 * is on. StartAlarmWatch empties the list, Filter appends the alarms whose rule flag is set,
 * StopAlarmWatch ends the collecting, and GetIncidentAlarm gives the first one, which a caller can
 * put into the record it passes to AddIncident. The list and the watch flag share m_watchLock; the
 * record keeper is used without it.
 */
#include "Data/CIncidentHistoryProcessing.h"

#include <string>

#include "Data/IParameters.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "Monitoring/IAlarmManager.h"
#include "platform/Format.h"

namespace {

// The non-zero values of a money list, separated by blanks.
std::string NonZeroValues(const std::int32_t (&values)[16]) {
    // The values keep their order but lose their positions: a list starting 0, 200, 0, 50 with
    // zeros after it gives "200 50", and an all-zero list gives an empty string.
    std::string text;
    for (const std::int32_t value : values) {
        if (value == 0) continue;
        if (!text.empty()) text += ' ';
        text += std::to_string(value);
    }
    return text;
}

}  // namespace

// The alarm manager is looked up once, here. If that lookup gives null, Filter records nothing and
// GetAlarmLabel returns 5 for the life of the object.
CIncidentHistoryProcessing::CIncidentHistoryProcessing(const history::Folders& folders)
    : m_keeper(
          "IncidentHistory", [](IParameters& parameters) { return parameters.GetNbElementsInIncidentHistory(); },
          folders),
      m_alarmManager(FindComponent<IAlarmManager>(ALARM_COMP)) {}

void CIncidentHistoryProcessing::AddIncident(const IncidentRecord& r, CTrace* trace) {
    m_keeper.Add(r);
    // The record has been handed to the keeper by now, so a null trace skips just the log line.
    if (trace == nullptr) return;
    trace->Info(platform::Format("Incident : m_transacSN = %d m_transacType = %d m_reportTime = %d m_mediaType = %d "
                                 "m_ticketType = %d m_nbTicketRequested = %d m_nbTicketIssued = %d m_transacValue = %d "
                                 "m_totalTxValue = %d m_paymentMean = %d m_insertedAmount = %d m_changeAmount = %d "
                                 "m_overpayment = %d m_paymentID = %d Inserted Coins = %s Inserted Bills = %s "
                                 "Returned Coins = %s Returned Bills = %s m_amountToRefund = %d m_faultyAlarmSrc = %d "
                                 "m_faultyAlarmId = %d",
                                 r.m_transacSN, r.m_transacType, r.m_reportTime, r.m_mediaType, r.m_ticketType,
                                 r.m_nbTicketRequested, r.m_nbTicketIssued, r.m_transacValue, r.m_totalTxValue,
                                 r.m_paymentMean, r.m_insertedAmount, r.m_changeAmount, r.m_overpayment, r.m_paymentID,
                                 NonZeroValues(r.m_insertedCoins), NonZeroValues(r.m_insertedBills),
                                 NonZeroValues(r.m_returnedCoins), NonZeroValues(r.m_returnedBills), r.m_amountToRefund,
                                 r.m_faultyAlarmSrc, r.m_faultyAlarmId),
                0, __FILE__, __LINE__);
}

void CIncidentHistoryProcessing::Resize(std::uint32_t dimension, CTrace* trace) {
    history::TraceResize(m_keeper.Resize(dimension), "Incident history could not be resized (dimension is in arg)",
                         dimension, trace);
}

void CIncidentHistoryProcessing::StartAlarmWatch() {
    std::lock_guard lock(m_watchLock);
    // Cleared under the same lock that sets the flag, so an alarm of an earlier watch is not taken
    // for one of this watch.
    m_incidentAlarms.clear();
    m_watching = true;
}

void CIncidentHistoryProcessing::StopAlarmWatch() {
    std::lock_guard lock(m_watchLock);
    m_watching = false;
}

int CIncidentHistoryProcessing::Filter(const CKIVEvent& alarmEvent, CTrace* trace) {
    std::int16_t component = 0;
    std::int16_t alarm = 0;
    std::int32_t state = 0;
    // Arguments 0, 1 and 2 are component, alarm and state. An event lacking one of them is ignored
    // with 0, the same result as for a recorded alarm.
    if (alarmEvent.GetShort(0, component) != 0 || alarmEvent.GetShort(1, alarm) != 0 ||
        alarmEvent.GetLong(2, state) != 0) {
        return 0;
    }
    {
        std::lock_guard lock(m_watchLock);
        if (m_alarmManager == nullptr || !m_watching || state == 0) return 0;
    }
    // Used for the trace alone: component 12 with alarm 5 gives 1205.
    const int identifier = component * 100 + alarm;
    // The alarm manager is asked outside the watch lock.
    const bool canCause = m_alarmManager->IsAlarmRuleFlagSet(component, alarm);
    if (canCause) {
        std::lock_guard lock(m_watchLock);
        // Appended at the back with no check for duplicates, so the front stays the earliest
        // recorded alarm.
        m_incidentAlarms.emplace_back(component, alarm);
    }
    if (trace != nullptr) {
        trace->Trace(CTrace::kInfo, identifier, __FILE__, __LINE__,
                     canCause
                         ? "In CIncidentHistoryProcessing::Filter() - Alarm %d stored in case of transaction incident"
                         : "In CIncidentHistoryProcessing::Filter() - Alarm %d cannot cause a transaction incident",
                     identifier);
    }
    return 0;
}

bool CIncidentHistoryProcessing::GetIncidentAlarm(std::int16_t& component, std::int16_t& alarm) const {
    std::lock_guard lock(m_watchLock);
    if (m_incidentAlarms.empty()) return false;
    // Read but not removed, so repeated calls give the same alarm until StartAlarmWatch clears the
    // list.
    component = m_incidentAlarms.front().first;
    alarm = m_incidentAlarms.front().second;
    return true;
}

int CIncidentHistoryProcessing::GetAlarmLabel(const IncidentRecord& record, std::string& text, bool english) {
    // 5 stands for a missing alarm manager; otherwise the manager's own result is passed on. The
    // call also needs an output for the source text, which is dropped here.
    if (m_alarmManager == nullptr) return 5;
    std::string source;
    return m_alarmManager->GetAlarmHistoryTexts(record.m_faultyAlarmSrc, record.m_faultyAlarmId, english, text, source);
}
