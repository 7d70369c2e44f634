// The application's timers, the automatic reboot, the UPS time-out, the
// automatic dumping and its own alarms.
#include <mutex>

#include "Appli/ModeEventTypes.h"
#include "Appli/src/application/AutoReboot.h"
#include "Appli/src/application/CApplication.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "Monitoring/IAlarmManager.h"
#include "Monitoring/SAlarmRecord.h"
#include "platform/Clock.h"
#include "platform/SystemControl.h"
#include "Services/cash/IApplicationCash.h"

namespace {

// While a sale runs, the UPS and reboot timers look again a second later.
constexpr std::uint32_t kBusyRetryMs = 1000;
// These numbers are sent as the alarm's user type and also index the two-element arrays in
// VerifyApplicationAlarms, so they have to stay 0 and 1.
constexpr std::int16_t kAlarmMaxTransactions = 0;
constexpr std::int16_t kAlarmMaxPayment = 1;

}  // namespace

// When the automatic reboot is off, the method returns before it touches the timer, so a delay
// armed earlier keeps running.
void CApplication::m_AutoRebootTimer() {
    const AutoRebootSettings settings = ReadAutoRebootSettings();
    if (!settings.on) return;
    const std::uint32_t delay = AutoRebootDelayMs(platform::LocalTimeNow(), settings.hour, settings.minute);
    (void)Timer(APPLICATION_TIMER_AUTO_REBOOT).Arm(delay);
    Line(CTrace::kInfo, AutomatonText("m_AutoRebootTimer - Set %u", delay));
}

// Route first tells whether the expiry is still current and who owns it; stale and unknown ones
// end here with AUTOMATON_OK. Sales and maintenance timers go to their own automaton even when
// another is active, and those of any other owner but the application go to the active one.
int CApplication::TreatAllSelfTimer(const CKIVEvent& event) {
    EAutomatonTimerOwner owner{};
    switch (m_timers.Route(event, owner)) {
        case CAutomatonTimers::ERoute::Stale:
            return AUTOMATON_OK;
        case CAutomatonTimers::ERoute::NotAutomatonTimer:
            Line(CTrace::kInfo, AutomatonText("TreatAllSelfTimer - unknown timer [%d]", event.GetUserType()));
            return AUTOMATON_OK;
        case CAutomatonTimers::ERoute::Deliver:
            break;
    }
    if (owner == TIMER_OWNER_SALES) return m_automatons[kSalesAutomaton]->ForwardEvent(event);
    if (owner == TIMER_OWNER_MAINTENANCE) return m_automatons[kMaintenanceAutomaton]->ForwardEvent(event);
    if (owner != TIMER_OWNER_APPLICATION) return ForwardToActive(event);
    const std::int16_t id = event.GetUserType();
    Line(CTrace::kPrintf, AutomatonText("Selftimer(ID)... [%d]", id));
    Line(CTrace::kPrintf, AutomatonText("Selftimer _ activeauto  [%d]", m_activeAutomaton));
    if (id == APPLICATION_TIMER_UPS) {
        TreatUpsTimer();
        return AUTOMATON_OK;
    }
    if (id == APPLICATION_TIMER_AUTO_REBOOT) {
        TreatAutoRebootTimer();
        return AUTOMATON_OK;
    }
    // The UPS and reboot timers were taken above, whichever automaton is active. The other
    // application timers go to the active automaton, and the cases below run only when there is
    // none.
    if (Active() != nullptr) return ForwardToActive(event);
    int result = AUTOMATON_OK;
    switch (id) {
        case APPLICATION_TIMER_TOKEN_BEGIN_RETRY:
            // Outside the main sale state or IN_SERVICE the expiry is dropped, and nothing here
            // arms the timer again.
            if (m_states.current == STATE_MAIN_SALE && m_mode == IN_SERVICE) {
                // After a quick try, the next; after the alarm, a new round.
                if (m_tokenBeginTries == 0)
                    Line(CTrace::kInfo, "TreatAllSelfTimer - the token transaction begin is tried again");
                TryTokenBegin();
            }
            break;
        case APPLICATION_TIMER_SLEEPING:
            // This state leaves test mode even when sleeping is disabled in the settings. With
            // sleeping enabled and no test running, screen 3 appears if no passenger is detected
            // or there is no cash object to ask; a detected passenger only restarts the wait.
            if (m_states.current == STATE_NO_MODE_TEST) {
                ExitFromTestMode(result);
            } else if (m_settings.enableSleepingMode) {
                Line(CTrace::kInfo, "TreatAllSelfTimer() - Screen saver timer...");
                if (TestMode())
                    ExitFromTestMode(result);
                else if (m_n.cash == nullptr || !m_n.cash->GetPassengerDetection())
                    DisplayScreen(3);
                else
                    ArmSleepingTimer();
            }
            break;
        case APPLICATION_TIMER_SUB_PANEL:
            Line(CTrace::kInfo, "TreatAllSelfTimer() - SUBPANEL_TIMEROUT timer...");
            break;
        default:
            break;
    }
    return result;
}

