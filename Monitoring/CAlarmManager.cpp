/*
 * Turns incoming alarm events into a persistent alarm table, synthetic alarms, history entries and
 * forwarded events. Activate loads the rules and the stored table, then subscribes to the other
 * components. OnAlarm compares an event with the table, hands a changed value to RaiseAlarm,
 * re-evaluates the synthesis rules and saves the table. RaiseAlarm sends the change at once or,
 * where the rule asks for it, marks it held until SetWorkingMode releases it. The queries read the
 * same table and rules under the component's lock, which must allow nesting because SignalAlarm
 * and FindUnitaryAlarm call other locking methods.
 */
#include "Monitoring/CAlarmManager.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "KivBase/CDispatcher.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CContextFile.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "Monitoring/AlarmParser.h"
#include "Monitoring/AlarmText.h"
#include "Monitoring/IAlarmParser.h"
#include "platform/Clock.h"

namespace {

constexpr const char* kSettingsName = "AlarmManager";
constexpr const char* kHistoryName = "AlarmHistory";
constexpr const char* kHistoryVersion = "1.0.0";
constexpr std::uint32_t kHistoryDefaultCount = 128;
// Once a peripheral's list holds this many alarms, LoadGenRules leaves further ones out of it.
constexpr int kPeripheralListCapacity = 300;
constexpr int kNamedComponents = 31;  // 0 to 30 have a name in the traces
constexpr std::uint16_t kTagComponent = ALARMMNGR_EVT_TLVTAG_ALARM_SRCID;
constexpr std::uint16_t kTagAlarm = ALARMMNGR_EVT_TLVTAG_ALARM_ID;
constexpr std::uint16_t kTagValue = ALARMMNGR_EVT_TLVTAG_ALARM_STATE;
constexpr std::uint16_t kTagTime = ALARMMNGR_EVT_TLVTAG_ALARM_DATE;
constexpr std::int16_t kTableChangedUserType = 3;

// The position is the component identifier, so entries must keep their order: entry 28 is
// ALARM_COMP.
const char* const kComponentIdNames[kNamedComponents] = {
    "SELF_COMP",
    "MODEMNGR_COMP",
    "DISPATCHER_COMP",
    "DATABASE_COMP",
    "LOG_COMP",
    "PARAM_COMP",
    "FINANCIAL_COUNTER_COMP",
    "MAINTENANCE_COUNTER_COMP",
    "COM_MSG_COMP",
    "COM_FILE_COMP",
    "TIMEWATCHER_COMP",
    "DISK_COMP",
    "SERVITUDE_COMP",
    "RORORODUZ_COMP",
    "BANKCARD_COMP",
    "FRONT_READER_COMP",
    "BACK_READER_COMP",
    "CST_DISPENSER_COMP",
    "CSC_DISPENSER_COMP",
    "CT_DISPENSER_COMP",
    "TFC_DISPENSER_COMP",
    "RECEIPT_COMP",
    "TPG_COMP",
    "CENTRAL_PROXY_COMP",
    "TT_COMP",
    "KIVMMI_COMP",
    "VERSION_COMP",
    "APPLICATION_COMP",
    "ALARM_COMP",
    "SECURITY_COMP",
    "WEB_COMP",
};

std::int32_t NowSeconds() {
    using namespace std::chrono;
    return static_cast<std::int32_t>(duration_cast<seconds>(platform::Now().time_since_epoch()).count());
}

// A key of a section read whole, "default" ignoring case.
const std::string* FindKey(const std::map<std::string, std::string>& section, const std::string& key) {
    // The exact match goes first, so it wins when the section also holds the key in another case.
    // The pointer returned leads into the section and lasts until that entry is removed.
    if (auto it = section.find(key); it != section.end()) return &it->second;
    for (const auto& [name, value] : section) {
        if (name.size() == key.size() && std::equal(name.begin(), name.end(), key.begin(), [](char a, char b) {
                // tolower is undefined for negative values other than EOF, hence the cast of a
                // possibly signed char.
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            return &value;
        }
    }
    return nullptr;
}

}  // namespace

CAlarmManager::CAlarmManager(std::uint32_t componentId)
    : CThreadedComponent(componentId, platform::locks::kAlarmManager),
      m_image(std::make_unique<SContextImage>()),
      m_genRules(kAlarmCount) {
    std::lock_guard<CThreadedComponent> guard(*this);
    // Must come before OpenHistory, which warns through the trace when the file does not open.
    if (!m_pTrace) m_pTrace = std::make_unique<CTrace>("AlarmManager", CTrace::kPrintf);
    OpenHistory();
    InitSynthRules();
    InitGenRules();
    InitContext();
}

CAlarmManager::~CAlarmManager() {
    // Stopped here, while Disable is still this class's.
    Stop();
    SaveContext();
    // The context file was given a raw pointer to m_image, so it goes while the image still
    // exists.
    m_context.reset();
    m_synthRules.clear();
}

void CAlarmManager::OpenHistory() {
    // The last argument asks for a new file; it is set only after opening the existing one has
    // failed, so that stored history is kept when it can be read.
    if (!m_history.Open(kHistoryVersion, kHistoryName, kHistoryDefaultCount, false)) {
        m_pTrace->Warning("History file coul not be opened, creating a new one", 0, __FILE__, __LINE__);
        m_history.Open(kHistoryVersion, kHistoryName, kHistoryDefaultCount, true);
    }
}

void CAlarmManager::InitSynthRules() { m_synthRules.clear(); }

// Gives each rule its defaults and a label such as "NO LABEL - SELF_COMP", so that traces have a
// text even before a rule is loaded. Also empties the peripheral lists, which LoadGenRules fills
// by appending; without this a second Activate would list alarms twice.
void CAlarmManager::InitGenRules() {
    for (int c = 0; c < kComponentRows; ++c) {
        std::string label = "NO LABEL";
        GetComponentName(c, label);
        for (int a = 0; a < kAlarmColumns; ++a) {
            m_genRules[Index(c, a)] = SAlarmGenRule{};
            m_genRules[Index(c, a)].label = label;
        }
    }
    for (auto& list : m_peripheralLists) list.clear();
    // Identifier 0 stands for the whole machine in GetPeripheralState and is therefore reported
    // even when no peripheral has alarms.
    m_peripheralIds = {0};
}

void CAlarmManager::InitContext() {
    m_image->table.fill(SAlarmRecord{});
    m_image->reserved.fill(0);
    for (int c = 0; c < kComponentRows; ++c) {
        for (int a = 0; a < kAlarmColumns; ++a) {
            // Each record carries its own place in the table, because SendAlarmEvent takes the
            // numbers from the record and not from the indexes.
            Record(c, a).alarmNumber = static_cast<std::uint16_t>(a);
            Record(c, a).componentNumber = static_cast<std::uint16_t>(c);
        }
    }
}

void CAlarmManager::GetComponentName(int component, std::string& text) {
    text += " - ";
    text += component >= 0 && component < kNamedComponents ? kComponentIdNames[component] : "Unknonwn";
}

// The order matters: ResetAtStart needs both the generation rules and the stored values, so it
// follows LoadGenRules and LoadContext. The lock is held throughout, which keeps an event arriving
// after Subscribe out of OnAlarm until the table has been reset.
int CAlarmManager::Activate() {
    std::lock_guard<CThreadedComponent> guard(*this);
    LoadConfig();
    LoadSynthRules();
    LoadGenRules();
    LoadContext();
    if (CDispatcher* dispatcher = m_pDispatcher.load()) {
        for (int source = 0; source < kComponentRows; ++source) {
            // Alarm events sent by this component carry ALARM_COMP as source; leaving that source
            // out keeps them from coming back to OnAlarm.
            if (source != ALARM_COMP) dispatcher->Subscribe(static_cast<std::uint16_t>(source), ALARM_EVENT, this);
        }
    }
    ResetAtStart();
    m_pTrace->Printf("End of CAlarmManager::Activate( void )", 0, __FILE__, __LINE__);
    return 0;
}

void CAlarmManager::LoadConfig() {
    const CIniFile settings(kSettingsName);
    int level = CTrace::kPrintf;
    settings.GetIntKey("ALARM_MANAGER", "trace_level", level, CTrace::kPrintf);
    // Written before the new level is set, so this message is still filtered by the former one.
    m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Trace level set to %d", level);
    m_pTrace->SetTraceLevel(level);
}

// Keeps the first comma-separated field of each entry as the expression and the key as the
// synthetic alarm number. Entries that are empty, numbered outside 0 to 299 or not parsable are
// skipped and the rest still load. A key without leading digits reads as 0.
void CAlarmManager::LoadSynthRules() {
    InitSynthRules();
    const CIniFile settings(kSettingsName);
    std::map<std::string, std::string> section;
    settings.GetSection("ALARM_SYNTH_RULES", section);
    for (const auto& [key, value] : section) {  // ascending key text: "10" before "9"
        std::vector<std::string> fields;
        SplitCommaList(value, fields);
        if (fields.empty()) continue;
        const std::int32_t number = AlarmTextToInt(key);
        if (number < 0 || number >= kAlarmColumns) continue;
        std::unique_ptr<IAlarmParser> tree = CreateParserNode(fields[0]);
        if (!tree) {
            m_pTrace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                            "Error in CAlarmManager::LoadTxRules( void ) when parsing operation: ''%s''", fields[0]);
            continue;
        }
        // The text stays beside the tree because FindUnitaryAlarm parses it again.
        m_synthRules.push_back(SAlarmSynthRule{number, fields[0], std::move(tree)});
    }
}

// Picks the text of each alarm from the most specific source: the alarm's own key in the
// component's section, then that section's "default", then the global default, then "1,0,0". For
// alarm 17:5 that means key "5" in section "17" first.
void CAlarmManager::LoadGenRules() {
    InitGenRules();
    const CIniFile settings(kSettingsName);
    std::string globalDefault;
    settings.GetKey("DEFAULT_GEN_RULES", "default", globalDefault, "1,0,0");
    std::map<std::string, std::string> section;
    for (int c = 0; c < kComponentRows; ++c) {
        // Cleared for each component, or keys of the former one could pass for its own.
        section.clear();
        settings.GetSection(std::to_string(c), section);
        const std::string* own = FindKey(section, "default");
        // A reference into the section or to globalDefault, valid because the section does not
        // change until the next component.
        const std::string& sectionDefault = own ? *own : globalDefault;
        for (int a = 0; a < kAlarmColumns; ++a) {
            const std::string* text = FindKey(section, std::to_string(a));
            SAlarmGenRule& rule = m_genRules[Index(c, a)];
            // A text that ApplyGenRuleText refuses also keeps the alarm out of the peripheral
            // lists.
            if (!ApplyGenRuleText(text ? *text : sectionDefault, rule)) continue;
            const int peripheral = rule.peripheralId;
            // Peripheral 0 gets no list, since GetPeripheralState scans the table for it. Severity
            // 0 alarms are not listed either, so a peripheral having only those does not appear in
            // GetPeripheralStates.
            if (peripheral >= 1 && peripheral < kPeripheralCount && rule.severity != 0 &&
                m_peripheralLists[peripheral].size() < kPeripheralListCapacity) {
                m_peripheralLists[peripheral].emplace_back(static_cast<std::uint16_t>(c),
                                                           static_cast<std::uint16_t>(a));
                m_peripheralIds.insert(peripheral);
            }
        }
    }
}

void CAlarmManager::LoadContext() {
    if (!m_context)
        m_context = std::make_unique<CContextFile>("AlarmManager", "1.00", m_image.get(), kContextImageSize);
    // The context file works on m_image directly. A failed first attempt is followed by one that
    // asks for a new file.
    const int opened = m_context->Open(false);
    if (opened == 0) return;
    m_pTrace->Error("CAlarmManager::LoadContext( void ) - Alarm Context file unreadable, alarm table reset", opened,
                    __FILE__, __LINE__);
    const int result = m_context->Open(true);
    if (result != 0) {
        m_pTrace->Error("CAlarmManager::LoadContext( void ) - Could not load Alarm Context file correclty", result,
                        __FILE__, __LINE__);
        // Without a context file the manager goes on in memory only: SaveContext then returns 0
        // and stores nothing.
        m_context.reset();
    }
}

// Clears stored alarms whose rule asks for it, without raising events or history entries. An alarm
// stored with value 1 and emitOnNextStart set ends with value 0 and held 1, so the switch to
// forward mode reports it as cleared. One already at 0 keeps its stored held mark.
void CAlarmManager::ResetAtStart() {
    for (int c = 0; c < kComponentRows; ++c) {
        for (int a = 0; a < kAlarmColumns; ++a) {
            const SAlarmGenRule& rule = Rule(c, a);
            if (rule.resetAtStart != 1) continue;
            SAlarmRecord& record = Record(c, a);
            if (record.value != 0) record.held = rule.emitOnNextStart ? 1 : 0;
            record.value = 0;
        }
    }
}

int CAlarmManager::SaveContext() { return m_context ? m_context->Save() : 0; }

int CAlarmManager::Disable() {
    std::lock_guard<CThreadedComponent> guard(*this);
    // Unsubscribes before saving, so that new events do not keep coming from the dispatcher for a
    // component that is shutting down.
    if (CDispatcher* dispatcher = m_pDispatcher.load()) dispatcher->Unsubscribe(this);
    const int result = SaveContext();
    m_pTrace->Printf("End of Disable( void )", result, __FILE__, __LINE__);
    return result;
}

// The event carries the alarm in three fields: source is the component, user type the alarm number
// and status the new value. Source 17, user type 5 and status 1 thus set alarm 17:5 to 1. The
// context is saved in every case, but an out-of-range alarm returns kOutOfRange whatever the save
// gave.
int CAlarmManager::OnAlarm(CKIVEvent& event) {
    std::lock_guard<CThreadedComponent> guard(*this);
    const int component = event.GetSource();
    const int alarm = event.GetUserType();
    const std::int32_t value = event.GetStatus();
    bool outOfRange = false;
    if (!InRange(component, alarm)) {
        outOfRange = true;
        m_pTrace->Error("Error in function: CAlarmManager::OnAlarm( const CKIVEvent& rEvt ) - alarm index out of range",
                        alarm, __FILE__, __LINE__);
    } else {
        // Repeated values raise nothing, so history and events show changes only. Synthetic alarms
        // cannot be set from outside; an event naming ALARM_COMP just leads to the rules being
        // evaluated again.
        if (component != ALARM_COMP && value != Record(component, alarm).value) {
            RaiseAlarm(component, alarm, value, kUnitary);
        }
        // Rules run in list order on the live table. A rule sees the changes made by rules before
        // it, while a change made by a later rule reaches it only at the next event.
        for (const SAlarmSynthRule& rule : m_synthRules) {
            const std::int32_t oldValue = Record(ALARM_COMP, rule.number).value;
            const std::int32_t newValue =
                rule.tree->Evaluate(m_image->table.data(), kComponentRows, kAlarmColumns) ? 1 : 0;
            if (oldValue == newValue) continue;
            m_pTrace->Trace(CTrace::kPrintf, 0, __FILE__, __LINE__,
                            "CAlarmManager::OnAlarm - Synthetic alarm  [28:%d, %d] changed on alarm  [%d:%d, %d]",
                            rule.number, newValue, component, alarm, value);
            RaiseAlarm(ALARM_COMP, rule.number, newValue, kSynthetic);
        }
    }
    int result = SaveContext();
    if (outOfRange) result = kOutOfRange;
    m_pTrace->Printf("End of OnAlarm( const CKIVEvent& rEvt )", result, __FILE__, __LINE__);
    return result;
}

// Finds the rule through the numbers inside the record, so these must be set before the call. The
// heads passed in are padded to 20 characters to align the trace lines.
void CAlarmManager::TraceRaise(const char* head, int level, const SAlarmRecord& record, EAlarmKind kind) {
    const SAlarmGenRule& rule = Rule(record.componentNumber, record.alarmNumber);
    std::string name;
    GetComponentName(record.componentNumber, name);
    m_pTrace->Trace(
        level, 0, __FILE__, __LINE__, "%s( %2d:%2d, %d ) %s - %s - time=%d, type=%d, fwd=%d, histo=%s, mode=%d", head,
        record.componentNumber, record.alarmNumber, record.value, name, rule.label, record.time, static_cast<int>(kind),
        rule.forward ? 1 : 0, rule.history ? "1" : "0", m_workingMode == WORKING_MODE_FORWARD ? 1 : 0);
}

// Records one change and distributes it. The new state is built in a copy, traced, sent or held,
// and only then written to the table and the history. The caller has checked the range, holds the
// lock and saves the context afterwards.
void CAlarmManager::RaiseAlarm(int component, int alarm, std::int32_t value, EAlarmKind kind) {
    const std::int32_t now = NowSeconds();
    // Remembered as the fallback answer of FindUnitaryAlarm. Component 0 and alarm 0 are left out,
    // since the pair 0:0 means "none" there.
    if (value == 1 && component != 0 && alarm != 0) {
        m_lastActive = {static_cast<std::int16_t>(component), static_cast<std::int16_t>(alarm)};
    }
    const SAlarmGenRule& rule = Rule(component, alarm);
    SAlarmRecord& record = Record(component, alarm);
    // The record as it will be once changed, for the traces and the event.
    SAlarmRecord changed = record;
    changed.alarmNumber = static_cast<std::uint16_t>(alarm);
    changed.componentNumber = static_cast<std::uint16_t>(component);
    changed.value = value;
    changed.time = now;
    changed.descriptionTextId = rule.descriptionTextId;
    changed.sourceTextId = rule.sourceTextId;
    // The record has 16 bits for the severity, so only the low ones are kept: 65537 would become
    // 1.
    changed.severity = static_cast<std::uint16_t>(rule.severity & 0xFFFF);
    TraceRaise("RaiseAlarm          ", value != 0 ? CTrace::kWarning : CTrace::kDebug, changed, kind);

    // Synthetic alarms are forwarded whatever their rule's forward setting says; unitary ones need
    // it.
    if (kind == kSynthetic || rule.forward) {
        const bool forwarding = m_workingMode == WORKING_MODE_FORWARD;
        // Outside forward mode the change is marked for later if the rule wants that. In forward
        // mode the mark is cleared, because the event goes out now and must not be released a
        // second time.
        changed.held = !forwarding && rule.emitOnNextStart ? 1 : 0;
        if (forwarding) {
            TraceRaise(value != 0 ? "New active alarm    " : "Clearing alarm      ", CTrace::kInfo, changed, kind);
            SendAlarmEvent(changed, kind);
        } else {
            m_pTrace->Printf("RaiseAlarm()-Alarm not forwarded due to running mode", 0, __FILE__, __LINE__);
        }
    }
    record = changed;
    if (rule.history) m_history.Add(record);
    // Comes after the table update, so that a receiver asking for the state in response finds the
    // new value.
    SendChangeEvent();
}

// The source is ALARM_COMP for every alarm; the component it came from travels in a tag. The user
// type tells whether the alarm is unitary (0), synthetic (1) or released from hold (2).
void CAlarmManager::SendAlarmEvent(const SAlarmRecord& record, EAlarmKind kind) {
    CKIVEvent event(ALARM_COMP, ALARM_EVENT);
    event.SetUserType(static_cast<std::int16_t>(kind));
    event.AddUShort(kTagComponent, record.componentNumber);
    event.AddUShort(kTagAlarm, record.alarmNumber);
    event.AddLong(kTagValue, record.value);
    event.AddLong(kTagTime, record.time);
    SendEvent(event);
}

// Carries no alarm numbers; it only says that the table changed.
void CAlarmManager::SendChangeEvent() {
    CKIVEvent event(ALARM_COMP, AUTO_EVENT);
    event.SetUserType(kTableChangedUserType);
    SendEvent(event);
}

// Gives a direct call the same path as a dispatched event. OnAlarm runs on the caller's thread, so
// its result comes back here and the change is complete on return.
int CAlarmManager::SignalAlarm(std::int16_t component, std::int16_t alarm, std::int16_t value) {
    std::lock_guard<CThreadedComponent> guard(*this);
    CKIVEvent event(static_cast<std::uint16_t>(component), ALARM_EVENT);
    event.SetUserType(alarm);
    event.SetStatus(value);
    return OnAlarm(event);
}

int CAlarmManager::SetWorkingMode(EWorkingMode mode) {
    std::lock_guard<CThreadedComponent> guard(*this);
    m_workingMode = mode;
    // Held alarms go out in table order, by component and then alarm, not by time. Each is sent
    // once with its present value, even if that changed several times while held.
    if (mode == WORKING_MODE_FORWARD) {
        for (int c = 0; c < kComponentRows; ++c) {
            for (int a = 0; a < kAlarmColumns; ++a) {
                SAlarmRecord& record = Record(c, a);
                if (!record.held) continue;
                record.held = 0;
                m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "SetWorkingMode - Forwarding alarm (%d:%d) - %d",
                                c, a, record.value);
                SendAlarmEvent(record, kReleased);
            }
        }
    }
    // Saves the cleared held marks, so that a restart does not release the same alarms again. The
    // mode itself is not part of the image.
    const int result = SaveContext();
    m_pTrace->Printf("End of CAlarmManager::SetWorkingMode( EWorkingMode workingMode )", result, __FILE__, __LINE__);
    return result;
}

