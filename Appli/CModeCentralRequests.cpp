// The mode manager's handling of the central system's status events: the
// link's state, the service and station requests and the station context.
#include <algorithm>
#include <string>

#include "Appli/CMode.h"
#include "Appli/CModeSwitch.h"
#include "Appli/ModeAlarms.h"
#include "Appli/ModeClock.h"
#include "kivtools/CTimer.h"
#include "kivtools/CTrace.h"
#include "Monitoring/IAlarmManager.h"

namespace {

constexpr std::uint16_t kArgumentsTag = 2;
// The whole argument block is fetched into a buffer of this size on the stack, although the
// handlers look only at its first byte.
constexpr std::size_t kArgumentsSize = 4096;
constexpr std::uint16_t kLogicalNumberTag = 4;
constexpr std::uint16_t kFtpServerTag = 5;
constexpr std::uint16_t kStationReferenceTag = 11;
constexpr int kStationNames = 0;

// Results and codes of the answers to the central system's requests.
constexpr std::int32_t kDone = 1;
// Both request handlers start from this result, so that each early refusal is answered without
// further code.
constexpr std::int32_t kRefused = 2;
constexpr std::int32_t kNoChange = 3;
constexpr std::int32_t kOutOfServiceCode = 4;
constexpr std::int32_t kInServiceCode = 5;
constexpr std::int32_t kStationClosingCode = 13;
constexpr std::int32_t kPendingCode = 36;

}  // namespace

// Sorts the events by user type. Only the service and station closing requests send a completion
// response; the other branches act or trace without one.
void CMode::OnCentralStatus(const CKIVEvent& event) {
    const std::int16_t userType = event.GetUserType();
    switch (userType) {
        case CENTRAL_EVT_STATUS:
            OnCentralLinkStatus(event);
            break;
        case CENTRAL_EVT_RECFILE:
            m_trace->Info("CMode OnStatus User Type RECFILE", userType, __FILE__, __LINE__);
            m_trace->Info("CMode OnStatus RECFILE Status", event.GetStatus(), __FILE__, __LINE__);
            break;
        case CENTRAL_EVT_ENABLE:
            OnServiceRequest(event);
            break;
        case CENTRAL_EVT_SEND_VERSION:
            m_trace->Printf("CMode::OnStatus", userType, __FILE__, __LINE__);
            SendParamVersions();
            break;
        case CENTRAL_EVT_STACLO:
            OnStationClosingRequest(event);
            break;
        case CENTRAL_EVT_SET_CTX:
            OnStationContext(event);
            break;
        case CENTRAL_EVT_SEND_SOFTWARE_VERSION:
            m_trace->Printf("CMode::OnStatus", userType, __FILE__, __LINE__);
            m_timers[TIMER_FIRMWARE_RETRY]->Disarm();  // a new request starts the list again
            // Only the step is set back here; this call sends no versions itself.
            m_softwareVersionsStep = ESoftwareVersionsStep::Start;
            break;
        default:
            m_trace->Info("CMode OnStatus User Type unknown", userType, __FILE__, __LINE__);
            break;
    }
}

// Status 0 means the link is up, any other value that it is lost. The two branches mirror each
// other: losing the link sets the time table and standalone timers, and regaining it disarms both.
void CMode::OnCentralLinkStatus(const CKIVEvent& event) {
    m_standalone = event.GetStatus() != 0;
    ModeCauses& causes = m_switch->Causes();
    // The switch gets its own copy of the flag, so both copies must be changed together.
    causes.standalone = m_standalone;
    if (m_standalone) {
        m_trace->Printf("CMode::OnStatus - Standalone mode - activating time table timer", 0, __FILE__, __LINE__);
        SetTimeTableTimer();
        // A further report of the lost link restarts the count.
        m_context.standaloneStartTime = static_cast<std::int32_t>(ModeNowSeconds());
        // The start time goes to the context and to the causes, and is saved before
        // SetStandaloneTimer is called, so that the timer is set with the new start in place.
        causes.standaloneStart = m_context.standaloneStartTime;
        SaveContext();
        SetStandaloneTimer();
    } else {
        m_trace->Printf("CMode::OnStatus - SC link established - reseting time table timer", 0, __FILE__, __LINE__);
        m_timers[TIMER_TIME_TABLE]->Disarm();
        m_timers[TIMER_MAX_STANDALONE]->Disarm();
        // The last MODSTA value is sent again from the context, so the central system learns the
        // present value after the break without waiting for the next change.
        m_trace->Printf("CMode::OnStatus - MODSTA produced", m_context.lastModsta, __FILE__, __LINE__);
        if (IModeCentralProxy* proxy = m_switch->Neighbours().centralProxy)
            proxy->SetStatusChangeEvent(STATUS_TAG_MODSTA, MakeStatusRecord(STATUS_TAG_MODSTA, m_context.lastModsta));
    }
}

