// The hopper actions of the maintenance bridge: the queue of tag reads and
// writes on the managed boxes, one at a time, their steps on the cash
// service's tag results, their errors and alarms, and the agent's
// confirmation of an inserted box.
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/boxes/CMaintenanceAutomaton_specific.h"
#include "Appli/src/maintenance/boxes/IHopperConfirmationRequest.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ModeAccess.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/cash/IMaintenanceBoxCash.h"

namespace {

constexpr int kManagedBoxesAlarm = 30;
// The event carries the alarm's own number as its user type.
constexpr std::int16_t kAlarmEventUserType = 30;
// Box offsets of the alarms of boxes 0 to 4.
constexpr int kFailureOffset = 10;
// Boxes 0 to 4 get alarms 15 to 19. While one is active, RecordHopperAction accepts only tag tests
// for that box.
constexpr int kRefusedOffset = 15;
constexpr int kChecksumOffset = 20;
constexpr int kChangedOffset = 25;
// Starts at 31 because 30 is the alarm of the managed boxes; boxes 0 to 4 get 31 to 35.
constexpr int kOriginOffset = 31;
constexpr int kLastCashBox = 4;
// The information screen of a failed insertion and the confirmation screens.
constexpr std::int32_t kInformationScreen = 145;
constexpr std::int32_t kFailureDisplayKind = 2;

bool IsTokenHopper(int box) { return box == 9 || box == 10; }
bool IsCassette(int box) { return box == 11 || box == 12; }
bool IsTokenBox(int box) { return IsTokenHopper(box) || box == 13; }

// These codes match the ones ContinueInsertion sets for a confirmation, so a box has the same text
// on both screens. Other boxes get 0.
std::int32_t BoxTextCode(int box) {
    if (box >= 2 && box <= 4) return 206;
    if (box == 1) return 207;
    if (box == 0) return 208;
    return 0;
}

// The read or write failure alarm of a token hopper or cassette.
std::optional<int> DeviceFailureAlarm(int box) {
    // A table and not an offset, since the numbers are not continuous: 41 and 42 are the origin
    // alarms of boxes 9 and 10.
    static const std::pair<int, int> kAlarms[] = {{9, 39}, {10, 40}, {11, 43}, {12, 44}};
    for (const auto& [b, alarm] : kAlarms)
        if (b == box) return alarm;
    // An empty result lets each caller choose its own fallback for the other boxes.
    return std::nullopt;
}

// The tag test's failure alarm: a token hopper's or cassette's, else of the box itself.
int FailureAlarmForTest(int box) { return DeviceFailureAlarm(box).value_or(box + kFailureOffset); }

// Links the alarm of a failed insertion to the message number shown to the agent and the text put
// in the traces.
struct FailureText {
    int alarm;
    std::int32_t message;  // 0: none
    const char* text;
};

// Searched by alarm number. For boxes 0 to 4 a failed read and a failed signature share a message:
// alarms 12 and 22 both give 4. An alarm without a row, such as 41, brings up no failure screen.
constexpr FailureText kFailures[] = {
    {10, 2, "InsertionError NoteBox read tag failed - END"},
    {11, 3, "InsertionError CoinBox read tag failed - END"},
    {12, 4, "InsertionError Hopper1 read tag failed - END"},
    {13, 5, "InsertionError Hopper2 read tag failed - END"},
    {14, 6, "InsertionError Hopper3 read tag failed - END"},
    {20, 2, "InsertionError NoteBox read tag failed - END"},
    {21, 3, "InsertionError CoinBox read tag failed - END"},
    {22, 4, "InsertionError Hopper1 read tag failed - END"},
    {23, 5, "InsertionError Hopper2 read tag failed - END"},
    {24, 6, "InsertionError Hopper3 read tag failed - END"},
    {31, 18, "InsertionError NoteBox bad tag origin - END"},
    {32, 19, "InsertionError CoinBox bad tag origin - END"},
    {33, 20, "InsertionError Hopper1 bad tag origin - END"},
    {34, 21, "InsertionError Hopper2 bad tag origin - END"},
    {35, 22, "InsertionError Hopper3 bad tag origin - END"},
    {39, 0, "InsertionError token hopper 1 read tag failed - END"},
    {40, 0, "InsertionError token hopper 2 read tag failed - END"},
    {43, 22, "ALARM_RW_FAILURE_TAG_11- END"},
    {44, 22, "ALARM_RW_FAILURE_TAG_12 - END"},
    {46, 0, "AALARM_BDTRASHBOX_RW_FAILURE - END"},
};

const FailureText* FindFailure(int alarm) {
    for (const FailureText& failure : kFailures)
        if (failure.alarm == alarm) return &failure;
    return nullptr;
}

// Three kinds of read result and one of write. ContinueHopperAction treats whatever is not the
// write as a read.
bool IsTagResult(std::int16_t userType) {
    return userType == RORORODUZ_EVT_USERTYPE_READ_TAG || userType == RORORODUZ_EVT_USERTYPE_WRITE_TAG ||
           userType == RORORODUZ_EVT_USERTYPE_TD_READ_TAG || userType == RORORODUZ_EVT_USERTYPE_CSC_READ_TAG;
}

}  // namespace