// A running sale postpones the shutdown by 1000 ms, again at each expiry and with no limit on the
// number of rounds.
void CApplication::TreatUpsTimer() {
    if (m_automatons[kSalesAutomaton]->IsActiveTransaction()) {
        (void)Timer(APPLICATION_TIMER_UPS).Arm(kBusyRetryMs);
        return;
    }
    Timer(APPLICATION_TIMER_SLEEPING).Disarm();
    Line(CTrace::kWarning, "*******UPSTIMER CHANGE TO OUT OF SERVICE ********");
    Timer(APPLICATION_TIMER_UPS).Disarm();
    // Set before the mode change, so that code running during ApplyMode already finds it, and set
    // even without mode access.
    m_debugStopRequested.store(true);
    if (IModeAccess* mode = GetModeAccess()) mode->ApplyMode(SHUTDOWN_FORCED);
}

// Safe form of the retry: a reboot request to the platform layer (recorded, the
// configured power command when set), not a batch file run through the shell.
void CApplication::TreatAutoRebootTimer() {
    // This method sets the flag only in a pass that found no sale. Finding it set at a later
    // expiry means the program still runs, so the platform is asked directly before the normal
    // pass is repeated.
    if (m_rebootRequested.load()) {
        Line(CTrace::kWarning, "TreatAllSelfTimer - the reboot request did not end the program: asked again");
        if (!platform::RequestReboot(0)) Line(CTrace::kError, "TreatAllSelfTimer - the reboot request failed");
    }
    if (m_automatons[kSalesAutomaton]->IsActiveTransaction()) {
        Timer(APPLICATION_TIMER_AUTO_REBOOT).Disarm();
        (void)Timer(APPLICATION_TIMER_AUTO_REBOOT).Arm(kBusyRetryMs);
        return;
    }
    if (m_n.mmi != nullptr) {
        (void)m_n.mmi->DisplayRebootInProgress(2);
        (void)m_n.mmi->SendServiceStatus(1, 0);
    }
    // Without mode access the flag and the retry timer are still set, so the next expiry, after
    // rebootRetryMs, turns to the platform request.
    if (IModeAccess* mode = GetModeAccess()) mode->RequestReboot();
    m_rebootRequested.store(true);
    (void)Timer(APPLICATION_TIMER_AUTO_REBOOT).Arm(m_options.rebootRetryMs);
}

void CApplication::StartAutoDumping() {
    CKIVEvent event(MODEMNGR_COMP, STATUS_EVENT);
    event.SetUserType(modeevent::kAutoDumpingRequest);
    (void)OnEvent(event);
}

// Sales are counted only in stand-alone operation. The totals must be updated before
// VerifyApplicationAlarms, which compares them with the limits.
void CApplication::IncrementTransactionsCount(std::int32_t amount) {
    if (m_standalone.load()) {
        ApplicationContextImage& image = m_context.Image();
        ++image.standaloneCount;
        image.standaloneAmount += amount;
        (void)m_context.Save();
        VerifyApplicationAlarms();
    }
    Line(CTrace::kPrintf, "IncrementTransactionsCount - end");
}

void CApplication::VerifyApplicationAlarms() {
    const ApplicationContextImage& image = m_context.Image();
    // A limit is reached at equality: with a maximum of 50 transactions, a count of 49 leaves the
    // alarm off and 50 raises it.
    const bool reached[2] = {
        static_cast<std::uint32_t>(image.standaloneCount) >= m_maxStandaloneTransactions,
        static_cast<std::uint32_t>(image.standaloneAmount) >= m_maxStandaloneAmount,
    };
    const char* const changed[2] = {"VerifyApplicationAlarms - ALARM_MAX_TRANSACTIONS state changed",
                                    "VerifyApplicationAlarms - ALARM_MAX_PAYMENT state changed"};
    for (std::int16_t alarm : {kAlarmMaxTransactions, kAlarmMaxPayment}) {
        if (m_n.alarmManager == nullptr) break;
        // An event goes out only when the alarm's present state differs from the computed one, so
        // an alarm already active is not raised again, and totals back below the limit send status
        // 0 to clear it.
        if (IsAlarmActive(APPLICATION_COMP, alarm) == reached[alarm]) continue;
        CKIVEvent event(m_id, ALARM_EVENT);
        event.SetUserType(alarm);
        event.SetStatus(reached[alarm] ? 1 : 0);
        (void)SendEvent(event);
        Line(CTrace::kInfo, changed[alarm]);
    }
    Line(CTrace::kPrintf, "VerifyApplicationAlarms - end");
}

// Nothing is stored: the alarms are asked at each call, so the answer follows them as they come
// and go.
bool CApplication::IsAddValueAvailable() const {
    return m_settings.addValue && m_n.addValueReader != nullptr && !IsAlarmActive(ADDVALUE_CSC_COMP, 7) &&
           !IsAlarmActive(RORORODUZ_COMP, 13) && !IsAlarmActive(RORORODUZ_COMP, 14);
}
