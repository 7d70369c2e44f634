// The operating-mode switch: finders, announcement of the desired mode,
// transition handlers and the entry work of a current mode.
#include "Appli/CModeSwitch.h"

#include <chrono>

#include "Appli/ModeAlarms.h"
#include "Appli/ModeCounters.h"
#include "KivCore/ComponentIds.h"
#include "kivtools/CTrace.h"
#include "Monitoring/IAlarmManager.h"
#include "platform/Clock.h"

namespace {

using namespace modealarm;

// Field number asked of the parameters before the standalone limit is read;
// FindStandaloneDesiredMode reads the limit only when DoesFieldExist answers 1.
constexpr int kNbDaysMaxField = 97;
// Turns the limit in days into seconds, the unit of Now(); the 64-bit type keeps the product from
// overflowing. A limit of 3 days gives 259200.
constexpr std::int64_t kSecondsPerDay = 86400;

// Covers the plain and the forced value, since either one may be announced; SetCurrentMode later
// folds the forced value into SHUTDOWN.
bool IsShutdownMode(EMode mode) { return mode == SHUTDOWN || mode == SHUTDOWN_FORCED; }

// Releases the alarm manager's lock on every path.
class AlarmLockGuard {
public:
    // Either hook may be unset, and is then skipped. The two have to be set as a pair, or the lock
    // would be left held or released without being taken.
    explicit AlarmLockGuard(const ModeSwitchHooks& hooks) : m_hooks(hooks) {
        if (m_hooks.lockAlarms) m_hooks.lockAlarms();
    }
    ~AlarmLockGuard() {
        if (m_hooks.unlockAlarms) m_hooks.unlockAlarms();
    }
    // A copy would release the same lock a second time in its destructor.
    AlarmLockGuard(const AlarmLockGuard&) = delete;
    AlarmLockGuard& operator=(const AlarmLockGuard&) = delete;

private:
    // A reference, so the hooks must outlive the guard and must not be replaced while it exists.
    const ModeSwitchHooks& m_hooks;
};

}  // namespace

// The cause is used directly as an index, so the order of the names has to follow the numeric
// values of the causes. With ten names, 0 gives NOTHING_TO_KO, 9 gives OOS_SHUTDOWN, and -1 or 10
// gives "Unknown".
const char* DesiredModeCauseName(std::int32_t cause) {
    static constexpr const char* kNames[] = {"NOTHING_TO_KO",
                                             "SYNTH_OOO_FORCED",
                                             "SYNTH_OOO",
                                             "SYNTH_OOS",
                                             "OOS_STANDALONE",
                                             "OOS_STANDALONE_MAX_DELAY",
                                             "OOS_STANDALONE_MAX_TRANSACTION",
                                             "OOS_STANDALONE_MAX_PAYMENT",
                                             "OOS_TELEC",
                                             "OOS_SHUTDOWN"};
    if (cause < 0 || cause >= static_cast<std::int32_t>(std::size(kNames))) return "Unknown";
    return kNames[cause];
}

CModeSwitch::CModeSwitch(CTrace* trace, ModeState state, ModeSwitchHooks hooks)
    : m_trace(trace), m_state(state), m_hooks(std::move(hooks)) {}

std::u16string CModeSwitch::GetModeName(int mode) {
    // The table is read only for 0 to kModeCount - 1; any other number gets the placeholder text,
    // so a corrupt mode can still be traced.
    if (mode >= 0 && mode < kModeCount) return ModeNameTable[mode];
    return u".......U N K N O W N........";
}

void CModeSwitch::Log(int level, int value, const char* text) {
    // The text is passed as the argument of "%s", so a percent sign in it is not taken for a
    // format. The file and line traced are those of this helper, not of its caller.
    if (m_trace) m_trace->Trace(level, value, __FILE__, __LINE__, "%s", std::string(text));
}

std::int64_t CModeSwitch::Now() const {
    // A clock supplied through the hooks replaces the platform's. It must count in seconds from
    // the same origin as standaloneStart, because FindStandaloneDesiredMode subtracts the two.
    if (m_hooks.now) return m_hooks.now();
    return platform::NowSeconds();
}

