// Stored records: status, alarm, command and central-command events, the
// synthetic state tags, the message ring and the tag values.
#include "Data/CLog.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "Data/IFinancialCounter.h"
#include "Data/ILogCashService.h"
#include "Data/IMaintenanceCounter.h"
#include "Data/LogEventRecords.h"
#include "Data/LogFinancialStock.h"
#include "Data/LogSynthetic.h"
#include "Data/LogTags.h"
#include "Data/SLogContext.h"
#include "Data/SupervisionTagReader.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "kivtools/ReverseBytes.h"
#include "Monitoring/IAlarmManager.h"
#include "Monitoring/SAlarmRecord.h"
#include "platform/Clock.h"
#include "platform/Utf16.h"

namespace {
// Serves both as the "not found" answer of a tag lookup and as the first index that is no longer
// valid, hence the tests with >= below.
constexpr int kNoTag = logtags::kNoTag;
// Number under which both kinds of command note the time of their last message in the context.
constexpr int kCommandMessage = 18;
constexpr std::size_t kMaxArPairs = 1024;
constexpr std::uint32_t kMaxSoftwareVersions = 88;

// Big-endian bytes of a field, through ReverseBytes as the central system expects.
template <typename T>
void PutNetwork(std::vector<std::uint8_t>& out, T value) {
    // Takes the value as a copy, so fields of packed records can be passed without a reference to
    // them. On a little-endian machine the 16-bit value 0x0102 is appended as 01 02.
    std::uint8_t bytes[sizeof(T)];
    ReverseBytes(&value, bytes, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

// The field has no terminator: a short name is filled up with spaces and a long one is cut at the
// field's size.
void PutTag(EventTag& tag, std::string_view name) {
    std::memset(tag, ' ', sizeof tag);
    std::memcpy(tag, name.data(), std::min<std::size_t>(name.size(), sizeof tag));
}

std::uint32_t Now() { return static_cast<std::uint32_t>(platform::NowSeconds()); }

// An empty prefix matches any text, so callers have to rule it out first, as the supervision
// search and GetTagValue do.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (prefix.size() > text.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    });
}

// Looked up again at each call. The result can be null, which the callers test.
IAlarmManager* AlarmManager() { return FindComponent<IAlarmManager>(ALARM_COMP); }
}  // namespace

// These entry points accept their arguments and store nothing. StoreDataReserved22 answers 5 and
// SetLogFileState answers kNothingDone, while the others answer 0.
int CLog::StoreDataReserved1(std::int32_t, std::int32_t) { return 0; }
int CLog::StoreDataReserved18(std::int32_t, std::int32_t, std::int32_t) { return 0; }
int CLog::StoreDataReserved20(const void*) { return 0; }
int CLog::StoreDataReserved21(std::int32_t, std::int32_t, std::int32_t) { return 0; }
int CLog::StoreDataReserved22(std::int32_t) { return 5; }
int CLog::SetLogFileState(const char16_t*, std::int32_t) { return kNothingDone; }

// This overload and the four after it leave a debug trace and return 0: no record is written, no
// message is queued and the context is not touched.
int CLog::StoreData(const RFileEvent&) {
    m_pTrace->Debug("End StoreData(RFileEvent", 0, __FILE__, __LINE__);
    return 0;
}
int CLog::StoreData(const RTimeChangeEvent&) {
    m_pTrace->Debug("End StoreData(RTimeChangeEvent)", 0, __FILE__, __LINE__);
    return 0;
}
int CLog::StoreData(const RModeChangeEvent&) {
    m_pTrace->Debug("End StoreData(RModeChangeEvent)", 0, __FILE__, __LINE__);
    return 0;
}
int CLog::StoreData(const RPowerEvent&) {
    m_pTrace->Debug("End StoreData(RPowerEvent)", 0, __FILE__, __LINE__);
    return 0;
}
int CLog::StoreData(const RMaintenanceEvent&) {
    m_pTrace->Debug("End StoreData(RMaintenanceEvent", 0, __FILE__, __LINE__);
    return 0;
}

// ---- tags -------------------------------------------------------------------

bool CLog::GetEventTag(int index, char (&tag)[6]) const {
    const std::string_view name = logtags::EventTag(index);
    if (name.empty()) {
        m_pTrace->Debug("CLog:GetEventTag: corresponding event type not found (val is in arg)!", index, __FILE__,
                        __LINE__);
        return false;
    }
    // Exactly six characters are copied without a terminator, so each name in the table must have
    // at least six.
    std::memcpy(tag, name.data(), 6);
    return true;
}

int CLog::GetTagIndex(const char16_t* tagName) {
    if (tagName == nullptr) return kNoTag;
    std::string name = platform::ToUtf8(tagName);
    // Names are compared on at most seven characters; whatever follows is ignored.
    if (name.size() > 7) name.resize(7);
    const int index = logtags::TagIndex(name);
    // Adds a trace for DR1SEJ to DR4SEJ and has no influence on the index.
    if (name.size() == 6 && name.compare(0, 2, "DR") == 0 && name.compare(3, 3, "SEJ") == 0 && name[2] >= '1' &&
        name[2] <= '4') {
        m_pTrace->Debug("## " + name + " #############################", index, __FILE__, __LINE__);
    }
    return index;
}

// An index outside the table reads as 0, so a name that leads nowhere counts as 0 in a synthetic
// state instead of failing the calculation.
int CLog::TagValue(int index) const {
    if (index < 0 || index >= SLogContext::kTagCount) return 0;
    return m_context->tags[index].value;
}

// Recalculates a tag that is derived from other tags and stores the new value in the context. True
// means that the value really changed, which StoreTagValue uses to decide whether the tag deserves
// a record of its own.
bool CLog::GenerateSyntheticEvent(int index) {
    if (index < 0 || index >= SLogContext::kTagCount) return false;
    const int current = m_context->tags[index].value;
    // Reads the context at the moment of the call, so the calculation sees the values already
    // changed earlier in the same chain.
    const auto value = [this](std::string_view name) { return TagValue(logtags::TableIndex(name)); };
    // Traces the tags 134 to 152 before the calculation. It changes nothing.
    if (index == 134) {
        for (int i = 134; i <= 152; ++i) {
            m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "In SYNTHETIC_STATE_BIL - Index[%d] - new Value=%d",
                            i, TagValue(i));
        }
    }
    const std::optional<int> computed = logsynthetic::Compute(index, current, value);
    // No result means that there is no rule for this index; the stored value is then left as it
    // was.
    if (!computed) {
        m_pTrace->Error("GenerateSyntheticEvent: default case.", index, __FILE__, __LINE__);
        return false;
    }
    m_context->tags[index].value = *computed;
    if (index == 134) {
        m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                        "In LogStoreFile(Generate synth evt) - METBIL - new Value=%d", *computed);
    } else if (index != 94 && index != 100) {
        m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                        "In LogStoreFile( Generate synth evt ) - %s  -  new Value=%d",
                        std::string(logtags::EventTag(index)), *computed);
    }
    return *computed != current;
}