int CAlarmManager::GetAlarmState(std::int16_t component, std::int16_t alarm, SAlarmRecord& record) {
    std::lock_guard<CThreadedComponent> guard(*this);
    if (!InRange(component, alarm)) {
        m_pTrace->Error("In GetAlarmState() - Received alarm is out of range", 0, __FILE__, __LINE__);
        return kBadAlarm;
    }
    record = Record(component, alarm);
    // The text identifiers come from the current rules, because a record restored from the context
    // file may hold those of an earlier configuration. Only the caller's copy is changed.
    record.descriptionTextId = Rule(component, alarm).descriptionTextId;
    record.sourceTextId = Rule(component, alarm).sourceTextId;
    return 0;
}

int CAlarmManager::ReadAlarmHistory(std::vector<SAlarmRecord>& records) {
    std::lock_guard<CThreadedComponent> guard(*this);
    records.clear();
    const std::uint32_t count = m_history.GetCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        SAlarmRecord record;
        // Entries that cannot be read are skipped, so the result may be shorter than the stored
        // count.
        if (m_history.Get(record, i)) records.push_back(record);
    }
    return 0;
}

void CAlarmManager::ResizeAlarmHistory(std::uint32_t count) {
    // Sizes outside 1 to 9999 are ignored without notice to the caller.
    if (count < 1 || count > 9999) return;
    std::lock_guard<CThreadedComponent> guard(*this);
    m_history.Resize(count);
}

