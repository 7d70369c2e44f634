// The completions and automatic events of the cash library that the start and
// the synchronous questions wait on: lock and unlock reports, the doors status
// and the element state. Every other event is traced and answered 2.
#include <strings.h>

#include <cstring>

#include "Data/CMaintenanceCounter.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "platform/Format.h"
#include "Services/CRororoduz.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CPayloadReader.h"
#include "Services/Inta/ExecCommands.h"
#include "Services/Inta/ICmdHopper.h"

namespace {

constexpr const char* kComponentName = "Rororoduz";
constexpr std::int16_t USERTYPE_ELEMENT_STATE = 0;
constexpr std::int16_t USERTYPE_LOCK = 16;
constexpr std::int16_t USERTYPE_UNLOCK = 17;
// The doors event is posted for SERVITUDE_COMP, not for this component, so its user type and tag
// are separate from the element state's.
constexpr std::int16_t SERVITUDE_USERTYPE_DOORS = 1;
constexpr std::uint16_t TAG_ELEMENT_STATE = 13;
constexpr std::uint16_t TAG_DOORS = 1;

// Ignores case, so "RORORODUZ" matches; an empty name matches nothing.
bool SameName(const std::string& component) {
    return !component.empty() && strcasecmp(component.c_str(), kComponentName) == 0;
}

// The caller's `open` supplies the opening bracket that the format closes: command 7, type 1 and
// no data give "(xfs cmd=7 evt type=1 data length=0)" after the fixed words.
std::string Unrecognised(std::uint32_t command, std::uint32_t eventType, std::uint32_t length, const char* open) {
    return platform::Format(" Received Event hasn't been understood%s%u evt type=%u data length=%u)", open, command,
                            eventType, length);
}

void Post(CKIVEvent& event) { CDispatcher::GetInstance().OnEvent(event); }

}  // namespace

// Lock and unlock reports count as handled (0) even when their handler ignores them for another
// component's name. An element state is taken only while a synchronous question is pending;
// otherwise it falls through to the trace and 2.
int CRororoduz::IntaOnReturnEvent(const std::string& /*package*/, const std::string& component,
                                  const std::string& /*key*/, std::uint32_t xfsCommand, std::uint32_t /*reserved*/,
                                  std::uint32_t /*typeCode*/, std::uint32_t eventType, const void* data,
                                  std::uint32_t length) {
    switch (xfsCommand) {
        case EXEC_LOCK:
            OnLockReport(component, eventType);
            return 0;
        case EXEC_UNLOCK:
            OnUnlockReport(component, eventType);
            return 0;
        case cash::CMD_ELEMENT_STATE:
            if (m_bSyncAnswerPending.load()) {
                OnElementState(data, length);
                return 0;
            }
            break;
        default:
            break;
    }
    TraceError(
        std::string(kComponentName) + " - Returned Event : " + Unrecognised(xfsCommand, eventType, length, "(xfs cmd="),
        0);
    return 2;
}

int CRororoduz::IntaOnAutoEvent(const std::string& /*package*/, const std::string& /*component*/,
                                const std::string& /*key*/, std::uint32_t xfsCommand, std::uint32_t /*reserved*/,
                                std::uint32_t /*typeCode*/, std::uint32_t eventType, const void* data,
                                std::uint32_t length) {
    if (xfsCommand == cash::CMD_GET_DOORS_STATUS && eventType == cash::EVT_DOORS_STATUS) {
        OnDoorsStatus(data, length);
        return 0;
    }
    if (xfsCommand == cash::CMD_ELEMENT_STATE && eventType == cash::EVT_ELEMENT_STATE) {
        // A pending question takes this event as its answer, and then nothing is posted to the
        // dispatcher.
        if (m_bSyncAnswerPending.load()) {
            OnElementState(data, length);
            return 0;
        }
        CKIVEvent event(GetComponentId(), AUTO_EVENT);
        event.SetUserType(USERTYPE_ELEMENT_STATE);
        cash::RororoduzElementState state;
        // A block that is not exactly 84 bytes leaves the state at its zero defaults, and the
        // event is posted all the same.
        if (auto read = cash::CPayloadReader(data, length).ReadExact<cash::RororoduzElementState>()) state = *read;
        event.AddData(TAG_ELEMENT_STATE, &state, sizeof(state));
        Post(event);
        TraceInfo(std::string(kComponentName) + " - Auto Event : Element state", 0);
        return 0;
    }
    TraceError(
        std::string(kComponentName) + " - Auto Event : " + Unrecognised(xfsCommand, eventType, length, "( xfs cmd="),
        0);
    return 2;
}