// ---- records and messages ----------------------------------------------------

int CLog::WriteEvent(std::uint8_t eventType, std::string_view tag, const std::function<void(EvtBody&)>& fill) {
    // Builds a record for data type 2 and writes it. The steps are ordered: zero, header, event
    // type, tag, then the caller's fill, which therefore must not overwrite the tag. A fill that
    // stores a pointer, as the alarm list does, must point to data that lives until the write
    // returns.
    SDisRecord record;
    // Zeroing the whole record gives a defined value to the fields that a body leaves unset.
    std::memset(&record, 0, sizeof record);
    FillRecordHeader(2, &record);
    record.Evt.Body.EventType = eventType;
    PutTag(record.Evt.Body.TagValue.Tag, tag);  // every body begins with the tag
    if (fill) fill(record.Evt.Body);
    return WriteInLogFile(2, &record, sizeof record);
}

// Lays out a message as two bytes of length in the machine's order, six characters of tag and then
// the data. The length counts tag and data but not itself: STOCKS with 8 data bytes has length 14
// and takes 16 bytes. Takes no lock, so the caller must hold the component's.
void CLog::QueueMessage(std::string_view tag, const std::vector<std::uint8_t>& data) {
    // A message has to fit one slot of the ring. Data beyond kSlotSize - 2 is cut off, and the
    // length is that of the shortened message.
    const std::size_t payload = std::min<std::size_t>(6 + data.size(), LogMessageRing::kSlotSize - 2);
    std::vector<std::uint8_t> message(2 + payload, ' ');
    const auto length = static_cast<std::uint16_t>(payload);
    std::memcpy(message.data(), &length, 2);
    // The message was created full of spaces, so a tag shorter than six characters is already
    // padded.
    std::memcpy(message.data() + 2, tag.data(), std::min<std::size_t>(tag.size(), 6));
    std::copy_n(data.begin(), payload - 6, message.begin() + 8);
    StoreMessage(message.data(), message.size());
}