// Does no range check and takes no lock; callers loop over valid indexes and already hold it.
bool CAlarmManager::IsActiveHistoryAlarm(int component, int alarm) const {
    return Rule(component, alarm).history && m_image->table[Index(component, alarm)].value != 0;
}

// Despite the name this reads the alarm table, not the history file: the alarms now active whose
// rule keeps history, oldest first. Identifier 0 selects all peripherals. Above 21 the call
// returns 0 and leaves the records as they were.
int CAlarmManager::GetAlarmHistory(std::int16_t peripheralId, std::vector<SAlarmRecord>& records) {
    if (peripheralId >= kPeripheralCount) return 0;
    std::lock_guard<CThreadedComponent> guard(*this);
    records.clear();
    for (int c = 0; c < kComponentRows; ++c) {
        if (c == ALARM_COMP) continue;
        for (int a = 0; a < kAlarmColumns; ++a) {
            const SAlarmGenRule& rule = Rule(c, a);
            if (!IsActiveHistoryAlarm(c, a) || (peripheralId != 0 && rule.peripheralId != peripheralId)) continue;
            SAlarmRecord record = Record(c, a);
            // A time of 0 means that the alarm has never been raised.
            if (record.time == 0) continue;
            // Keeps the list sorted while it grows: with times 10 and 20 present, 15 goes before
            // 20. Equal times stay in table order, because only a strictly later record is passed
            // over.
            auto later = std::find_if(records.begin(), records.end(),
                                      [&record](const SAlarmRecord& r) { return r.time > record.time; });
            if (later != records.end()) {
                record.descriptionTextId = rule.descriptionTextId;
                record.sourceTextId = rule.sourceTextId;
            }
            records.insert(later, record);
        }
    }
    return 0;
}