// Lets through one event type for each known source and ignores unknown sources. An event refused
// here neither recomputes the desired mode nor completes a pending change.
bool CModeSwitch::IsEventIgnored(int source, int type, bool applicationAskedReboot) {
    switch (source) {
        case MODEMNGR_COMP:
            return type != LIFE_EVENT;
        case CENTRAL_PROXY_COMP:
            return type != STATUS_EVENT;
        case VERSION_COMP:
            return type != RETURN_EVENT;
        case APPLICATION_COMP:
        case SECURITY_COMP:
        case SERVITUDE_COMP:
            return type != AUTO_EVENT;
        case ALARM_COMP:
            return type != ALARM_EVENT;
        case SELF_COMP:
            // The manager's own events count only as a status event while the application has
            // asked for a reboot.
            return !(applicationAskedReboot && type == STATUS_EVENT);
        default:
            return true;
    }
}

// Drives the switch as a two-step exchange: with no change pending, the event makes the desired
// mode be computed and announced; with one pending, the event may be the answer that completes it.
// The three handlers return 0, so the result is 0 on every path.
int CModeSwitch::ProcessEvent(const CKIVEvent& event, bool applicationAskedReboot) {
    if (m_trace)
        m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "ProcessEvent - START : CurrentMode=%d, DesiredMode=%d",
                       static_cast<int>(m_state.current.load()), static_cast<int>(m_state.desired));
    int result = 0;
    const int source = static_cast<int>(event.GetSource());
    const int type = event.GetType();
    if (!IsEventIgnored(source, type, applicationAskedReboot)) {
        // While a change is pending the desired mode is left alone, so that the answer is matched
        // with the mode that was announced. Once the current mode is SHUTDOWN, events no longer
        // recompute it.
        if (m_state.desired == m_state.current.load() && m_state.current.load() != SHUTDOWN) UpdateDesiredMode();
        // Read after UpdateDesiredMode, which may just have changed it; the same event can
        // therefore start a change and be tried as its answer.
        const EMode desired = m_state.desired;
        if (desired != m_state.current.load()) {
            // Entering service takes two answers in turn: the result of the version check, then
            // the application's session begin.
            if (desired == IN_SERVICE && source == VERSION_COMP && type == RETURN_EVENT) {
                result = ProcessVersionChecked(event);
            } else if (desired == IN_SERVICE && source == APPLICATION_COMP && type == AUTO_EVENT) {
                result = ProcessApplicationSesBeg(event);
            } else if ((desired == OUT_OF_SERVICE || desired == OUT_OF_ORDER || desired == SHUTDOWN) &&
                       source == APPLICATION_COMP && type == AUTO_EVENT) {
                // Leaving service needs one answer only, the application's session end.
                result = ProcessApplicationSesEnd(event);
            }
        }
    }
    Log(CTrace::kDebug, 0, "ProcessEvent - END");
    return result;
}

void CModeSwitch::UpdateDesiredMode() {
    if (m_trace)
        m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                       "UpdateDesiredMode - START : CurrentMode=%d, DesiredMode=%d",
                       static_cast<int>(m_state.current.load()), static_cast<int>(m_state.desired));
    const EMode mode = FindDesiredMode();
    const bool pending = m_state.desired != m_state.current.load();
    // A change already pending towards the same mode is not announced again. With nothing pending,
    // SetDesiredMode is called even for an unchanged mode: it then repeats the entry work, which
    // is how operations put off during an agent session get another chance.
    if (!(pending && mode == m_state.desired)) SetDesiredMode(mode);
    Log(CTrace::kDebug, mode, "UpdateDesiredMode - END");
}