// Ends the wait of a start. A report for another component returns before any state changes, so it
// cannot release Start.
void CRororoduz::OnLockReport(const std::string& component, std::uint32_t eventType) {
    if (!SameName(component)) {
        TraceInfo(std::string(kComponentName) + " - Returned Event :  ignoring EXEC_LOCK for comp:'" + component + "'",
                  0);
        return;
    }
    const bool ok = eventType == INTA_EVENT_SUCCESS;
    // Must come before AcceptLockReport, as must the simulated vaults below: once that call
    // releases Start, its caller may go on at once.
    m_startState = 0;
    if (m_bSimulation) {
        TraceInfo(
            "IntaOnReturnEvent: vaults are put into service since we are in simulated mode! Initialized with 50 "
            "coins.",
            0);
        // The atomic pointer is loaded once into a local, so the null test and the call use the
        // same vault.
        if (ICmdHopper* vault = m_pHopper[5].load()) vault->PutIntoService(11, 1, 50, 0);
        if (ICmdHopper* vault = m_pHopper[6].load()) vault->PutIntoService(22, 2, 50, 0);
    }
    // Posts the start report and releases Start.
    AcceptLockReport(component, ok ? 0 : 1);
    // Here success is passed as true and posted as 1, whereas AcceptLockReport above takes 0 for
    // success.
    PostReport(USERTYPE_LOCK, ok, ok ? " Rororoduz Lock Ok" : " Rororoduz Lock Failed");
}

void CRororoduz::OnUnlockReport(const std::string& component, std::uint32_t eventType) {
    if (!SameName(component)) {
        TraceInfo(
            std::string(kComponentName) + " - Returned Event :  ignoring EXEC_UNLOCK for comp:'" + component + "'", 0);
        return;
    }
    const bool ok = eventType == INTA_EVENT_SUCCESS;
    // The stop event goes out before the return event of user type 17, and both carry 1 for
    // success and 0 for failure.
    PostServiceEvent(STOP_EVENT, 0, ok ? 1 : 0);
    PostReport(USERTYPE_UNLOCK, ok, ok ? " Rororoduz Unlock Ok" : " Rororoduz Unlock Failed");
}

void CRororoduz::PostReport(std::int16_t userType, bool ok, const char* text) {
    PostServiceEvent(RETURN_EVENT, userType, ok ? 1 : 0);
    const std::string line = std::string(kComponentName) + " - Returned Event : " + text;
    ok ? TraceInfo(line, 0) : TraceError(line, 0);
}