// Groups the clear functions of the active alarms by severity, in two passes: collect, then raise.
// Results are added to what the map already holds, so the caller passes an empty one for a fresh
// state.
int CAlarmManager::GetPeripheralState(int peripheralId, SeverityFunctions& state) {
    if (peripheralId < 0 || peripheralId >= kPeripheralCount) return kBadAlarm;
    std::lock_guard<CThreadedComponent> guard(*this);
    state[0].insert(0);
    auto consider = [&](int c, int a) {
        if (!IsActiveHistoryAlarm(c, a)) return;
        const SAlarmGenRule& rule = Rule(c, a);
        state[rule.severity].insert(rule.clearFunction);
        m_pTrace->Trace(
            CTrace::kPrintf, 0, __FILE__, __LINE__,
            peripheralId == 0
                ? "++GetPeripheralState: Alarm n?%d (Severity %d) of component %d (PeripheralId %d) is active. Fx to clear: %d"
                : "--GetPeripheralState: Alarm n?%d (Severity %d) of component %d (PeripheralId %d) is active. Fx to clear: %d",
            a, rule.severity, c, rule.peripheralId, rule.clearFunction);
    };
    if (peripheralId == 0) {
        for (int c = 0; c < kComponentIdCount; ++c) {
            for (int a = 0; a < kAlarmColumns; ++a) consider(c, a);
        }
    } else {
        for (const auto& [c, a] : m_peripheralLists[peripheralId]) consider(c, a);
    }
    // Each clear function moves up to the highest severity of any active alarm that needs it.
    for (auto& [severity, functions] : state) {
        // Looping over a copy is needed, because the function may be erased from the original set
        // inside the loop.
        const std::set<int> copy = functions;
        for (const int function : copy) {
            // Function 0 stays under each severity where it was found.
            if (function == 0) continue;
            for (int c = 0; c < kComponentIdCount; ++c) {
                for (int a = 0; a < kAlarmColumns; ++a) {
                    const SAlarmGenRule& rule = Rule(c, a);
                    // Looks at the whole table, so an active alarm of another peripheral can also
                    // raise a function.
                    if (!IsActiveHistoryAlarm(c, a) || rule.clearFunction != function || rule.severity <= severity) {
                        continue;
                    }
                    // Takes effect in steps: function 7 under severity 1, with active alarms of
                    // severity 2 and 3 needing it, leaves 1 and enters both, then leaves 2 when
                    // that level is visited. A level emptied this way stays in the map with an
                    // empty set.
                    functions.erase(function);
                    state[rule.severity].insert(function);
                    m_pTrace->Trace(CTrace::kPrintf, 0, __FILE__, __LINE__, "^^Fx=%i level=%d,\n", function,
                                    rule.severity);
                }
            }
        }
    }
    return 0;
}