// The alarm raised when a tag command fails. Boxes 5 to 8 and 13 have none, and the empty result
// makes ManageHopperError raise no failure alarm and show no failure screen for them.
std::optional<int> CMaintenanceAutomaton_specific::GetHopperAlarm(int box) {
    if (const std::optional<int> alarm = DeviceFailureAlarm(box)) return alarm;
    if (box == 14) return 46;
    if (box >= 0 && box <= kLastCashBox) return box + kFailureOffset;
    return std::nullopt;
}

// Returns 0 for a box without a serial counter as well as for a counter at zero.
// RecordHopperAction then accepts only insertions and tests.
std::int32_t CMaintenanceAutomaton_specific::GetHopperSerialNumber(int box) const {
    static const std::pair<int, int> kCounters[] = {{0, 368}, {1, 366},  {2, 402},  {3, 403}, {4, 404},
                                                    {9, 144}, {10, 145}, {11, 998}, {12, 999}};
    for (const auto& [b, counter] : kCounters)
        if (b == box) return Counter(counter);
    return 0;
}

// Answers 1 only if the cash service is present and the box is marked as managed, so without that
// service nothing can be queued.
int CMaintenanceAutomaton_specific::GetHopperActionState(int box) {
    if (!ValidBox(box) || m_pCash == nullptr) return 0;
    const HopperManagementEntry* entry = FindEntry(box);
    return entry != nullptr && entry->managed ? 1 : 0;
}

// Finds the running action only if it is in the wanted state. The pointer leads into the queue and
// must not be used once the action is erased. The key is filled in only on success.
HopperAction* CMaintenanceAutomaton_specific::ActionInState(EHopperActionState state, HopperActionKey* key) {
    const std::optional<HopperActionKey> running = m_actions.InProgress();
    if (!running) return nullptr;
    HopperAction* action = m_actions.Find(*running);
    if (action == nullptr || action->state != state) return nullptr;
    if (key != nullptr) *key = *running;
    return action;
}

// Removes the action without starting another one: the caller must do that, or the queue stops.
void CMaintenanceAutomaton_specific::EraseAction(const HopperActionKey& key) {
    if (m_actions.Erase(key))
        Line(CTrace::kInfo, AutomatonText("Earse Hopper action[%d][%lld]", key.box, static_cast<long long>(key.time)));
}

// Removes both waiting and running actions of one type for a box, and tells whether there were
// any. Starting the next action is left to the caller.
bool CMaintenanceAutomaton_specific::CancelHopperActionsOfType(int box, EHopperActionType type) {
    // A running action's awaited result belongs to it alone.
    const std::optional<HopperActionKey> running = m_actions.InProgress();
    // The command already sent cannot be recalled, so its result is counted as one to drop. If a
    // read is cancelled and another started, the count of 1 makes ContinueHopperAction discard the
    // first read result and take the second. This relies on results coming back in the order of
    // the commands.
    if (running && running->box == box && m_actions.Find(*running)->type == type) {
        if (m_awaited == EAwaited::kRead) ++m_cancelledReads;
        if (m_awaited == EAwaited::kWrite) ++m_cancelledWrites;
        m_awaited = EAwaited::kNothing;
    }
    const std::vector<std::int64_t> erased = m_actions.EraseOfType(box, type);
    for (std::int64_t time : erased)
        Line(CTrace::kInfo, AutomatonText("Earse Hopper action Cancel[%d] - %lld", box, static_cast<long long>(time)));
    return !erased.empty();
}