EMode CModeSwitch::FindDesiredMode() {
    // Held until the return, so both finders judge the alarms under one lock.
    AlarmLockGuard lock(m_hooks);
    EMode mode = IN_SERVICE;
    int decided = 0;
    constexpr int kFinderCount = 2;
    // The synthetic causes come first; the standalone limits are looked at only when none of them
    // decides. The value of decided serves the trace only.
    if (FindSyntheticDesiredMode(mode)) {
        decided = 0;
    } else if (FindStandaloneDesiredMode(mode)) {
        decided = 1;
    } else {
        // Neither finder decided, so the mode keeps its initial IN_SERVICE.
        decided = kFinderCount;
    }
    if (m_trace)
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "FindDesiredMode - END - l_desiredMode=%d",
                       static_cast<int>(mode));
    Log(CTrace::kDebug, decided, ">>>>> FindDesiredMode() // End on");
    if (m_trace)
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                       "FindDesiredMode - ULMO OOO or OOS because of ALARM TYPE[%d]: %s", m_cause,
                       std::string(DesiredModeCauseName(m_cause)));
    if (IsAgentSessionOpen() && mode != SHUTDOWN_FORCED) {
        if (mode != m_state.desired && m_trace)
            m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__,
                           "FindDesiredMode - Change Mode from %s to %s won't be performed during agent intervention",
                           GetModeName(mode), GetModeName(m_state.desired));
        // Handing back the mode already desired keeps an agent's session from being cut by a new
        // change. Only the mode is put back: m_cause and a shutdown type stored by the finder
        // stay, so that type leads to SHUTDOWN on a later pass, once the session is closed.
        mode = m_state.desired;
        Log(CTrace::kDebug, mode, "FindDesiredMode() - Agent logged, desired mode not change)");
    }
    if (m_trace)
        m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "FindDesiredMode - END - Current=%s, Desired=%s",
                       GetModeName(mode), GetModeName(m_state.desired));
    return mode;
}

// Tests the causes from the strongest to the weakest and returns true at the first that decides.
// On false, mode is left untouched, which FindStandaloneDesiredMode relies on.
bool CModeSwitch::FindSyntheticDesiredMode(EMode& mode) {
    const ModeCauses& c = m_causes;
    if (m_trace)
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                       "FindSyntheticDesiredMode - START : SyntheticOOO=%d, SyntheticOOS=%d, swError=%d, "
                       "SynthethicShutdown=%d, SynthethicForcedShutdown=%d",
                       c.syntheticOutOfOrder ? 1 : 0, c.syntheticOutOfService ? 1 : 0, c.softwareError ? 1 : 0,
                       c.syntheticShutdown ? 1 : 0, c.syntheticForcedShutdown ? 1 : 0);
    bool decided = true;
    if (c.softwareError || c.syntheticShutdown || c.syntheticForcedShutdown) {
        if (c.syntheticShutdown) Log(CTrace::kWarning, 0, "SYNTHETIC SHUTDOWN => desired mode is SHUTDOWN");
        if (c.softwareError) Log(CTrace::kWarning, 0, "SOFTWARE ERROR     => desired mode is SHUTDOWN");
        if (c.needParamReboot) Log(CTrace::kWarning, 0, "NEED EOD REBOOT    => desired mode is SHUTDOWN");
        // A software error prevails over a requested shutdown: with both present the type is
        // REBOOT, and with a synthetic shutdown alone it is STOP. CMode::FinalAction turns the
        // first into a reboot and the second into a power off.
        m_state.shutdownType.store(c.softwareError ? REBOOT : STOP);
        m_cause = OOS_SHUTDOWN;
        mode = SHUTDOWN;
    } else if (m_state.shutdownType.load() != SHUTDOWN_NONE) {
        Log(CTrace::kWarning, 0,
            "FindSyntheticDesiredMode() - m_shutdownType has been set => desired mode is SHUTDOWN");
        // A type stored earlier, by a request or by a previous pass, keeps SHUTDOWN desired even
        // after the alarm behind it has cleared. The cause is left as it was.
        mode = SHUTDOWN;
    } else if (c.needParamReboot) {
        mode = SHUTDOWN;
        // Reached only while no type is set. Storing REBOOT makes the next pass take the branch
        // above, so the decision holds.
        m_state.shutdownType.store(REBOOT);
        m_cause = OOS_SHUTDOWN;
        Log(CTrace::kWarning, 0, "FindSyntheticDesiredMode() Need Reboot!!! - desired mode is SHUTDOWN");
    } else if (c.syntheticOutOfOrder) {
        // Out of order outranks out of service: with both synthetic alarms on, the mode is
        // OUT_OF_ORDER.
        m_cause = SYNTH_OOO;
        mode = OUT_OF_ORDER;
        const EMode current = m_state.current.load();
        Log(CTrace::kWarning, current,
            current == INIT || current == OUT_OF_ORDER
                ? "FindSyntheticDesiredMode() - SYNTHETIC OOO - current mode is INIT or OUT_OF_ORDER (cf args for current mode)"
                : "FindSyntheticDesiredMode() - SYNTHETIC OOO - desired mode is OUT_OF_ORDER (cf args for current mode)");
    } else if (c.syntheticOutOfService) {
        m_cause = SYNTH_OOS;
        mode = OUT_OF_SERVICE;
        Log(CTrace::kWarning, 0, "FindSyntheticDesiredMode  - SYNTHETIC OOS ");
    } else {
        decided = false;
    }
    Log(CTrace::kDebug, 0, "FindSyntheticDesiredMode() - END");
    return decided;
}

