// The mode manager's start and end of the business day, run at once or
// delayed while an agent is logged on or a transaction runs.
#include "Appli/BusinessDay.h"
#include "Appli/CMode.h"
#include "Appli/CModeSwitch.h"
#include "Appli/ModeAlarms.h"
#include "Appli/ModeClock.h"
#include "Appli/ModeCounters.h"
#include "Data/IFinancialCounter.h"
#include "Data/IMaintenanceCounter.h"
#include "kivtools/CTimer.h"
#include "kivtools/CTrace.h"
#include "kivtools/TimeConversion.h"
#include "Monitoring/IAlarmManager.h"
#include "platform/Format.h"
#include "Services/Inta/TirovandRecords.h"

namespace {

using modealarm::kEndOfBusinessDay;
using modealarm::kNewSoftwareInstalled;
using modealarm::kOutOfServiceRequested;
using namespace modecounter;
constexpr std::int32_t kCloseBusinessDayLogs = 2;

// Local date and time texts of now, and the time as a number (HHMMSS).
template <class Request>
void FillLocalTime(Request& request) {
    // The clock is read once for all three fields, so date and time still belong together around
    // midnight.
    const std::tm local = ModeLocalNow();
    request.localTime = platform::Format("%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
    request.localDate = platform::Format("%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // The text is read as decimal, so leading zeros just vanish: 080503 becomes 80503.
    request.localTimeNumber = std::stoi(request.localTime);
}

// Hours, minutes and seconds of a number of seconds.
struct HMS {
    int h, m, s;
};
// Hours are not wrapped at 24: 3725 gives 1, 2, 5 and 90000 gives 25, 0, 0.
HMS Split(std::int64_t seconds) {
    return {static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60)};
}

}  // namespace

// Without an application neighbour there is no transaction to wait for, so only an open agent
// session blocks the change of day.
bool CMode::CanRunBusinessDay() {
    IModeApplication* application = m_switch->Neighbours().application;
    return !IsAgentSessionOpen() && !(application && application->IsTransactionInProgress());
}

// Request 1 is a start and any other value an end, here and in the replay. A request that can't
// run now joins the back of the queue and waits for ReplayBusinessDayRequests.
void CMode::RunOrDelayBusinessDay(int request) {
    if (CanRunBusinessDay()) {
        request == 1 ? StartOfBusinessDay() : EndOfBusinessDay();
        return;
    }
    m_trace->Printf(request == 1 ? "OnTimer - Start of business delayed ! (agent logged or transaction in progress)"
                                 : "OnTimer - End of business delayed ! (agent logged or transaction in progress)",
                    0, __FILE__, __LINE__);
    m_businessDayRequests.push_back(request);
}

void CMode::ReplayBusinessDayRequests() {
    // The condition is tested again before each request, since running one may change it. Requests
    // run in the order they were delayed, so an end queued before a start is still carried out
    // first.
    while (!m_businessDayRequests.empty() && CanRunBusinessDay()) {
        const int request = m_businessDayRequests.front();
        // Removed before it runs, so a nested replay would not find the same request again.
        m_businessDayRequests.pop_front();
        request == 1 ? StartOfBusinessDay() : EndOfBusinessDay();
    }
}

// Does nothing unless sign-on is configured and a reader is present. Success needs both a kOk
// result and zeros in reply values 2 and 3; a failure is only traced, and the start of the day
// goes on.
void CMode::SignOn() {
    IModeFrontReader* reader = m_switch->Neighbours().frontReader;
    if (!m_signOn || !reader) return;
    STirovandSignOnRequest request;
    request.traceNumber = "000001";
    FillLocalTime(request);
    STirovandReply reply;
    // A reader that failed may have left the reply untouched: that is no success.
    if (const int result = reader->TirovandSignOn(request, reply); result != IModeFrontReader::kOk) {
        m_trace->Warning("CMode::StartOfBusinessDay Sign on Failed", result, __FILE__, __LINE__);
    } else if (reply.values[2] != 0 || reply.values[3] != 0) {
        m_trace->Warning("CMode::StartOfBusinessDay Sign on Failed[T3900]", reply.values[2], __FILE__, __LINE__);
        m_trace->Warning("CMode::StartOfBusinessDay Sign on Failed[T3901]", reply.values[3], __FILE__, __LINE__);
    } else {
        m_trace->Info("CMode::StartOfBusinessDay Sign on Success", 0, __FILE__, __LINE__);
    }
}

// Counterpart of SignOn at the end of the day, under the same m_signOn setting and with the same
// two-stage check of the reply. A failure does not stop the closing steps that follow in the
// callers.
void CMode::CheckOut() {
    IModeFrontReader* reader = m_switch->Neighbours().frontReader;
    if (!m_signOn || !reader) return;
    STirovandCheckOutRequest request;
    FillLocalTime(request);
    STirovandReply reply;
    if (const int result = reader->TirovandCheckOut(request, reply); result != IModeFrontReader::kOk) {
        m_trace->Warning("CMode::EndOfBusinessDay Check out Failed", result, __FILE__, __LINE__);
    } else if (reply.values[2] != 0 || reply.values[3] != 0) {
        m_trace->Warning("CMode::EndOfBusinessDay Check out Failed[T3900]", reply.values[2], __FILE__, __LINE__);
        m_trace->Warning("CMode::EndOfBusinessDay Check out Failed[T3901]", reply.values[3], __FILE__, __LINE__);
    } else {
        m_trace->Info("CMode::EndOfBusinessDay Check out Success", 0, __FILE__, __LINE__);
    }
}

// Clears the end-of-day condition first, then either reboots for new software or opens the day. On
// the reboot path businessDayState and lastVersionCheckDate stay as they were, and no download is
// asked for.
void CMode::StartOfBusinessDay() {
    m_trace->Info(
        " \n\t\t\t\t*------------------------ \n\t\t\t\t* Start of Business Day *\n\t\t\t\t*------------------------ ",
        0, __FILE__, __LINE__);
    if (m_maintenanceCounter) m_maintenanceCounter->SetValue(kClearedAtDayStartAndEnd, 0, true);
    SignOn();
    // The end-of-day alarm also decides whether the out-of-service request is lifted: if it is
    // already clear, an out-of-service request made during the day stays in force.
    if (AlarmValue(APPLICATION_COMP, kEndOfBusinessDay) != 0) {
        m_alarmManager->SignalAlarm(APPLICATION_COMP, kEndOfBusinessDay, 0);
        m_alarmManager->SignalAlarm(MODEMNGR_COMP, kOutOfServiceRequested, 0);
        m_trace->Info("StartOfBusinessDay() - ALARM_END_OF_BUSSINESS_DAY clearing", 0, __FILE__, __LINE__);
    } else {
        m_trace->Info("StartOfBusinessDay() - ALARM_END_OF_BUSSINESS_DAY already be clear", 0, __FILE__, __LINE__);
    }
    if (AlarmValue(VERSION_COMP, kNewSoftwareInstalled) != 0) {
        m_trace->Warning("CMode::OnTimer - Software updated at start of business day - REBOOTING !!!", 0, __FILE__,
                         __LINE__);
        // The reboot is counted before the shutdown is requested, so the count does not depend on
        // what still runs afterwards.
        UpdateModeCounters(COUNTERS_UPDATE_REBOOT);
        SetAgentShutdown(REBOOT);
    } else {
        // 1 means open and 0 closed; SetBusinessDayTimers hands this state to the planning.
        m_context.businessDayState = 1;
        m_context.lastVersionCheckDate = TodayLocalMidnight();
        SaveContext();
        // A refused download is traced by the version manager; the link-up starts one again.
        if (!m_standalone && m_switch->Neighbours().version) (void)m_switch->Neighbours().version->DownloadEODbyAgent();
    }
    m_trace->Debug("StartOfBusinessDay() - End", 0, __FILE__, __LINE__);
}

// Closes the day in a fixed order: archives, saved state, counters, card reader, check-out, log
// files, download and last the alarm. Absent neighbours are skipped one by one, so the remaining
// steps still run.
void CMode::EndOfBusinessDay() {
    m_trace->Debug("EndOfBusinessDay - CleanArchive", 0, __FILE__, __LINE__);
    if (IModeCashService* cash = m_switch->Neighbours().cash)
        (void)cash->CleanArchive();  // false: no archive folder set
    m_trace->Debug("EndOfBusinessDay - ArchivePreviousTraces", 0, __FILE__, __LINE__);
    m_trace->Info(
        " \n\t\t\t\t*---------------------- \n\t\t\t\t* End of Business Day *\n\t\t\t\t*---------------------- ", 0,
        __FILE__, __LINE__);
    // The closed state is saved before the reader and the central proxy are called, so an
    // interruption in those steps leaves the day recorded as closed.
    m_context.businessDayState = 0;
    SaveContext();
    if (m_maintenanceCounter) {
        m_maintenanceCounter->SetValue(kClearedAtDayEnd, 0, true);
        // Unlike the two counters around it, which return to 0, this one is overwritten with the
        // current day number.
        m_maintenanceCounter->SetValue(kLastEndOfDayNumber, TimeToDays1997(static_cast<std::time_t>(ModeNowSeconds())),
                                       true);
        m_maintenanceCounter->SetValue(kClearedAtDayStartAndEnd, 0, true);
    }
    const ModeNeighbours& n = m_switch->Neighbours();
    if (n.bankCardReader) (void)n.bankCardReader->EndOfBusinessDay();  // a refusal changes nothing here
    CheckOut();
    if (n.centralProxy) n.centralProxy->ComputeLogFiles(kCloseBusinessDayLogs, 0);
    // A refused download is traced by the version manager; the link-up starts one again.
    if (!m_standalone && n.version) (void)n.version->DownloadEODbyAgent();
    if (m_financialCounter) m_financialCounter->OnEndOfBusinessDay();
    // An alarm already up is left alone, unless start and end of day fall at the same time; then
    // it is lowered. In that setting the branch below never raises it either, so the machine is
    // not held in the end-of-day state.
    if (AlarmValue(APPLICATION_COMP, kEndOfBusinessDay) == 1) {
        m_trace->Info("EndOfBusinessDay() - ALARM_END_OF_BUSSINESS_DAY already be raised", 0, __FILE__, __LINE__);
        if (m_startEqualsEnd) {
            m_trace->Info(
                "EndOfBusinessDay() - ALARM_END_OF_BUSSINESS_DAY already be raised but dayend and daystart same so clear",
                0, __FILE__, __LINE__);
            m_alarmManager->SignalAlarm(APPLICATION_COMP, kEndOfBusinessDay, 0);
        }
    } else if (!m_startEqualsEnd && m_alarmManager) {
        m_alarmManager->SignalAlarm(APPLICATION_COMP, kEndOfBusinessDay, 1);
        m_trace->Info("EndOfBusinessDay() - ALARM_END_OF_BUSSINESS_DAY raising", 0, __FILE__, __LINE__);
    }
    m_trace->Debug("EndOfBusinessDay() - End", 0, __FILE__, __LINE__);
}

// Plans both timers afresh from the configured times. If the plan finds that the stored state no
// longer fits the time of day, the missing change is made here at once, before the timers are
// armed.
void CMode::SetBusinessDayTimers() {
    m_trace->Printf("SetBusinessDayTimers - begin", 0, __FILE__, __LINE__);
    IModeParameters* parameters = m_switch->Neighbours().parameters;
    if (!parameters) {
        // Leaves before the timers are touched, so any delays already armed stay in force.
        m_trace->Error("SetBusinessDayTimers - m_pParameters is NULL Pointer", 0, __FILE__, __LINE__);
        return;
    }
    // Both are stopped before the new plan is made, so that an old delay can't fire alongside the
    // new ones.
    m_timers[TIMER_START_OF_DAY]->Disarm();
    m_timers[TIMER_END_OF_DAY]->Disarm();
    const std::tm local = ModeLocalNow();
    // 08:05:03 gives 28800 + 300 + 3 = 29103.
    const std::int32_t secondsOfDay = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    const BusinessDayPlan plan = PlanBusinessDay(secondsOfDay, parameters->GetStartBusinessDay(),
                                                 parameters->GetEndBusinessDay(), m_context.businessDayState == 1);
    // Kept as a member because EndOfBusinessDay needs it later to decide about the alarm.
    m_startEqualsEnd = plan.startEqualsEnd;
    const ModeNeighbours& n = m_switch->Neighbours();
    if (plan.action == BusinessDayPlan::Action::EndDay) {
        m_trace->Debug("CMode::SetBusinessDayTimers - business day must be ended", 0, __FILE__, __LINE__);
        // A shorter closing than EndOfBusinessDay: it leaves the archives, the maintenance
        // counters, the download and the end-of-day alarm alone. It also runs without asking
        // CanRunBusinessDay.
        m_context.businessDayState = 0;
        if (n.bankCardReader) (void)n.bankCardReader->EndOfBusinessDay();  // a refusal changes nothing here
        CheckOut();
        if (n.centralProxy) n.centralProxy->ComputeLogFiles(kCloseBusinessDayLogs, 0);
        SaveContext();
        if (m_financialCounter) m_financialCounter->OnEndOfBusinessDay();
    } else if (plan.action == BusinessDayPlan::Action::StartDay) {
        m_trace->Debug("CMode::SetBusinessDayTimers - business day must be started", 0, __FILE__, __LINE__);
        // A shorter opening than StartOfBusinessDay: no alarm is cleared and no new software is
        // looked for, so it can't lead to a reboot.
        m_context.businessDayState = 1;
        m_context.lastVersionCheckDate = TodayLocalMidnight();
        if (n.bankCardReader) (void)n.bankCardReader->StartOfBusinessDay();  // a refusal changes nothing here
        SignOn();
        SaveContext();
    }
    // Called after the state change above, because the trace prints the current state.
    TraceBusinessDayPlan(*parameters, plan.startDelayMs, plan.endDelayMs);
    // Both timers are armed whatever the action was, so a catch-up does not replace the next
    // regular start or end.
    ArmTimer(TIMER_START_OF_DAY, plan.startDelayMs);
    ArmTimer(TIMER_END_OF_DAY, plan.endDelayMs);
}

void CMode::TraceBusinessDayPlan(IModeParameters& parameters, std::int64_t startDelayMs, std::int64_t endDelayMs) {
    // The remainder brings a configured time into one day, so exactly one day shows as 0:0:0. The
    // delays below are not reduced: 90061000 ms shows as 25:1:1.
    const HMS end = Split(parameters.GetEndBusinessDay() % kSecondsPerDay);
    const HMS start = Split(parameters.GetStartBusinessDay() % kSecondsPerDay);
    const HMS endDelay = Split(endDelayMs / 1000);
    const HMS startDelay = Split(startDelayMs / 1000);
    m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                   "SetBusinessDayTimers() EOD dates[end=%d:%d:%d start=%d:%d:%d] Delays from now[end:%d:%d:%d "
                   "start:%d:%d:%d] Current state = %s",
                   end.h, end.m, end.s, start.h, start.m, start.s, endDelay.h, endDelay.m, endDelay.s, startDelay.h,
                   startDelay.m, startDelay.s, m_context.businessDayState == 1 ? "Open" : "Close");
}