// Decides whether an action may enter the queue, and starts nothing. True means it is queued or
// that an equal one was already waiting; false means it was refused.
bool CMaintenanceAutomaton_specific::RecordHopperAction(int box, EHopperActionType type,
                                                        const RororoduzHopperInfo* record) {
    const bool managed = GetHopperActionState(box) != 0;
    Line(CTrace::kInfo,
         AutomatonText("RecordHopperAction - START - hopper %d, isManaged: %s", box, managed ? "Yes" : "No"));
    if (!managed || m_pAlarmManager == nullptr) {
        Line(CTrace::kInfo, "RecordHopperAction: Not in insertion not in test ....");
        return false;
    }
    const std::int64_t now = Now();
    // The key is the box and the time in seconds. If the running action holds box 2 at 1000, a new
    // one for box 2 in that second gets 1001.
    const auto add = [&](HopperActionKey key) {
        // Never over the action that runs.
        while (m_actions.Find(key) != nullptr && m_actions.Find(key)->InProgress()) ++key.time;
        HopperAction action;
        action.type = type;
        if (record != nullptr) action.box = *record;
        (void)m_actions.Add(key, action);
    };
    // A serial number of 0 stops updates but not tests. Insertions skip this condition and go on
    // to the alarm checks.
    if (type != ACTION_INSERTION && GetHopperSerialNumber(box) == 0) {
        if (type == ACTION_TEST_TAG) {
            Line(CTrace::kInfo, "RecordHopperAction - Test Tag for hopper");
            add({box, now});
            return true;
        }
        Line(CTrace::kInfo, type == ACTION_AUTOMATIC_UPDATE ? "RecordHopperAction - ACTION_AUTOMATIC_UPDATE"
                                                            : "RecordHopperAction - no need to handle the action");
        return false;
    }
    // Box 14 is left out of both checks because its sums belong to other boxes: 29 is the changed
    // alarm of box 4 and 39 the failure alarm of box 9.
    bool refused = box != 14 && !IsTokenHopper(box) && IsAlarmActive(box + kRefusedOffset);
    const bool changed = box != 14 && !(box >= 9 && box <= 12) && IsAlarmActive(box + kChangedOffset);
    // A new insertion or test gives a cassette a fresh start: its failure alarm is cleared and the
    // earlier refusal no longer counts for this request.
    if ((type == ACTION_INSERTION || type == ACTION_TEST_TAG) && IsCassette(box) && refused) {
        SetAlarm(box == 11 ? 43 : 44, false);
        refused = false;
    }
    Line(CTrace::kInfo,
         AutomatonText("RecordHopperAction - [%s], refused tag: %s, unauthorized tag changed: %s",
                       HopperActionTypeText(type), refused ? "true" : "false", changed ? "true" : "false"));
    // A refused or changed box can still be tested, but its insertions and updates are turned away
    // until the alarm is cleared.
    if (refused || changed) {
        if (type != ACTION_TEST_TAG) return false;
        Line(CTrace::kInfo, "RecordHopperAction - hopper");
        add({box, now});
        return true;
    }
    // Tests are never merged with a waiting one, unlike the insertions and updates below.
    if (type == ACTION_TEST_TAG) {
        add({box, now});
        return true;
    }
    // A waiting action of the same box and type is reused. Newer details replace its record, but
    // its key stays, and with it its time.
    if (const std::optional<HopperActionKey> queued = m_actions.FindPending(box, type)) {
        Line(CTrace::kDebug, "RecordHopperAction - for debug do not need to update hopper action");
        if (record != nullptr) {
            m_actions.Find(*queued)->box = *record;
            Line(CTrace::kInfo, "RecordHopperAction - record fiduciary details");
        }
        return true;
    }
    // An update of the coin box goes one second ahead of the others recorded with it.
    add({box, type == ACTION_AUTOMATIC_UPDATE && box == 1 ? now - 1 : now});
    if (record != nullptr) Line(CTrace::kInfo, "RecordHopperAction - record fiduciary details");
    return true;
}

// Takes the next action from the queue and sends its tag read. The rest happens in
// ContinueHopperAction when the result arrives, and each ending there calls this method again,
// which keeps the queue moving.
void CMaintenanceAutomaton_specific::StartNextHopperAction() {
    const std::optional<HopperActionKey> next = m_actions.Next();
    if (!next) {
        Line(CTrace::kInfo,
             AutomatonText("StartNextHopperAction - No next hopper action found - %zu queued", m_actions.Size()));
        IModeAccess* const mode = GetModeAccess();
        const int current = mode != nullptr ? mode->GetCurrentMode() : 0;
        // Once nothing is left to start, an active alarm 30 is announced again with status 0, but
        // only in modes 5 and 6. Without a mode object the mode counts as 0 and nothing is sent.
        if ((current == 5 || current == 6) && IsAlarmActive(kManagedBoxesAlarm)) {
            CKIVEvent alarm(m_links.ownerId, ALARM_EVENT);
            alarm.SetUserType(kAlarmEventUserType);
            alarm.SetStatus(0);
            if (m_ports.post)
                m_ports.post(alarm);
            else
                (void)CDispatcher::GetInstance().OnEvent(alarm);
        }
        Line(CTrace::kInfo, "StartNextHopperAction - No more tag action to perform...");
        return;
    }
    HopperAction& action = *m_actions.Find(*next);
    const int box = next->box;
    // Relies on the order of the enumeration, where the valid types run from insertion to
    // automatic update. ManageHopperError removes the action and starts the next one itself.
    if (action.type < ACTION_INSERTION || action.type > ACTION_AUTOMATIC_UPDATE) {
        ManageHopperError(*next, std::nullopt,
                          "StartNextHopperAction - ACTION TYPE IS UNKNOWN !!! Please contact equipment support");
        return;
    }
    // Only an insertion uses the special reads. A test or update of box 9 is sent with kind 0, an
    // insertion of box 9 with kind 1 and one of box 11 with kind 2.
    std::int16_t readKind = 0;
    if (action.type == ACTION_INSERTION && IsTokenBox(box)) readKind = 1;
    if (action.type == ACTION_INSERTION && IsCassette(box)) readKind = 2;
    // The state is set first: the result may come back before the call returns.
    action.state = HOPPER_STATE_READ_TAG;
    m_awaited = EAwaited::kRead;
    // A return of 0 means the command was accepted, unlike the event status, where 0 means
    // failure.
    if (m_pCash != nullptr && m_pCash->ReadTag(box, readKind) == 0) {
        Line(CTrace::kInfo, AutomatonText("StartNextHopperAction - %s started on hopper %d  <=> %s ",
                                          HopperActionTypeText(action.type), box, GetBoxName(box).c_str()));
        return;
    }
    // No result will follow, so the action must not look as if it were running. ManageHopperError
    // may then call this method again. The chain ends because each failure either removes an
    // action or stops at a failure screen.
    action.state = HOPPER_STATE_PENDING;
    m_awaited = EAwaited::kNothing;
    Line(CTrace::kError, "ReadTag error or m_pRororoduz null!");
    ManageHopperError(*next, GetHopperAlarm(box), "StartNextHopperAction - Read Tag command failed");
}