bool CModeSwitch::AlarmActive(std::int16_t component, std::int16_t alarm) {
    // Without an alarm manager every alarm counts as inactive.
    if (!m_hooks.alarms) return false;
    SAlarmRecord record;
    m_hooks.alarms->GetAlarmState(component, alarm, record);
    return record.value != 0;
}

// Expects mode to come in as IN_SERVICE and changes it only when a limit is reached, since the
// result is simply whether it still holds that value.
bool CModeSwitch::FindStandaloneDesiredMode(EMode& mode) {
    const bool transactionsReached = AlarmActive(APPLICATION_COMP, kStandaloneMaxTransactions);
    const bool paymentReached = AlarmActive(APPLICATION_COMP, kStandaloneMaxPayment);
    // Stays 0 when the parameters or the field are absent; in standalone the delay test below is
    // then met as soon as the clock reaches the start time.
    std::int64_t maxDuration = 0;
    if (IModeParameters* parameters = m_neighbours.parameters) {
        if (parameters->DoesFieldExist(kNbDaysMaxField, 0, 0) == 1)
            maxDuration = static_cast<std::int64_t>(parameters->GetNbDaysMax()) * kSecondsPerDay;
        else
            Log(CTrace::kWarning, 0, "CMode::FindStandaloneDesiredMode - Unable to load EEP_NbDaysMAX");
    }
    // Set before any limit is tested, so this cause also remains when the finder leaves the mode
    // IN_SERVICE.
    m_cause = OOS_STANDALONE;
    auto raise = [this](std::int16_t alarm) {
        // The alarm is signalled only if there is a manager; the mode changes either way.
        if (m_hooks.alarms) m_hooks.alarms->SignalAlarm(APPLICATION_COMP, alarm, 1);
    };
    // The limits are tested as delay, transactions, payment, and only the first one reached gives
    // the cause and raises its alarm. With a limit of 1 day and a start at 1000000, the delay is
    // reached when the clock shows 1086400.
    if (m_causes.standalone && Now() - m_causes.standaloneStart >= maxDuration) {
        Log(CTrace::kWarning, 0,
            "CMode::FindStandaloneDesiredMode - MAXIMUM STANDALONE DELAY REACHED - SWITCHING TO OUT_OF_SERVICE");
        mode = OUT_OF_ORDER;
        m_cause = OOS_STANDALONE_MAX_DELAY;
        raise(kStandaloneMaxDelay);
    } else if (m_causes.standalone && transactionsReached) {
        Log(CTrace::kWarning, 0,
            "CMode::FindStandaloneDesiredMode - MAXIMUM STANDALONE TRANSACTIONS COUNT - SWITCHING TO OUT_OF_SERVICE");
        mode = OUT_OF_ORDER;
        m_cause = OOS_STANDALONE_MAX_TRANSACTION;
        raise(kStandaloneMaxTransactions);
    } else if (m_causes.standalone && paymentReached) {
        Log(CTrace::kWarning, 0,
            "CMode::FindStandaloneDesiredMode - MAXIMUM STANDALONE PAYMENT AMOUNT - SWITCHING TO OUT_OF_SERVICE");
        mode = OUT_OF_ORDER;
        m_cause = OOS_STANDALONE_MAX_PAYMENT;
        raise(kStandaloneMaxPayment);
    }
    Log(CTrace::kDebug, 0, "CMode::FindStandaloneDesiredMode - end");
    return mode != IN_SERVICE;
}