void CLog::StoreMessage(const void* message, std::size_t length) {
    if (m_messages.Store(message, length)) {
        m_pTrace->Warning("CLog::StoreMessage - Number of messages in the table (cf. arg)", LogMessageRing::kSlots + 1,
                          __FILE__, __LINE__);
    }
}

int CLog::GetMessage(void* destination) {
    // Readers take the same lock as the StoreData methods, so a message is not fetched while
    // another is being put in.
    std::lock_guard<CThreadedComponent> guard(*this);
    return m_messages.Get(destination);
}

int CLog::StoreEmptyStatusEvent(std::int32_t) {
    // StoreData takes this lock again on the same thread, so it has to be re-entrant. The alarm
    // overload relies on that too.
    std::lock_guard<CThreadedComponent> guard(*this);
    const auto empty = std::make_unique<RStatusEvent>();
    StoreData(*empty);
    return kNothingDone;
}

// The common way in for status changes; alarms end here as well, once translated into a tag. The
// index selects a plain value, handled by StoreTagValue, or a tag with its own payload, handled by
// StoreSpecialStatus. The context is saved afterwards, even if nothing was written, except when
// the index is refused.
int CLog::StoreData(const RStatusEvent& event) {
    std::lock_guard<CThreadedComponent> guard(*this);
    const int index = event.tagIndex;
    if (index < 0 || index >= kNoTag) {
        m_pTrace->Warning("StoreData(RStatusEvent): event not treated: no message associated with this event", index,
                          __FILE__, __LINE__);
        return kNothingWritten;
    }
    const std::string name(logtags::EventTag(index));
    // Stays 0 unless the supervision table marks the tag. A marked tag is recorded even when its
    // value has not changed.
    unsigned char always = 0;
    m_supervisionTags->IsAlwaysLogged(name, always);
    int result = kNothingWritten;
    switch (index) {
        // This tag is traced and nothing more: its value is not stored and no record is written.
        case 1:
            m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                            "In StoreData( RStatusEvent ) - Tag changed - STOCK_EVT_CHG !, old value=%d, new Value=%d",
                            m_context->tags[1].value, event.value);
            break;
        // These tags carry lists or structures that do not fit a single value. The list has to
        // agree with the switch in StoreSpecialStatus, whose default branch treats its tag as a
        // token container: here 106 to 109.
        case 19:
        case 170:
        case 92:
        case 87:
        case 133:
        case 86:
        case 106:
        case 107:
        case 108:
        case 109:
        case 110:
            result = StoreSpecialStatus(event, name);
            break;
        default:
            result = StoreTagValue(event, name, always != 0);
            break;
    }
    SaveContext("Start error WriteContext : ");
    m_pTrace->Debug("End StoreData pEvent (RStatusEvent)", result, __FILE__, __LINE__);
    return result;
}