int CAlarmManager::GetPeripheralStates(PeripheralStates& states) {
    std::lock_guard<CThreadedComponent> guard(*this);
    states.clear();
    // The set holds just 0 and the peripherals with listed alarms, so the range check inside
    // cannot fail.
    for (const int id : m_peripheralIds) GetPeripheralState(id, states[id]);
    return 0;
}

int CAlarmManager::GetAlarmHistoryTexts(std::int16_t component, std::int16_t alarm, bool english,
                                        std::string& description, std::string& source) {
    if (!InRange(component, alarm)) return kNotFound;
    std::int32_t descriptionId = 0;
    std::int32_t sourceId = 0;
    {
        // The lock covers only the rule lookup; the slower reading of the text file does not hold
        // up alarm handling.
        std::lock_guard<CThreadedComponent> guard(*this);
        descriptionId = Rule(component, alarm).descriptionTextId;
        sourceId = Rule(component, alarm).sourceTextId;
    }
    const CIniFile texts(english ? "MMI_Maint_English" : "MMI_Maint_LgLocal", "..\\Data\\MMI\\MMI Agent\\");
    constexpr std::size_t kCapacity = 513;
    description.clear();
    source.clear();
    // The identifier completes the key, so 12 looks up "ALARM_HISTORY_DESCRIPTION_TEXT_12". Only a
    // missing description makes the call fail; a missing source text comes back empty with kOk.
    texts.GetKey("ALARM_HISTORY_DESCRIPTION_TEXT", "ALARM_HISTORY_DESCRIPTION_TEXT_" + std::to_string(descriptionId),
                 description, "", kCapacity);
    texts.GetKey("ALARM_HISTORY_SOURCE_TEXT", "ALARM_HISTORY_SOURCE_TEXT_" + std::to_string(sourceId), source, "",
                 kCapacity);
    return description.empty() ? kNotFound : kOk;
}