// Common exit of the failed actions: it raises the alarms, then either holds the action for the
// agent or removes it and starts the next. The action may be gone on return, so callers must not
// keep using a pointer to it.
void CMaintenanceAutomaton_specific::ManageHopperError(const HopperActionKey& key, std::optional<int> alarm,
                                                       const std::string& text) {
    Line(CTrace::kInfo, "ManageHopperError - START");
    HopperAction* action = m_actions.Find(key);
    if (action != nullptr) {
        Line(CTrace::kError,
             AutomatonText("ManageHopperError - ERROR on Action  - %s \n\t%s\n\tBox [%d] %s\n\tType %s\n\tState %s",
                           text.c_str(), text.c_str(), key.box, GetBoxName(key.box).c_str(),
                           HopperActionTypeName(action->type), HopperActionStateName(action->state)));
        // A failed insertion of box 2 sets alarm 17 whatever the cause, even when no specific
        // alarm is passed.
        if (action->type == ACTION_INSERTION && key.box >= 0 && key.box <= kLastCashBox)
            SetAlarm(key.box + kRefusedOffset, true);
        if (alarm && *alarm >= 0) SetAlarm(*alarm, true);
        // When the failure is shown, the action stays in the queue and the next one is not
        // started. The queue waits until the agent answers through ConfirmHopperSN.
        if (ShowInsertionFailure(key, alarm)) {
            Line(CTrace::kInfo, "ManageHopperError - END");
            return;
        }
        // A failed update takes the other updates of the same box with it. For an insertion or a
        // test only the failed action is removed.
        if (action->type == ACTION_AUTOMATIC_UPDATE) {
            Line(CTrace::kDebug, "ManageHopperError - for debuging Cancel action");
            (void)CancelHopperActionsOfType(key.box, ACTION_AUTOMATIC_UPDATE);
        } else {
            EraseAction(key);
        }
    }
    StartNextHopperAction();
    Line(CTrace::kInfo, "ManageHopperError - END");
}

// Turns a failed insertion into a screen for the agent. It needs an alarm, an open session and a
// row in the failure table; otherwise it returns false and the caller removes the action.
bool CMaintenanceAutomaton_specific::ShowInsertionFailure(const HopperActionKey& key, std::optional<int> alarm) {
    HopperAction* action = m_actions.Find(key);
    if (action == nullptr || !alarm || action->type != ACTION_INSERTION || !IsSessionOpen()) return false;
    const FailureText* failure = FindFailure(*alarm);
    if (failure == nullptr) return false;
    Line(CTrace::kError, failure->text);
    // A token hopper's failure is not kept for the agent: the action goes, so nothing is shown.
    if (*alarm == 39 || *alarm == 40) return false;
    if (m_links.hopperConfirmation != nullptr) m_links.hopperConfirmation->RequestHopperConfirmation();
    // A failed read of box 3 raises alarm 13 and is shown on screen 145 with box text 206 and
    // message 5. GetInsertionResult reads these values back.
    action->state = HOPPER_STATE_DISPLAY_INSERTION_FAILURE;
    action->screenCode = kInformationScreen;
    action->boxTextCode = BoxTextCode(key.box);
    action->displayKind = kFailureDisplayKind;
    action->messageNumber = failure->message;
    m_awaited = EAwaited::kNothing;
    return true;
}