// Stores a plain value, recalculates the chain of tags that depend on it, then writes a record for
// the tag and for each dependent tag that changed. The caller must hold the lock and have checked
// the index.
int CLog::StoreTagValue(const RStatusEvent& event, const std::string& name, bool alwaysLogged) {
    const int index = event.tagIndex;
    SLogTagState& state = m_context->tags[index];
    // A repeated value ends here, so it produces neither a record nor a recalculation.
    if (state.value == event.value && !alwaysLogged) return kNothingWritten;
    const int old = state.value;
    state.value = event.value;
    m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                    "In StoreData(RStatusEvent) ref=%d oldVa=%d Evt logged [%s-%d]", index, old, name, event.value);
    // The old value serves the trace; the new one is read from the context when the record is
    // written.
    struct SChanged {
        int index;
        int oldValue;
    };
    std::vector<SChanged> changed{{index, old}};
    // Starts with the event's own tag, so a chain that leads back to it ends instead of running
    // forever.
    std::set<int> visited{index};
    // Each tag names at most one dependent tag. If A generates B and B generates C, B is
    // calculated and then C, even when B kept its value. The walk ends at a tag that generates
    // nothing, at an index outside the table or at a tag already visited.
    for (int current = index; m_context->tags[current].generatesEvent != 0;) {
        const int generated = m_context->tags[current].generatedEventIndex;
        if (generated < 0 || generated >= kNoTag || !visited.insert(generated).second) break;
        // Has to be read before the calculation, which overwrites it.
        const int before = m_context->tags[generated].value;
        if (GenerateSyntheticEvent(generated)) changed.push_back({generated, before});
        current = generated;
    }
    int result = kNothingWritten;
    // The event's own tag comes first and the dependent tags follow in chain order. The returned
    // result is that of the last one recorded.
    for (const SChanged& entry : changed) {
        const SLogTagState& tag = m_context->tags[entry.index];
        const std::string entryName(logtags::EventTag(entry.index));
        m_pTrace->Trace(
            CTrace::kDebug, 0, __FILE__, __LINE__,
            "In StoreData( RStatusEvent ) - Synthetic Evt changed - ID1=%d, ID2=%s, old value=%d, new Value=%d",
            entry.index, entryName, entry.oldValue, tag.value);
        // The first supervision key with which the tag's name begins is used, so a key "DR1"
        // covers DR1SEJ. Empty keys are skipped because they would match every tag.
        const auto key = std::find_if(m_supervision.begin(), m_supervision.end(), [&](const auto& item) {
            return !item.first.empty() && StartsWithNoCase(entryName, item.first);
        });
        // Without a key the tag gets neither record nor message, but its new value is already in
        // the context and stays there.
        if (key == m_supervision.end()) {
            m_pTrace->Warning("StoreData(RStatusEvent): Tag not found, message not stored in the table", entry.index,
                              __FILE__, __LINE__);
            continue;
        }
        // Records and messages carry 16 bits, so a value of -1 appears as 65535.
        const auto value = static_cast<std::uint16_t>(tag.value);
        result = WriteEvent(11, entryName, [value](EvtBody& body) { body.TagValue.Value = value; });
        // The key's flag decides whether the change also goes out as a message. The record has
        // been written in either case, and queuing a message sets the result to 0.
        if (key->second) {
            std::vector<std::uint8_t> data;
            PutNetwork(data, value);
            QueueMessage(entryName, data);
            result = 0;
        } else {
            m_pTrace->Warning("StoreData(RStatusEvent): Event not managed, message not stored in the table",
                              entry.index, __FILE__, __LINE__);
        }
    }
    return result;
}