void CModeSwitch::StopIndicators(std::initializer_list<int> indicators) {
    if (!m_neighbours.servitude) return;
    // A missing indicator is the servitude's to trace; the switch goes on.
    for (const int indicator : indicators) (void)m_neighbours.servitude->IndicStopSignal(indicator);
}

// Announces a mode to the neighbours and either makes it current within the call or leaves it
// pending for an answer through ProcessEvent. Which of the two happens depends on the current
// mode, on the mode asked for and on which neighbours are present.
void CModeSwitch::SetDesiredMode(EMode mode) {
    // Stored first, because SetCurrentMode takes the next mode from here and may run before this
    // method returns.
    m_state.desired = mode;
    IModeApplication* application = m_neighbours.application;
    IModeVersion* version = m_neighbours.version;
    auto tellApplication = [&](EMode newMode) {
        // Without an application no session end will come: the mode follows at once.
        if (application)
            application->SetNewMode(newMode);
        else
            SetCurrentMode();
    };
    // A missing version manager counts as a passed check; any value other than 0 is a failure.
    auto checkVersions = [&]() -> int { return version ? version->CheckVersions() : 0; };
    const EMode current = m_state.current.load();
    if (mode == current) {
        // No neighbour has to answer, but the entry work and the broadcast are repeated. The
        // counters and the LED message are not, as they depend on a real change.
        SetCurrentMode();
    } else if (current == INIT) {
        if (IsShutdownMode(mode)) {
            // A shutdown asked for during INIT takes effect without waiting for the application.
            SetCurrentMode();
        } else if (mode == OUT_OF_SERVICE || mode == OUT_OF_ORDER) {
            tellApplication(mode);
        } else if (mode == IN_SERVICE) {
            // On success nothing more is done here when there is a version manager: the change
            // stays pending until its return event reaches ProcessVersionChecked.
            if (const int result = checkVersions(); result != 0) {
                Log(CTrace::kDebug, result,
                    "SetDesiredMode - change to OOO despite in service requested due to CheckVersions failure)");
                // Corrected before the application is told, since tellApplication may call
                // SetCurrentMode at once and would otherwise enter service.
                m_state.desired = OUT_OF_ORDER;
                tellApplication(OUT_OF_ORDER);
            } else if (!version) {
                tellApplication(IN_SERVICE);  // no version manager to answer: checked
            }
        }
    } else {
        // Counterpart of the value 1 that SetCurrentMode passes when INIT is left for a mode other
        // than shutdown.
        if (IsShutdownMode(mode) && m_hooks.alarms) m_hooks.alarms->SetWorkingMode(static_cast<EWorkingMode>(0));
        if (mode == IN_SERVICE) {
            Log(CTrace::kDebug, 0, "SetDesiredMode - Desired mode is IN_SERVICE: waiting for VERSION_CHECKED event...");
            if (const int result = checkVersions(); result != 0) {
                Log(CTrace::kWarning, result, "SetDesiredMode - Failed to Check Versions, switching to out of order");
                m_state.desired = OUT_OF_ORDER;
                // The fallback leaves service just as a direct request for OUT_OF_ORDER does, so
                // the same two indicators are stopped.
                StopIndicators({servitudeindicator::kLeavingServiceFirst, servitudeindicator::kLeavingServiceSecond});
                tellApplication(OUT_OF_ORDER);
            } else {
                StopIndicators({servitudeindicator::kOutOfOrderLight});
                if (!version) tellApplication(IN_SERVICE);
            }
        } else {
            // Told at the announcement here; for a change out of INIT, ProcessApplicationSesEnd
            // tells it instead.
            if (version) version->SetNewMode(mode);
            if (mode == OUT_OF_ORDER || mode == OUT_OF_SERVICE || mode == OUT_OF_ORDER_FORCED)
                StopIndicators({servitudeindicator::kLeavingServiceFirst, servitudeindicator::kLeavingServiceSecond});
            // Forced modes do not wait for the session end. The central proxy, normally told by
            // ProcessApplicationSesEnd, therefore has to be told here before the mode becomes
            // current.
            if (mode == OUT_OF_ORDER_FORCED || mode == SHUTDOWN_FORCED) {
                if (application) application->SetNewMode(mode);
                if (m_neighbours.centralProxy) m_neighbours.centralProxy->SetMode(mode);
                SetCurrentMode();
            } else {
                tellApplication(mode);
            }
        }
    }
    Log(CTrace::kDebug, 0, "SetDesiredMode  - END");
}