// Checks the stored image of the box, so the tag in question must have been placed there
// beforehand.
bool CMaintenanceAutomaton_specific::CheckHopperSecurity(int box) {
    ITagSigner& signer = m_ports.signer != nullptr ? *m_ports.signer : m_agentSigner;
    if (signer.CheckTag(m_specific->tags[static_cast<std::size_t>(box)].data())) return true;
    Line(CTrace::kError, "In CheckHopperSecurity() - TAG - signature test failed !!! ");
    return false;
}

// Compares the equipment type and the station, each cut to one byte as on the tag. The logical id
// is not compared, so a tag from another equipment of the same type and station passes.
bool CMaintenanceAutomaton_specific::CheckTagOrigin(const ContainerTag& tag) const {
    const std::int32_t equipmentType = m_links.equipmentTypes[0] != nullptr ? *m_links.equipmentTypes[0] : 0;
    IModeAccess* const mode = GetModeAccess();
    const int station = mode != nullptr ? mode->GetStationId() : 0;
    return tag.EquipmentType() == static_cast<std::uint8_t>(equipmentType) &&
           tag.StationId() == static_cast<std::uint8_t>(station);
}

// Receives each tag result and moves the running action one step on. Results of cancelled commands
// are dropped first, then those nobody waits for. A write result ends the action, while a read
// result leads to the step of its type. The output is false unless a box is put into service on
// the way.
void CMaintenanceAutomaton_specific::ContinueHopperAction(const CKIVEvent& event, CMaintenanceReceiptPrinter* printer,
                                                          bool& result) {
    result = false;
    const std::int16_t userType = event.GetUserType();
    if (!IsTagResult(userType)) return;
    // Reads and writes are counted apart, so a cancelled read never swallows the result of a
    // write.
    int& cancelled = userType != RORORODUZ_EVT_USERTYPE_WRITE_TAG ? m_cancelledReads : m_cancelledWrites;
    if (cancelled > 0) {
        --cancelled;
        Line(CTrace::kWarning, AutomatonText("ContinueHopperAction - tag result %d of a cancelled action, dropped",
                                             static_cast<int>(userType)));
        return;
    }
    const std::optional<HopperActionKey> running = m_actions.InProgress();
    if (!running) {
        Line(CTrace::kError,
             "ContinueHopperAction - Failed to GetHopperActionInProgress! Please seek for equipment support!");
        return;
    }
    const HopperActionKey key = *running;
    HopperAction* action = m_actions.Find(key);
    const bool read = userType != RORORODUZ_EVT_USERTYPE_WRITE_TAG;
    // The state is the same during the read and the write of an update. Only m_awaited tells them
    // apart, and it also stops a repeated result from being handled twice.
    if (action->state != HOPPER_STATE_READ_TAG || m_awaited != (read ? EAwaited::kRead : EAwaited::kWrite)) {
        Line(CTrace::kWarning,
             AutomatonText("ContinueHopperAction - tag result %d that no action waits for (hopper %d), dropped",
                           static_cast<int>(userType), key.box));
        return;
    }
    m_awaited = EAwaited::kNothing;
    const int box = key.box;
    // Copied now because the action may be erased before the type is needed for the last time.
    const EHopperActionType type = action->type;
    if (!read) {
        // In these events status 0 is the failure and any other value the success.
        if (event.GetStatus() == 0) {
            ManageHopperError(key, GetHopperAlarm(box), "ContinueHopperAction - WRITETAG Operation FAILED");
        } else {
            Line(CTrace::kInfo, AutomatonText("ContinueHopperAction - WRITETAG for hopper[%d]", box));
            Line(CTrace::kInfo, AutomatonText("ContinueHopperAction - Finished updating tag for hopper[%d]", box));
            SetAlarm(FailureAlarmForTest(box), false);
            EraseAction(key);
            StartNextHopperAction();
        }
        Line(CTrace::kInfo, "ContinueHopperAction - END");
        return;
    }

    ContainerTag tag;
    // A successful status is not enough: the event must also carry exactly 16 bytes, otherwise the
    // read counts as failed.
    const bool readOk =
        event.GetStatus() != 0 && maintevent::ReadExact(event, RORORODUZ_EVT_TAG_TAG_DATA, tag.bytes.data(), 16);
    if (!readOk) {
        if (type == ACTION_INSERTION || type == ACTION_AUTOMATIC_UPDATE) {
            Line(CTrace::kError, type == ACTION_INSERTION
                                     ? "ContinueHopperAction - ACTION_INSERTION : READTAG failed!"
                                     : "ContinueHopperAction - ACTION_AUTOMATIC_UPDATE : READTAG failed!");
            ManageHopperError(key, GetHopperAlarm(box), "ContinueHopperAction - READ TAG Operation FAILED");
            // With the doors closed the box goes into service without its tag, unless the agent now sees its failure.
            if (type == ACTION_INSERTION && m_actions.Find(key) == nullptr && CheckDoorCompletelyClosedStatus()) {
                Line(CTrace::kInfo, "ContinueHopperAction - ACTION_INSERTION : AUTO INSERTION");
                const RororoduzHopperInfo info = BoxInformation(box);
                // The structure is copied byte for byte into the record that PutIntoService takes;
                // bytes beyond its size, if there are any, stay zero.
                MaintenanceBoxRecord bytes{};
                std::memcpy(bytes.data(), &info, sizeof info);
                (void)PutIntoService(bytes, printer, &result);
            }
        } else if (type == ACTION_TEST_TAG) {
            // The success flag is written before the done flag, so a reader that sees the test
            // done finds the failure already noted.
            if (m_links.tagTestSuccess != nullptr) *m_links.tagTestSuccess = 0;
            if (m_links.tagTestDone != nullptr) *m_links.tagTestDone = 1;
            Line(CTrace::kError, "ContinueHopperAction - ACTION_TEST_TAG : READTAG failed!");
            SetAlarm(FailureAlarmForTest(box), true);
            EraseAction(key);
            StartNextHopperAction();
        } else {
            Line(CTrace::kError, "ContinueHopperAction - READTAG failed!");
        }
        Line(CTrace::kInfo, "ContinueHopperAction - END");
        return;
    }

    Line(CTrace::kInfo, AutomatonText("ContinueHopperAction - READTAG for hopper %d  ", box));
    DumpTag(CTrace::kInfo, "ContinueHopperAction - TAG INFO: ", box, tag);
    // Read once here and handed on, so the steps of this result all work with the same door state.
    const bool door = CheckDoorCompletelyClosedStatus();
    switch (type) {
        case ACTION_INSERTION:
            ContinueInsertion(key, tag, door, printer, result);
            break;
        case ACTION_AUTOMATIC_UPDATE:
            ContinueAutomaticUpdate(key, tag, door);
            break;
        case ACTION_TEST_TAG: {
            if (m_links.tagTestSuccess != nullptr) *m_links.tagTestSuccess = 1;
            if (m_links.tagTestDone != nullptr) *m_links.tagTestDone = 1;
            const int failure = FailureAlarmForTest(box);
            if (IsAlarmActive(failure)) SetAlarm(failure, false);
            // The tag just read is checked, not the image of the box's last insertion.
            const ContainerTag image = TagImage(box);
            // CheckHopperSecurity only looks at the stored image, so the tag takes its place for
            // the check and the image is put back at once.
            m_specific->tags[static_cast<std::size_t>(box)] = tag.bytes;
            const bool secure = CheckHopperSecurity(box);
            m_specific->tags[static_cast<std::size_t>(box)] = image.bytes;
            const HopperManagementEntry* entry = FindEntry(box);
            // The signature changes an alarm only for boxes configured for it. For box 2 that is
            // alarm 22, set on a bad signature and cleared on a good one.
            if (entry != nullptr && entry->securityCheck) {
                if (!secure)
                    SetAlarm(box + kChecksumOffset, true);
                else if (IsAlarmActive(box + kChecksumOffset))
                    SetAlarm(box + kChecksumOffset, false);
            }
            // The bytes are handed out even if the signature was bad, since the test reports what
            // was read.
            if (m_links.tagTestData != nullptr) *m_links.tagTestData = tag.bytes;
            EraseAction(key);
            StartNextHopperAction();
            break;
        }
        default:
            ManageHopperError(key, std::nullopt,
                              "ContinueHopperAction - ACTION TYPE IS UNKNOWN !!! Please contact equipment support");
    }
    Line(CTrace::kInfo, "ContinueHopperAction - END");
}