// Each case writes a record with its own body and collects the same content for the message that
// is queued at the end. Of these tags, 133 alone also updates its value in the context.
int CLog::StoreSpecialStatus(const RStatusEvent& event, const std::string& name) {
    std::vector<std::uint8_t> data;
    int result = kNothingWritten;
    switch (event.tagIndex) {
        // The two version tags return directly because their methods queue the message themselves;
        // leaving by break would queue a second one.
        case 19:
            return SendVersionMessage(event);
        case 170:
            return SendSoftwareVersionMessage(event);
        case 92: {  // TOKERR
            m_pTrace->Debug("Begin StoreData(RStatusEvent - TOKEN_ISSUING_INCIDENT) ", 0, __FILE__, __LINE__);
            const EvtCounters incident = event.tokenIncident;
            result = WriteEvent(27, name, [&](EvtBody& body) { body.TagCounters.Counters = incident; });
            PutNetwork(data, incident.RecordNumber);
            // Single bytes have no byte order and are appended as they are.
            data.push_back(incident.Field2);
            data.push_back(incident.Field3);
            // Each counter read by value: the packed record's array is not aligned for a reference.
            for (std::size_t i = 0; i < sizeof incident.Counters / sizeof incident.Counters[0]; ++i) {
                PutNetwork(data, static_cast<std::uint32_t>(incident.Counters[i]));
            }
            break;
        }
        case 87: {  // FSTOCK
            const StockStatus stock = event.financialStock;
            result = WriteEvent(24, name, [&](EvtBody& body) { body.StockStatus.Stock = stock; });
            data.resize(sizeof(StockStatus));
            std::memcpy(data.data(), &stock, sizeof stock);
            break;  // the stock's fields are put in network order by FStockToNetwork below
        }
        case 133: {  // ALABNA
            // The count comes from the event and is limited to the size of its array before the
            // codes are copied.
            const std::uint16_t count =
                std::min<std::uint16_t>(event.banknoteAlarmCount, RStatusEvent::kBanknoteAlarms);
            std::vector<std::uint16_t> codes(event.banknoteAlarms, event.banknoteAlarms + count);
            // The context keeps a plain 0 or 1 for this tag: whether there is an alarm code, not
            // which one.
            m_context->tags[133].value = count > 0 ? 1 : 0;
            result = WriteEvent(30, name, [&](EvtBody& body) {
                body.TagValueList.Flag = count > 0 ? 1 : 0;
                body.TagValueList.Values.count = count;
                // The record holds just a pointer to the codes, so the vector must outlive the
                // WriteEvent call.
                body.TagValueList.Values.items = codes.data();
            });
            // The count goes before the codes, so two codes give 6 bytes: the count and then two
            // values.
            PutNetwork(data, count);
            for (std::uint16_t code : codes) PutNetwork(data, code);
            break;
        }
        case 86: {  // STOCKS
            // The four values form two pairs in the record and follow each other in the message, 8
            // bytes in all.
            std::uint16_t stock[4];
            std::memcpy(stock, event.ticketStock, sizeof stock);
            result = WriteEvent(25, name, [&](EvtBody& body) {
                body.Tag2Pairs.Pair1 = {stock[0], stock[1]};
                body.Tag2Pairs.Pair2 = {stock[2], stock[3]};
            });
            for (std::uint16_t v : stock) PutNetwork(data, v);
            break;
        }
        // The tag is the whole information: the body stays zero and the message has no data after
        // the tag.
        case 110:  // STKDSP
            result = WriteEvent(31, name, {});
            break;
        default: {  // token containers
            const std::uint16_t first = event.tokenContainer[0];
            const std::uint16_t second = event.tokenContainer[1];
            result = WriteEvent(26, name, [&](EvtBody& body) { body.TagPair.Pair = {first, second}; });
            PutNetwork(data, first);
            PutNetwork(data, second);
            break;
        }
    }
    // Replaces the bytes copied in the switch, so the message carries the stock in network order
    // while the record keeps the machine's own.
    if (event.tagIndex == 87) data = logstock::NetworkBytes(event.financialStock);
    QueueMessage(name, data);
    m_pTrace->Debug("End StoreData(RStatusEvent - " + name + ") ", result, __FILE__, __LINE__);
    return result;
}

int CLog::SendVersionMessage(const RStatusEvent& event) {
    // Two values for each of 44 positions: kind A at 2n - 2 and kind F at 2n - 1. Position 3
    // therefore uses index 4 for A and 5 for F. Positions that are not reported stay 0.
    std::array<std::uint16_t, 88> values{};
    const std::uint32_t count = std::min<std::uint32_t>(event.moduleVersionCount, RStatusEvent::kVersions);
    for (std::uint32_t i = 0; i < count; ++i) {
        const SModuleVersionEntry& entry = event.moduleVersions[i];
        const int n = entry.position;
        // Position 0 would give a negative index and 45 would run past the end. Such entries are
        // skipped, as are kinds other than A and F.
        if (n == 0 || n > 44 || (entry.kind != u'A' && entry.kind != u'F')) continue;
        // The text may fill all 16 characters without a terminator, so the search stops at the end
        // of the field.
        std::u16string text(entry.version, std::find(entry.version, entry.version + 16, u'\0'));
        unsigned long number = 0;
        // Takes the leading digits and stops at the first other character: "12.3" gives 12, and a
        // text that begins with a letter gives 0.
        for (char16_t c : text) {
            if (c < u'0' || c > u'9') break;
            number = number * 10 + static_cast<unsigned long>(c - u'0');
        }
        // Keeps the low 16 bits, so 70000 would become 4464.
        const auto value = static_cast<std::uint16_t>(number);
        values[static_cast<std::size_t>(entry.kind == u'A' ? 2 * n - 2 : 2 * n - 1)] = value;
        m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, " SendVersionMessage: File Component number %u : %u", i,
                        static_cast<unsigned>(value));
    }
    // The record has room for 80 values, which are positions 1 to 40. The message below carries
    // all 88.
    const int result = WriteEvent(
        10, "VERSUS", [&values](EvtBody& body) { std::copy_n(values.begin(), 80, body.TagValues80.Values); });
    std::vector<std::uint8_t> data;
    for (std::uint16_t v : values) PutNetwork(data, v);
    QueueMessage("VERSUS", data);
    return result;
}