// Makes the desired mode current and does the entry work. The modes are stored before anything
// else runs, so the hooks and the Post methods already find the new mode.
void CModeSwitch::SetCurrentMode() {
    const EMode old = m_state.current.load();
    EMode next = m_state.desired;
    // The forced values exist only on the way to a mode. Folding them in desired as well as in
    // current keeps the two equal; otherwise ProcessEvent would see a change pending for ever.
    // OUT_OF_ORDER_FORCED ends with both at OUT_OF_ORDER.
    if (next == SHUTDOWN_FORCED) next = SHUTDOWN;
    if (next == OUT_OF_ORDER_FORCED) next = OUT_OF_ORDER;
    m_state.desired = next;
    m_state.current.store(next);
    const bool changed = next != old;
    if (changed && m_neighbours.ledBoard && next != IN_SERVICE) {
        // The result is only traced; a failing display does not hold up the mode change.
        const int result = m_neighbours.ledBoard->DisplayLedMessageList({6}, 255);
        Log(CTrace::kDebug, result,
            result == 0 ? "Display LED IN_SERVICE Success - END" : "Display LED IN_SERVICE failed - END");
    }
    // Tied to a real change, because this method also runs again for an unchanged mode and would
    // count the entry twice.
    if (changed && m_hooks.updateCounters) {
        m_hooks.updateCounters(next == OUT_OF_SERVICE ? COUNTERS_ENTERED_OUT_OF_SERVICE
                               : next == OUT_OF_ORDER ? COUNTERS_ENTERED_OUT_OF_ORDER
                               : next == SHUTDOWN     ? COUNTERS_ENTERED_SHUTDOWN
                                                      : COUNTERS_ENTERED_OTHER);
        // Leaving INIT is reported on top of the entry: going from INIT to OUT_OF_ORDER makes two
        // updates, the entry first.
        if (old == INIT) m_hooks.updateCounters(COUNTERS_LEFT_INIT);
    }
    const bool testMode = m_hooks.testMode && m_hooks.testMode();
    if (testMode) {
        Log(CTrace::kDebug, 0, "CMode::SetCurrentMode - modeTest : no modsta calculation");
    }
    if (old == INIT && !IsShutdownMode(next) && m_hooks.alarms)
        m_hooks.alarms->SetWorkingMode(static_cast<EWorkingMode>(1));
    // Polling is enabled again in the three working modes; on the way to SHUTDOWN it is left as it
    // is.
    if (m_neighbours.cash && (next == IN_SERVICE || next == OUT_OF_SERVICE || next == OUT_OF_ORDER))
        m_neighbours.cash->SetDisablePolling(false);
    if (!testMode && m_hooks.calcModsta) m_hooks.calcModsta();
    if (next == IN_SERVICE) PostInService();
    if (next == OUT_OF_SERVICE) PostOutOfService();
    if (next == OUT_OF_ORDER) PostOutOfOrder();
    // Last, so listeners hear of the mode after its entry work has been started.
    if (m_hooks.broadcast) m_hooks.broadcast(next);
    Log(CTrace::kDebug, next, "CMode::SetCurrentMode - end (new current mode: cf arg)");
}