// Second step of an insertion. The origin, the signature and the agent's confirmation are examined
// in that order, and the first one that fails ends the insertion. A box that passes goes to
// EndInsertion at once, unless it needs a confirmation or is a token box.
void CMaintenanceAutomaton_specific::ContinueInsertion(const HopperActionKey& key, const ContainerTag& tag, bool door,
                                                       CMaintenanceReceiptPrinter* printer, bool& result) {
    const int box = key.box;
    Line(CTrace::kInfo,
         AutomatonText("ContinueHopperAction - ACTION_INSERTION : Hopper[%d] BoxCoinType[%d]", box, tag.CoinType()));
    // Must come before the signature check, which reads the stored image and would otherwise judge
    // the former tag.
    StoreTagImage(box, tag);
    DumpTag(CTrace::kInfo, "ContinueHopperAction - InsertionTime", box, tag);
    HopperAction& action = *m_actions.Find(key);
    const RororoduzHopperInfo info = BoxInformation(box);
    // This shortcut passes over the origin, signature and confirmation steps. It needs all three
    // conditions: the automatic extraction flag, an unchanged serial number and closed doors.
    if (info.autoExtraction != 0 && info.serialNumber == action.box.serialNumber && door) {
        // The same box came back with the doors closed: its tag is rewritten once it is in service.
        if (m_pCash != nullptr) m_pCash->SetHopperAutoInsertion(box, true);
        // Only this copy gets the amount 0. It becomes the stored image, while the tag on the box
        // is not touched here.
        ContainerTag image = tag;
        (void)image.SetAmount(0);
        StoreTagImage(box, image);
        (void)EndInsertion(box, key.time, printer, &result);
        return;
    }
    const HopperManagementEntry* entry = FindEntry(box);
    const bool originCheck = entry != nullptr && entry->originCheck;
    const bool securityCheck = entry != nullptr && entry->securityCheck;
    // The origin matters only while the doors are not completely closed. The signature check below
    // applies in both cases.
    if (!door && originCheck && !CheckTagOrigin(tag)) {
        // Box 3 gives alarm 34. Boxes 9 and 10 have numbers of their own because the offset would
        // lead to 40 and 41, which are already in use.
        const int alarm = box == 9 ? 41 : box == 10 ? 42 : box + kOriginOffset;
        ManageHopperError(key, alarm, "ContinueHopperAction - TAG Origin incorrect ! ");
        return;
    }
    if (securityCheck && !CheckHopperSecurity(box)) {
        ManageHopperError(key, box + kChecksumOffset, "ContinueHopperAction - Checksum Error! ");
        return;
    }
    if (entry != nullptr && entry->confirmationRequired) {
        // Nobody could answer the question without a session, so the insertion fails instead of
        // holding up the queue.
        if (!IsSessionOpen()) {
            ManageHopperError(key, std::nullopt,
                              "ContinueHopperAction - Confirmation required but agent logged out...");
            return;
        }
        Line(CTrace::kInfo, "ContinueHopperAction - HOPPER_STATE_CONFIRM_DATA");
        // The action keeps its place as the running one, and no other starts until ConfirmHopperSN
        // ends or refuses it.
        action.state = HOPPER_STATE_CONFIRM_DATA;
        if (m_links.hopperConfirmation != nullptr) m_links.hopperConfirmation->RequestHopperConfirmation();
        if (box >= 2 && box <= 4) {
            action.screenCode = 165;
            action.boxTextCode = 206;
        } else if (box == 0) {
            action.screenCode = 167;
            action.boxTextCode = 208;
        } else if (box == 1) {
            action.screenCode = 166;
            action.boxTextCode = 207;
        } else if (box == 5) {
            Line(CTrace::kInfo, "Vault0 Extracted");
        }
        return;
    }
    // The action stays in the queue with no result awaited, so a further tag result is dropped.
    // GetTDHopperEntry delivers the tag, and CancelTDHopperAction is the way to abandon it.
    if (IsTokenBox(box)) {
        // The automaton takes the tag, then ends or abandons the insertion.
        m_tdTag = tag.bytes;
        m_tdTagTime = key.time;
        return;
    }
    (void)EndInsertion(box, key.time, printer, &result);
}