// Queues a message without writing a record, so the result is 0 in all cases. Each version
// contributes its 20 bytes unchanged, up to 1760 bytes for 88 versions, before QueueMessage
// applies the slot limit.
int CLog::SendSoftwareVersionMessage(const RStatusEvent& event) {
    const std::uint32_t count = std::min(event.softwareVersionCount, kMaxSoftwareVersions);
    std::vector<std::uint8_t> data;
    for (std::uint32_t i = 0; i < count; ++i) {
        data.insert(data.end(), event.softwareVersions[i].bytes, event.softwareVersions[i].bytes + 20);
    }
    QueueMessage("VERSTA", data);
    return 0;
}

// ---- alarms and commands -----------------------------------------------------

int CLog::StoreData(const SAlarmEvent& alarm) {
    // The coin module's alarms: their time goes before the module's next error codes, which are asked for.
    const bool coinModuleAlarm = alarm.component == RORORODUZ_COMP &&
                                 (alarm.alarm == 6 || alarm.alarm == 7 || (alarm.alarm >= 29 && alarm.alarm <= 32));
    // Done before the lock is taken, so the log is not held while the cash service works. The time
    // has to be set before the status is requested.
    if (coinModuleAlarm) {
        if (ILogCashService* cash = FindComponent<ILogCashService>(RORORODUZ_COMP)) {
            m_pTrace->Debug("LogStoreData - Request CHS for current errorcode status", alarm.alarm, __FILE__, __LINE__);
            cash->SetAlarmTime(static_cast<std::time_t>(alarm.time));
            m_pTrace->Debug("LogStoreData - Request CHS for current errorcode status call GetPeripheralModuleStatus", 1,
                            __FILE__, __LINE__);
            cash->GetPeripheralModuleStatus(1);
        }
    }
    std::lock_guard<CThreadedComponent> guard(*this);
    IAlarmManager* const alarms = AlarmManager();
    // Asks for another alarm of the same component, since the translation can depend on several.
    // Without an alarm manager, or when the query fails, the alarm counts as not raised.
    const auto isRaised = [&](int other) {
        SAlarmRecord record{};
        return alarms != nullptr &&
               alarms->GetAlarmState(static_cast<std::int16_t>(alarm.component), static_cast<std::int16_t>(other),
                                     record) == 0 &&
               record.value != 0;
    };
    // Must run under the lock because the receipt flags are members shared between calls.
    const logalarms::STagChange change =
        logalarms::Map(alarm.component, alarm.alarm, alarm.state, isRaised, m_receiptFlags);
    const auto status = std::make_unique<RStatusEvent>();
    // An alarm without a tag gets kNoTag, which the status overload refuses with kNothingWritten.
    // That is why there is no separate return for it here.
    status->tagIndex = change.tag.empty() ? kNoTag : logtags::TableIndex(change.tag);
    status->value = change.value;
    if (change.tag.empty()) {
        m_pTrace->Debug("CLog::StoreData(SAlarmEvent): alarm received: no event associated (cf args)", alarm.alarm,
                        __FILE__, __LINE__);
    } else {
        m_pTrace->Debug("CLog::StoreData(SAlarmEvent) - alarm received", alarm.alarm, __FILE__, __LINE__);
    }
    return StoreData(*status);
}

// Writes the record of a command and queues its message. Kind 0 takes its tag from the
// acknowledgement names and kind 1 from the command names.
int CLog::StoreData(const RCommandStatus& status) {
    std::lock_guard<CThreadedComponent> guard(*this);
    m_pTrace->Debug("Begin StoreData(RCommandStatus)", 0, __FILE__, __LINE__);
    RCommandStatus record = status;
    record.time = Now();
    std::string tag;
    if (record.kind == 0) {
        tag = logtags::AckTag(record.code);
    } else if (record.kind == 1) {
        tag = logtags::CommandTag(record.code);
    } else {
        if (record.kind == 4) record.last = 0;
        m_pTrace->Error("StoreData(RCommandStatus): no treatment!!!!", record.kind, __FILE__, __LINE__);
    }
    // The record keeps the low byte and the message the low 16 bits: 0x1234 is written as 0x34 but
    // sent as 12 34.
    const auto low = static_cast<std::uint16_t>(record.value & 0xFF);
    const int result = WriteEvent(11, tag, [low](EvtBody& body) { body.TagValue.Value = low; });
    StoreContextLastMsg(kCommandMessage, platform::NowSeconds());
    std::vector<std::uint8_t> data;
    PutNetwork(data, static_cast<std::uint16_t>(record.value));
    QueueMessage(tag, data);
    m_pTrace->Trace(CTrace::kDebug, result, __FILE__, __LINE__, "End StoreData(RCommandStatus) - '%s' has been written",
                    tag);
    return result;
}