// Applies a mode without waiting for the neighbours' answers. SetDesiredMode may already have made
// it current; the second call then finds no change and leaves the counters alone. What becomes
// current is the mode SetDesiredMode settled on, for example OUT_OF_ORDER when IN_SERVICE was
// asked for and the version check failed.
void CModeSwitch::ApplyMode(EMode mode) {
    SetDesiredMode(mode);
    SetCurrentMode();
}

void CModeSwitch::PostInService() { Log(CTrace::kInfo, 0, "CMode::PostInService - Passage in IN_SERVICE"); }

// Entry work shared by out of service and out of order. A failed check is only traced and does not
// alter the mode, and the result is true in every case.
bool CModeSwitch::CheckPendingVersionsAndLogIn(const char* failureText) {
    if (AlarmActive(VERSION_COMP, kVersionsPending) && m_neighbours.version &&
        m_neighbours.version->CheckVersions() != 0)
        Log(CTrace::kWarning, 0, failureText);
    IModeApplication* application = m_neighbours.application;
    if (application && AlarmActive(RORORODUZ_COMP, kCashWaitingLogin) && !application->IsLoginStarted()) {
        // Marked before the login starts, and tested above, because the entry work can run again
        // for the same mode and must not start a second login.
        application->SetLoginStarted(true);
        application->StartLogIn();
        Log(CTrace::kWarning, 0, "PostOutOfOrder - StartLogIn");
    }
    return true;
}

void CModeSwitch::PostOutOfService() {
    const EMode desired = m_state.desired;
    if (IsAgentSessionOpen() && desired != OUT_OF_ORDER_FORCED && desired != SHUTDOWN_FORCED) {
        Log(CTrace::kInfo, 0, "PostOutOfService - Operations delayed when in agent session");
        // Nothing is queued: the work is done when SetCurrentMode next runs for this mode with no
        // agent session open.
        return;
    }
    Log(CTrace::kInfo, 0, "CMode::PostOutOfService - Passage in OUT_OF_SERVICE");
    CheckPendingVersionsAndLogIn("PostOutOfService - Failed to Check Versions");
    // Automatic dumping belongs to out of service alone; PostOutOfOrder shares the rest of the
    // work but not this.
    if (m_neighbours.application && AlarmActive(RORORODUZ_COMP, kCashAutoDumping)) {
        m_neighbours.application->StartAutoDumping();
        Log(CTrace::kWarning, 0, "PostOutOfOrder - Start Auto Dumping");
    }
}

void CModeSwitch::PostOutOfOrder() {
    Log(CTrace::kInfo, 0, "CMode::PostOutOfOrder - Passage in OUT_OF_ORDER");
    const EMode desired = m_state.desired;
    if (IsAgentSessionOpen() && desired != OUT_OF_ORDER_FORCED && desired != SHUTDOWN_FORCED) {
        Log(CTrace::kInfo, 0, "PostOutOfOrder - Operations delayed when in agent session");
        return;
    }
    CheckPendingVersionsAndLogIn("PostOutOfOrder - Failed to Check Versions");
}

int CModeSwitch::ProcessVersionChecked(const CKIVEvent& event) {
    // Other return events of the version manager are not the answer awaited, and the change stays
    // pending.
    if (event.GetUserType() != modeevent::kVersionChecked) return 0;
    Log(CTrace::kDebug, 0, "CMode::ProcessVersionChecked - VERSION_CHECKED received");
    if (event.GetStatus() != 0) {
        Log(CTrace::kInfo, 0, "CMode::ProcessVersionChecked - Immediate reboot needed");
        // The type is stored before the mode is announced, so that it is in place whenever
        // SHUTDOWN becomes current. The pending entry into service is replaced by the shutdown.
        m_state.shutdownType.store(REBOOT);
        SetDesiredMode(SHUTDOWN);
    } else if (m_neighbours.application) {
        // The current mode does not change yet; it follows with the application's session begin,
        // in ProcessApplicationSesBeg.
        m_neighbours.application->SetNewMode(m_state.desired);
    } else {
        SetCurrentMode();
    }
    return 0;
}