// The agent's operations.
int CMaintenanceAutomaton_specific::TestTag(int box) {
    Line(CTrace::kInfo, AutomatonText("TestTag on hopperId %d", box));
    if (!ValidBox(box)) return 0;
    const HopperManagementEntry* entry = FindEntry(box);
    // A box that is not managed gets no test, yet the queue is still started below and 0 is
    // returned.
    if (entry != nullptr && entry->managed) {
        Line(CTrace::kInfo, "It is THE hopper and EQUIPED so RecordHopperAction");
        (void)RecordHopperAction(box, ACTION_TEST_TAG, nullptr);
    }
    StartNextHopperAction();
    return 0;
}

int CMaintenanceAutomaton_specific::AutomaticHopperUpdate() {
    Line(CTrace::kInfo, "AutomaticHopperUpdate - START");
    // One update, waiting or running, on whichever box is enough to skip the whole round, so
    // repeated calls do not pile up updates.
    for (const auto& [box, entry] : m_hopperManagement) {
        if (m_actions.HasType(box, ACTION_AUTOMATIC_UPDATE)) {
            Line(CTrace::kInfo, "AutomaticHopperUpdate - the Auto Update is allready in Process");
            Line(CTrace::kInfo, "AutomaticHopperUpdate - END");
            return 0;
        }
    }
    // All boxes are recorded before the first one starts. The coin box, dated one second earlier,
    // can therefore go ahead of box 0 although it is recorded after it.
    for (const auto& [box, entry] : m_hopperManagement)
        if (entry.managed) (void)RecordHopperAction(box, ACTION_AUTOMATIC_UPDATE, nullptr);
    StartNextHopperAction();
    Line(CTrace::kInfo, "AutomaticHopperUpdate - END");
    return 0;
}