// Writes a record for a command of the central system but, unlike the overload for RCommandStatus,
// queues no message.
int CLog::StoreData(const RCentralCommand& command, const char* name) {
    std::lock_guard<CThreadedComponent> guard(*this);
    std::string tag;
    if (name != nullptr) {
        // A given name takes precedence over the code. At most six characters are read, so a
        // six-character name needs no terminator.
        tag.assign(name, strnlen(name, 6));
    } else {
        tag = logtags::CentralCommandName(command.code);
    }
    const auto value = static_cast<std::uint16_t>(command.value);
    const int result = WriteEvent(11, tag, [value](EvtBody& body) { body.TagValue.Value = value; });
    StoreContextLastMsg(kCommandMessage, platform::NowSeconds());
    m_pTrace->Trace(CTrace::kDebug, result, __FILE__, __LINE__,
                    "End StoreData(RCentralCommand) - '%s' has been written", tag);
    return result;
}

int CLog::StoreCommandSdataf(std::int32_t code, std::int32_t first, std::int32_t second, std::int32_t third) {
    std::lock_guard<CThreadedComponent> guard(*this);
    // Code 1 is the one accepted. Another code is traced and answered with 0, without a record.
    if (code != 1) {
        m_pTrace->Error("Error : only for SDATAF / StoreCommandSDATAF()", code, __FILE__, __LINE__);
        return 0;
    }
    // Each value is reduced to its low 16 bits, the width of the record's fields.
    const std::uint16_t values[3] = {static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(second),
                                     static_cast<std::uint16_t>(third)};
    return WriteEvent(14, logtags::CommandTag(1),
                      [&values](EvtBody& body) { std::copy_n(values, 3, body.Tag3Values.Values); });
}

// Writes the present values of register group 3 as one record of data type 1. Without a financial
// counter the record is still written, with a count of 0. Takes no lock itself.
int CLog::PutCurrentAR(std::uint8_t kind) {
    std::vector<ArValue> pairs;
    if (m_financialCounter) {
        std::map<std::int32_t, std::int64_t> values;
        m_financialCounter->GetGroupRegisterValues(3, values);
        for (const auto& [id, value] : values) {
            // The map runs in ascending order of identifier, so beyond 1024 registers those with
            // the highest identifiers are left out.
            if (pairs.size() == kMaxArPairs) break;
            // The counters have 64 bits and the record 32, so the low half of each value is kept.
            pairs.push_back({static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(value)});
        }
    }
    SDisRecord record;
    std::memset(&record, 0, sizeof record);
    FillRecordHeader(1, &record);
    record.Ar.RecordKind = kind;
    record.Ar.Body.Kind = 2;
    record.Ar.Body.Values.count = static_cast<std::uint32_t>(pairs.size());
    // The record points into the vector, which therefore has to stay unchanged until the write has
    // returned.
    record.Ar.Body.Values.items = pairs.data();
    const int result = WriteInLogFile(1, &record, sizeof record);
    m_pTrace->Debug("End PutCurrentAR", result, __FILE__, __LINE__);
    return result;
}

void CLog::CheckMaxTransactions() {
    // Both factors are widened first, so the product is calculated in 64 bits. With 2000
    // transactions a day and 30 days the threshold is 60000, and reaching it exactly is enough.
    const auto threshold =
        static_cast<std::uint64_t>(m_maxTransactionsPerDay) * static_cast<std::uint64_t>(m_maxStorageDays);
    // The flag makes the event go out once; nothing in this method resets it.
    if (m_context->transactionCount < threshold || m_maxTransactionsSent) return;
    CKIVEvent event(LOG_COMP, AUTO_EVENT);
    event.SetUserType(LOG_EVT_STATUS);
    event.SetStatus(68);
    SendEvent(event);
    // The status is kept, so later answers built by HandleCommand carry 68 as well.
    m_componentStatus = 68;
    m_maxTransactionsSent = true;
    m_pTrace->Info("MAX TRANSACTIONS event sent", 68, __FILE__, __LINE__);
}