// Updates the stored door states, posts all of them and wakes whoever waits on the doors event. A
// null or wrongly sized block changes no door: the last known states are posted again and
// m_bAnswerOk becomes false.
void CRororoduz::OnDoorsStatus(const void* data, std::uint32_t length) {
    std::string text = std::string(kComponentName) + " - Auto Event : ";
    std::array<std::uint8_t, kDoors> doors{};
    const auto status = cash::CPayloadReader(data, length).ReadExact<cash::RororoduzDoorsStatus>();
    {
        std::lock_guard lock(m_lock);
        if (status) {
            text += " Get Door Status Cmd Ok event used to set our internal doors state (Door-Open-UnLock): ";
            // The count comes from the block, so it is capped before it indexes the arrays. Doors
            // past the count keep their earlier state.
            const std::size_t count = std::min<std::size_t>(status->count, kDoors);
            for (std::size_t i = 0; i < count; ++i) {
                const cash::RororoduzDoorEntry& entry = status->doors[i];
                // Bit 0 means unlocked and bit 1 open. Door 2 with open 1 and locked 0 gives 3,
                // traced as "D=2-1-1"; closed and locked gives 0.
                m_doorState[i] = static_cast<std::uint8_t>((entry.locked == 0 ? 1 : 0) | (entry.open != 0 ? 2 : 0));
                text += platform::Format("D=%d-%d-%d, ", static_cast<int>(i), (m_doorState[i] >> 1) & 1,
                                         m_doorState[i] & 1);
            }
        } else {
            text += " Get Door Status Cmd Ko event has a data null or a data with size incorrect ! ";
        }
        // The copy lets the event be built and posted after m_lock is released.
        doors = m_doorState;
    }
    m_bAnswerOk = status.has_value();
    CKIVEvent event(SERVITUDE_COMP, AUTO_EVENT);
    event.SetUserType(SERVITUDE_USERTYPE_DOORS);
    event.AddData(TAG_DOORS, doors.data(), doors.size());
    Post(event);
    TraceInfo(text, 0);
    // Set last, so that a woken waiter finds the door states and m_bAnswerOk already written.
    m_hDoorsStatusEvent.Set();
}

void CRororoduz::OnElementState(const void* data, std::uint32_t length) {
    // Under the hand-over lock: an answer that comes after the caller stopped waiting writes nowhere.
    std::lock_guard lock(m_syncLock);
    // Both callers tested this flag without the lock, so the question may have ended since; only
    // the test under m_syncLock counts.
    if (!m_bSyncAnswerPending.load()) return;
    const auto state = cash::CPayloadReader(data, length).ReadExact<cash::RororoduzElementState>();
    if (m_pSyncAnswer != nullptr && state) {
        std::memcpy(m_pSyncAnswer, &*state, sizeof(*state));
        m_bAnswerOk = true;
    } else {
        // A malformed answer still sets the event below, so the caller wakes with a failure
        // instead of waiting for its time-out.
        m_bAnswerOk = false;
    }
    m_hAnswerEvent.Set();
}

// Copies the configured face values from the settings file into the maintenance counters; without
// counters it traces an error and changes nothing.
void CRororoduz::UpdateFacialValuesAuditRegister() {
    CMaintenanceCounter* counters = Counters();
    if (counters == nullptr) {
        TraceError("In UpdateFacialValuesAuditRegister(),Can't execute command,m_pMaintenanceCounter is NULL ", 0);
        return;
    }
    const CIniFile ini(kComponentName);
    // Builds keys such as "Cnf_Coin_Val3". An index outside 0 to 15 reads no key and gives 0,
    // which matters below, where the index comes from a counter.
    auto faceValue = [&ini](const char* prefix, int index) {
        int value = 0;
        if (index >= 0 && index <= 15) ini.GetIntKey("Rororoduz", platform::Format("%s%d", prefix, index), value, 0);
        return value;
    };
    // All sixteen values of each kind: the box records read the sixteenth too.
    for (int i = 0; i < 16; ++i) {
        // Coins fill 669 to 684 and bills 685 to 700. The ranges touch each other and the block at
        // 701, so a larger count would overwrite its neighbour.
        counters->SetValue64(669 + i, faceValue("Cnf_Coin_Val", i), true);
        counters->SetValue64(685 + i, faceValue("Cnf_Bill_Val", i), true);
    }
    for (int v = 0; v < 6; ++v) {
        std::int64_t coinType = 0;
        counters->GetValue64(613 + v, coinType);
        // Counters 613 to 618 each hold a coin type, and 701 to 706 receive the matching face
        // value: type 3 in 614 puts the value of "Cnf_Coin_Val3" into 702.
        counters->SetValue64(701 + v, faceValue("Cnf_Coin_Val", static_cast<int>(coinType)), true);
    }
}