// Common gate of the service and station closing requests. The checks run in order and the first
// that fails picks the trace. A true result also guarantees that m_alarmManager is set, which is
// why the callers use it without testing it again.
bool CMode::AcceptCentralRequest(bool haveArguments, const char* standaloneText, const char* noArgumentsText) {
    if (!m_alarmManager) {
        m_trace->Error("OnStatus() - m_pAlarmManager NULL pointer", 0, __FILE__, __LINE__);
        return false;
    }
    if (m_standalone) {
        m_trace->Error(standaloneText, 0, __FILE__, __LINE__);
        return false;
    }
    if (!haveArguments) {
        m_trace->Error(noArgumentsText, 0, __FILE__, __LINE__);
        return false;
    }
    return true;
}

// Turns the request into alarms and answers with a code and a result. The refusals skip the alarms
// but still reach the answer at the end; only a missing proxy leaves the request unanswered.
void CMode::OnServiceRequest(const CKIVEvent& event) {
    std::int32_t result = kRefused;
    std::uint8_t arguments[kArgumentsSize];
    // The buffer is not initialised, so its first byte may be read only when this is true; the
    // test below relies on the short-circuit.
    const bool haveArguments = event.GetData(kArgumentsTag, arguments, sizeof arguments) == 0;
    // The request is read before any refusal, so that a refused out-of-service
    // request is answered under its own code.
    const bool requestedOOS = haveArguments && arguments[0] == 0;
    if (AcceptCentralRequest(haveArguments, "OnStatus() - INSVCE/OUTSVCE rcv while disconnected from SPS...",
                             "OnStatus() - INSVCE/OUTSVCE rcv but could not retrieve CentralProxy args")) {
        const bool outOfService = AlarmValue(MODEMNGR_COMP, modealarm::kOutOfServiceRequested) != 0;
        const bool endOfDay = AlarmValue(APPLICATION_COMP, modealarm::kEndOfBusinessDay) != 0;
        m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "l_requestedOOS= %d l_OOS=%d", requestedOOS ? 1 : 0,
                       outOfService ? 1 : 0);
        m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "l_requestedOOS= %d l_isEndOfDayOOS=%d",
                       requestedOOS ? 1 : 0, endOfDay ? 1 : 0);
        // No change means that both alarms already match the request. Asking for service with the
        // out-of-service alarm at 0 but the end-of-day alarm at 1 is therefore a real change, and
        // clears the latter.
        if (requestedOOS == outOfService && requestedOOS == endOfDay) {
            result = kNoChange;
            m_trace->Warning("OnStatus() - INSVCE/OUTSVCE rcv rcv but identical to previous value", 0, __FILE__,
                             __LINE__);
        } else {
            result = kDone;
            m_alarmManager->SignalAlarm(MODEMNGR_COMP, modealarm::kOutOfServiceRequested, requestedOOS ? 1 : 0);
            // Going into service also ends the end-of-day condition, which would otherwise remain
            // raised. An out-of-service request leaves that alarm as it is.
            if (!requestedOOS) m_alarmManager->SignalAlarm(APPLICATION_COMP, modealarm::kEndOfBusinessDay, 0);
            // The value is turned round for the trace, because the argument uses 1 for in service
            // while requestedOOS is true for out of service.
            m_trace->Info("OnStatus() - INSVCE/OUTSVCE rcv (cf arg 1=IN_SERVICE, 0=OUT_OF_SERVICE)",
                          requestedOOS ? 0 : 1, __FILE__, __LINE__);
        }
    }
    IModeCentralProxy* proxy = m_switch->Neighbours().centralProxy;
    if (!proxy) return;
    // Read once before answering, as the in-service branch clears the flag afterwards.
    const bool pending = proxy->GetPendingFlag();
    if (requestedOOS) {
        // While the flag is set, either kind of request is answered with 36 in place of 4 or 5. An
        // out-of-service request leaves the flag standing; an in-service one clears it after its
        // answer.
        proxy->SetCompletionResponse(pending ? kPendingCode : kOutOfServiceCode, result);
    } else if (pending) {
        proxy->SetCompletionResponse(kPendingCode, result);
        proxy->ClearPendingFlag();
    } else {
        proxy->SetCompletionResponse(kInServiceCode, result);
    }
}