// ---- tag values ----------------------------------------------------------------

int CLog::GetTagValue(const char* tagName, std::uint32_t bufferSize, std::uint32_t* length, std::uint8_t* buffer,
                      bool networkOrder) {
    std::lock_guard<CThreadedComponent> guard(*this);
    m_pTrace->Debug("Begin CLog::GetTagValue ", 0, __FILE__, __LINE__);
    // Stays 0 on every path that refuses the request, and 0 is what turns into kFailed at the end.
    std::uint32_t copied = 0;
    const std::string name = tagName ? std::string(tagName) : std::string();
    // The alarm manager and the maintenance counter are required even for plain tags that use
    // neither, so no value is given until both are there.
    if (!name.empty() && buffer != nullptr && AlarmManager() != nullptr && m_maintenanceCounter != nullptr) {
        // The name is the prefix here, not the text, so an abbreviation such as "STO" also selects
        // STOCKS. This test comes first, so a bare "S" ends here too.
        if (StartsWithNoCase("STOCKS", name)) {
            // The order fixes the layout: counter 144 fills bytes 0 and 1, then 140, 145 and 141
            // follow, 8 bytes in all.
            static constexpr int kCounters[4] = {144, 140, 145, 141};
            if (bufferSize > 7) {
                for (int i = 0; i < 4; ++i) {
                    // Preset, so a counter that delivers nothing reads as 0.
                    std::int32_t value = 0;
                    m_maintenanceCounter->GetValue(kCounters[i], value);
                    const auto v = static_cast<std::uint16_t>(value);
                    if (networkOrder) {
                        ReverseBytes(&v, buffer + 2 * i, 2);
                    } else {
                        std::memcpy(buffer + 2 * i, &v, 2);
                    }
                }
                copied = 8;
            }
            m_pTrace->Debug("End CLog::GetTagValue ==> TICKET STOCK", 0, __FILE__, __LINE__);
        } else if (!StartsWithNoCase("FSTOCK", name) && !StartsWithNoCase("FSTOKS", name)) {
            const int index = GetTagIndex(platform::ToUtf16(name.substr(0, 259)).c_str());
            // A plain tag takes two bytes. An unknown tag or a smaller buffer leaves the buffer
            // untouched.
            if (index != kNoTag && bufferSize > 1) {
                const auto v = static_cast<std::uint16_t>(m_context->tags[index].value);
                if (networkOrder) {
                    ReverseBytes(&v, buffer, 2);
                } else {
                    std::memcpy(buffer, &v, 2);
                }
                copied = 2;
            }
        } else if (ILogCashService* cash = FindComponent<ILogCashService>(RORORODUZ_COMP)) {
            std::uint8_t state[ILogCashService::kElementStateSize];
            // The member is replaced only after a successful query. If the query fails, the stock
            // is built from the last state that could be read.
            if (cash->GetElementState(state, sizeof state) == 0) std::memcpy(m_cashElementState, state, sizeof state);
            const auto isRaised = [alarms = AlarmManager()](int alarm) {
                SAlarmRecord record{};
                return alarms->GetAlarmState(RORORODUZ_COMP, static_cast<std::int16_t>(alarm), record) == 0 &&
                       record.value != 0;
            };
            const StockStatus stock =
                logstock::Build(*cash, m_cashElementState, isRaised, *m_maintenanceCounter, *m_pTrace);
            // Requires room for the complete structure; a smaller buffer receives nothing, not
            // even a part.
            if (bufferSize > sizeof(StockStatus) - 1) {
                if (networkOrder) {
                    const std::vector<std::uint8_t> bytes = logstock::NetworkBytes(stock);
                    // The network form must not be longer than StockStatus, because the buffer was
                    // checked against that size.
                    std::memcpy(buffer, bytes.data(), bytes.size());
                } else {
                    std::memcpy(buffer, &stock, sizeof stock);
                }
                copied = sizeof(StockStatus);
            }
            m_pTrace->Debug("End CLog::GetTagValue ==> FINANCIAL STOCK", 0, __FILE__, __LINE__);
        }
    }
    // The length is optional for the caller and is set to 0 on failure, so it never keeps an old
    // value.
    if (length) *length = copied;
    const int result = copied > 0 ? 0 : kFailed;
    m_pTrace->Debug("End CLog::GetTagValue ", result, __FILE__, __LINE__);
    return result;
}