// Completes the entry into service: the neighbours are told the mode first, then it becomes
// current.
int CModeSwitch::ProcessApplicationSesBeg(const CKIVEvent& event) {
    if (event.GetUserType() != modeevent::kSessionBegin) return 0;
    Log(CTrace::kDebug, 0, "CMode::ProcessApplicationSesBeg - SESBEG received");
    const EMode desired = m_state.desired;
    if (m_neighbours.version) m_neighbours.version->SetNewMode(desired);
    if (m_neighbours.centralProxy) m_neighbours.centralProxy->SetMode(desired);
    if (m_neighbours.application) m_neighbours.application->SetNewMode(desired);
    std::int32_t session = 0;
    event.GetLong(0, session);
    // Stored before SetCurrentMode, so the session is already in place when the entry work and the
    // broadcast run.
    m_state.agentSession.store(session);
    SetCurrentMode();
    return 0;
}

int CModeSwitch::ProcessApplicationSesEnd(const CKIVEvent& event) {
    if (event.GetUserType() != modeevent::kSessionEnd) return 0;
    Log(CTrace::kDebug, 0, "CMode::ProcessApplicationSesEnd - SESEND received");
    const EMode desired = m_state.desired;
    if (m_neighbours.centralProxy) m_neighbours.centralProxy->SetMode(desired);
    if (m_neighbours.application) m_neighbours.application->SetNewMode(desired);
    // Only for a change out of INIT, as in the other modes SetDesiredMode has already told the
    // version manager.
    if (m_state.current.load() == INIT && m_neighbours.version) m_neighbours.version->SetNewMode(desired);
    SetCurrentMode();
    return 0;
}

// Records the alarms that weigh on the mode but changes no mode itself; the causes take effect
// when FindSyntheticDesiredMode next reads them. The event carries the component, the alarm and
// its value in fields 0, 1 and 2.
void CModeSwitch::ProcessAlarms(const CKIVEvent& event) {
    Log(CTrace::kDebug, 0, "CMode::ProcessAlarms - begin");
    std::int16_t component = 0;
    std::int16_t alarm = 0;
    std::uint32_t value = 0;
    event.GetShort(0, component);
    event.GetShort(1, alarm);
    event.GetULong(2, value);
    // Only the alarm manager's own synthetic alarms are kept as causes; alarms of other components
    // pass without effect.
    if (component == ALARM_COMP) {
        const bool on = value != 0;
        const int level = on ? CTrace::kWarning : CTrace::kInfo;
        // Follows the alarm both ways: a value other than 0 sets the cause and 0 lifts it. The
        // text is used as the format, so it must hold exactly one %d.
        auto keep = [&](bool& flag, const char* text) {
            flag = on;
            if (m_trace) m_trace->Trace(level, 0, __FILE__, __LINE__, text, on ? 1 : 0);
        };
        switch (alarm) {
            case kSyntheticShutdownForced:
                keep(m_causes.syntheticForcedShutdown, "In ProcessAlarms() - ALARM_SYNTHETIC_SHUTDOWN_FORCED = %d ");
                break;
            case kSyntheticShutdown:
                keep(m_causes.syntheticShutdown, "In ProcessAlarms() - ALARM_SYNTHETIC_SHUTDOWN = %d ");
                break;
            case kSyntheticOutOfOrder:
                keep(m_causes.syntheticOutOfOrder, "In ProcessAlarms() - ALARM_SYNTHETIC_OOO = %d ");
                break;
            case kSyntheticOutOfService:
                keep(m_causes.syntheticOutOfService, "In ProcessAlarms() - ALARM_SYNTHETIC_OOS = %d ");
                break;
            // Traced only: no cause is kept, so this alarm does not influence the desired mode.
            case kSyntheticRequestedOos:
                if (m_trace)
                    m_trace->Trace(level, 0, __FILE__, __LINE__,
                                   "In ProcessAlarms() - ALARM_SYNTHETIC_REQUESTED_OOS = %d ", 0);
                break;
            default:
                break;
        }
    }
    Log(CTrace::kDebug, 0, "CMode::ProcessAlarms - end");
}