int CAlarmManager::GetAlarmRuleValue(std::int16_t component, std::int16_t alarm, std::int32_t& value) {
    // The pair 0:0 stands for "no alarm" and answers 0 without consulting a rule.
    if (component == 0 && alarm == 0) {
        value = 0;
        return 0;
    }
    if (!InRange(component, alarm)) return kNotFound;
    std::lock_guard<CThreadedComponent> guard(*this);
    value = Rule(component, alarm).descriptionTextId;
    return 0;
}

bool CAlarmManager::IsAlarmRuleFlagSet(std::int16_t component, std::int16_t alarm) {
    if (!InRange(component, alarm)) return false;
    std::lock_guard<CThreadedComponent> guard(*this);
    return Rule(component, alarm).flag;
}

// Traces a synthetic alarm back to a unitary one that causes it. If rule 5 leads to 28:7 and rule
// 7 to 17:3, the answer is 17:3. If rule 7 led back to 28:5, the loop would stop there and answer
// 28:5. The call returns 0 in every case.
int CAlarmManager::FindUnitaryAlarm(std::int32_t syntheticAlarm, std::int16_t& component, std::int16_t& alarm) {
    std::lock_guard<CThreadedComponent> guard(*this);
    std::pair<std::int16_t, std::int16_t> result{0, 0};
    // Rules may refer to each other: each synthetic alarm is followed once at most.
    std::set<std::int32_t> followed;
    std::int32_t number = syntheticAlarm;
    while (followed.insert(number).second) {
        m_pTrace->Trace(CTrace::kPrintf, 0, __FILE__, __LINE__, "Searching synth Rule :%d", number);
        std::unique_ptr<IAlarmParser> tree;
        for (const SAlarmSynthRule& rule : m_synthRules) {
            if (rule.number != number) continue;
            m_pTrace->Trace(CTrace::kPrintf, 0, __FILE__, __LINE__, "Rule :%s", rule.text);
            tree = CreateParserNode(rule.text);
            break;
        }
        SAlarmRecord state;
        // The state only feeds a trace; the search goes on for an inactive alarm too.
        if (GetAlarmState(ALARM_COMP, static_cast<std::int16_t>(number), state) == 0 && state.value == 0) {
            m_pTrace->Trace(CTrace::kPrintf, 0, __FILE__, __LINE__, "AlarmState :%d", state.value);
        }
        if (!tree) {
            m_pTrace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "Operation Error :%d", number);
            // Drops a synthetic alarm found on the way when it has no usable rule, so that the
            // fallback below applies.
            result = {0, 0};
            break;
        }
        if (tree->GetNodeType() == 1) break;
        std::int16_t foundComponent = 0;
        std::int16_t foundAlarm = 0;
        const bool found = tree->FindUnitaryAlarm(m_image->table.data(), kComponentRows, kAlarmColumns, true,
                                                  foundComponent, foundAlarm);
        m_pTrace->Trace(CTrace::kPrintf, 0, __FILE__, __LINE__, "lx :%d", found ? 1 : 0);
        // Keeps the result of the previous step, which is 0:0 in the first round.
        if (!found) break;
        m_pTrace->Trace(CTrace::kPrintf, 0, __FILE__, __LINE__, "CondVCerified :%d comp=%d src=%d", 1, foundComponent,
                        foundAlarm);
        result = {foundComponent, foundAlarm};
        if (foundComponent != ALARM_COMP) break;
        number = foundAlarm;
    }
    // The last active alarm replaces an empty result; it is itself 0:0 if none has become active
    // since construction.
    if (result.first == 0 && result.second == 0) {
        result = m_lastActive;
        m_pTrace->Trace(CTrace::kPrintf, 0, __FILE__, __LINE__,
                        "FindUnitaryAlarm(): no alarm so in order to avoid alarm 0, last active alrm :(%d:%d)",
                        result.first, result.second);
    }
    component = result.first;
    alarm = result.second;
    m_pTrace->Trace(CTrace::kPrintf, 0, __FILE__, __LINE__, "FindUnitaryAlarm() returns alarm :(%d:%d)", component,
                    alarm);
    return 0;
}