// The agent's answer to a confirmation or failure screen. The return value is always 0; whether
// the box went into service is told by the optional result, which stays false when no action was
// waiting.
int CMaintenanceAutomaton_specific::ConfirmHopperSN(bool accepted, CMaintenanceReceiptPrinter* printer, bool* result) {
    bool done = false;
    HopperActionKey key;
    HopperAction* action = ActionInState(HOPPER_STATE_CONFIRM_DATA, &key);
    // A failure screen can be accepted too, and the insertion is then ended in spite of the failed
    // read or check.
    if (action == nullptr) action = ActionInState(HOPPER_STATE_DISPLAY_INSERTION_FAILURE, &key);
    if (action != nullptr) {
        if (accepted) {
            (void)EndInsertion(key.box, key.time, printer, &done);
        } else {
            Line(CTrace::kError, AutomatonText("Hopper insertion refused by AGENT ! SN recorded=%d, the one rcv from "
                                               "MMI=%d",
                                               static_cast<int>(GetHopperSerialNumber(key.box)),
                                               static_cast<int>(action->box.serialNumber)));
            // Passing no alarm also prevents a new failure screen, so the action is really
            // removed. For boxes 0 to 4 the refusal alarm is still raised.
            ManageHopperError(key, std::nullopt, "In ConfirmHopperSN() - Confirmation denied by agent");
        }
    }
    if (result != nullptr) *result = done;
    return 0;
}

// Supplies the confirmation screen. It returns false and leaves the outputs untouched unless the
// running action is waiting for a confirmation.
bool CMaintenanceAutomaton_specific::GetInsertionData(std::int32_t& serial, std::int32_t& displayValue,
                                                      std::int32_t& screen, std::int32_t& boxText) {
    HopperActionKey key;
    const HopperAction* action = ActionInState(HOPPER_STATE_CONFIRM_DATA, &key);
    if (action == nullptr) return false;
    const HopperManagementEntry* entry = FindEntry(key.box);
    serial = static_cast<std::int32_t>(action->box.serialNumber);
    displayValue = entry != nullptr ? entry->displayValue : 0;
    screen = action->screenCode;
    boxText = action->boxTextCode;
    return true;
}

// Counterpart of GetInsertionData for the failure screen, with the values set by
// ShowInsertionFailure. The outputs are likewise untouched on false.
bool CMaintenanceAutomaton_specific::GetInsertionResult(std::int32_t& screen, std::int32_t& boxText,
                                                        std::int32_t& message, std::int32_t& displayKind) {
    const HopperAction* action = ActionInState(HOPPER_STATE_DISPLAY_INSERTION_FAILURE);
    if (action == nullptr) return false;
    screen = action->screenCode;
    boxText = action->boxTextCode;
    message = action->messageNumber;
    displayKind = action->displayKind;
    return true;
}

// Despite its name it stores a serial number, and it turns a shown failure into a confirmation.
// From then on GetInsertionData answers in place of GetInsertionResult, with the screen code of
// the failure still in the action.
bool CMaintenanceAutomaton_specific::SetConfirmedQuantity(std::int32_t serial) {
    HopperAction* action = ActionInState(HOPPER_STATE_DISPLAY_INSERTION_FAILURE);
    if (action == nullptr) return false;
    action->box.serialNumber = static_cast<std::uint32_t>(serial);
    action->state = HOPPER_STATE_CONFIRM_DATA;
    return true;
}

// Accepted only while a confirmation is pending. After a failure screen SetConfirmedQuantity has
// to be called first.
bool CMaintenanceAutomaton_specific::SetInsertionValue(std::int32_t quantity) {
    HopperAction* action = ActionInState(HOPPER_STATE_CONFIRM_DATA);
    if (action == nullptr) return false;
    action->box.reportAmount = quantity;
    return true;
}

// Answers only while a failed insertion is being shown. A box without a management entry gives the
// value 0.
bool CMaintenanceAutomaton_specific::GetFinishedHopperValue(std::int32_t& displayValue) {
    HopperActionKey key;
    if (ActionInState(HOPPER_STATE_DISPLAY_INSERTION_FAILURE, &key) == nullptr) return false;
    const HopperManagementEntry* entry = FindEntry(key.box);
    displayValue = entry != nullptr ? entry->displayValue : 0;
    return true;
}

int CMaintenanceAutomaton_specific::StartPendingHopperActions() {
    // Without the cash service each read would fail at once and the waiting actions would be
    // removed as errors, so the queue is left alone.
    if (m_pCash != nullptr) StartNextHopperAction();
    return 0;
}