// Works like the service request but with a single alarm and a single answer code, 13; only the
// result tells refused, unchanged and done apart.
void CMode::OnStationClosingRequest(const CKIVEvent& event) {
    std::int32_t result = kRefused;
    std::uint8_t arguments[kArgumentsSize];
    const bool haveArguments = event.GetData(kArgumentsTag, arguments, sizeof arguments) == 0;
    if (AcceptCentralRequest(haveArguments, "OnStatus() - STACLO rcv while disconnected from SPS...",
                             "OnStatus() - STACLO rcv but could not retrieve CentralProxy args")) {
        const std::int16_t requested = arguments[0];  // 1 closes the station, 0 opens it
        // Reduced to 0 or 1 so that it can be compared directly with the requested byte: a request
        // of 1 on a station already closed gives kNoChange.
        const std::int16_t closed = AlarmValue(MODEMNGR_COMP, modealarm::kStationClosed) != 0 ? 1 : 0;
        if (requested == closed) {
            result = kNoChange;
            m_trace->Warning("OnStatus() - STACLO rcv rcv but identical to previous value", 0, __FILE__, __LINE__);
        } else {
            result = kDone;
            m_alarmManager->SignalAlarm(MODEMNGR_COMP, modealarm::kStationClosed, requested);
            m_trace->Info("OnStatus() - STACLO rcv (cf arg 1=IN_SERVICE, 0=OUT_OF_SERVICE)", requested == 0 ? 1 : 0,
                          __FILE__, __LINE__);
            m_context.stationState = requested == 1 ? kStationClosedState : kStationOpen;  // saved with the next save
        }
    }
    if (IModeCentralProxy* proxy = m_switch->Neighbours().centralProxy)
        proxy->SetCompletionResponse(kStationClosingCode, result);
}

// Takes over the station context in steps that build on each other: store and save the new values,
// check the station against the parameters, then reload the configuration if the station changed.
void CMode::OnStationContext(const CKIVEvent& event) {
    m_trace->Printf("CMode::OnStatus Process context message", 0, __FILE__, __LINE__);
    // Must be read before the new number is stored, or the comparison that triggers the reload
    // would never see a difference.
    const std::int32_t oldStationId = GetStationId();
    std::int32_t logicalNumber = 0;
    event.GetLong(kLogicalNumberTag, logicalNumber);
    // With the bypass set, the station number in the event is ignored and the present one stays;
    // the logical number and the server are still taken over.
    if (!m_bypassStationId) {
        std::int32_t stationId = 0;
        if (event.GetLong(kStationReferenceTag, stationId) == 0) std::atomic_ref(m_context.stationId).store(stationId);
    }
    // The size passed is that of the context field itself, so it follows if the field is resized.
    event.GetData(kFtpServerTag, m_context.ftpServer, sizeof m_context.ftpServer);

    SetLogicalId(logicalNumber);
    m_context.logicalNumber = logicalNumber;
    SaveContext();

    // Read back instead of using the event's value, because the number in force may be the old
    // one, under the bypass or when the event carries none.
    const std::int32_t stationId = GetStationId();
    DictionaryMap stations;
    if (IModeParameters* parameters = m_switch->Neighbours().parameters)
        parameters->GetProduct(kStationNames, stations);
    // Without parameters the map stays empty, so the station then counts as invalid and the alarm
    // is raised.
    const bool invalid = stations.find(stationId) == stations.end();
    m_trace->Trace(invalid ? CTrace::kWarning : CTrace::kDebug, 0, __FILE__, __LINE__,
                   "In Mode.cpp, raising invalid station ID alarm (station ID = %d )", stationId);
    // Signalled with 0 as well as 1, so a valid station lowers an alarm left by an earlier
    // context.
    if (m_alarmManager) m_alarmManager->SignalAlarm(MODEMNGR_COMP, modealarm::kInvalidStation, invalid ? 1 : 0);

    // Reloads only on a real change, and only after the new context has been saved. Receiving the
    // same context twice reloads at most once.
    if (stationId != oldStationId) CompleteReloadConfig();

    const std::string stars(43, '*');
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                   " \t\t\t\t\n\t\t\t\t%s\n\t\t\t\t*  Central Station Context\n\t\t\t\t%s\n"
                   "\t\t\t\t*  Logical Number                : %d\n"
                   "\t\t\t\t*  Station ID                    : %d\n"
                   "\t\t\t\t*  Equipment ID                  : %d\n"
                   "\t\t\t\t*  Equipment station Ref. Number : %d\n\t\t\t\t%s\n",
                   stars, stars, logicalNumber, stationId, m_context.machineIdDecimal, m_context.logicalNumber, stars);
}
