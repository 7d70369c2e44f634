/*
 * Keeps the common bookkeeping of a cash box: its ID, item count, item type and whether it is
 * present, mirrored into named host variables. The constructor fixes the variable and alarm names,
 * Start loads the stored values, and the setters then write each change back, so a later Start
 * finds it. MarkExtracted and MarkInserted update this state when a box leaves or returns, and
 * raise an alarm if the move was not allowed. Tag access and coin moves go out through a box host
 * passed in by the caller. The remaining commands have plain default answers.
 */
#include "rororoduz/src/hopperbase/CHopperBase.h"

#include <cstdlib>

#include "platform/Format.h"
#include "rororoduz/src/coinhopper/CCoinHopper.h"
#include "rororoduz/src/hopperbase/IBoxHost.h"
#include "rororoduz/src/hopperbase/ITreatHopper.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"

namespace {

constexpr std::size_t kLogBuffer = 256;

// An empty base stays empty even when an index is wanted, because an empty name means "no such
// alarm or variable" throughout the class. Otherwise base "Box" with index 3 gives "Box3".
std::string IndexedName(const std::string& base, bool appendIndex, std::int32_t index) {
    if (base.empty() || !appendIndex) return base;
    return base + std::to_string(index);
}

// The decimal value of a host text, as atoi reads it (clamped to 32 bits).
std::int32_t Decimal(const std::string& text) {
    // Parsing stops at the first character that is not part of the number: "12abc" gives 12 and
    // "abc" gives 0. The wider type leaves room for the clamp, so "3000000000" becomes 2147483647
    // instead of wrapping to a negative number.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

}  // namespace

// The count and type variable names are taken as given, while the two alarm names and the ID
// variable may get the index appended. Alarm names are registered in their final form, the same
// one used later to raise them. The alarm interface may be null, and empty names are not
// registered.
CHopperBase::CHopperBase(std::int32_t index, IDataManager* dataManager, ITreatHopper* treatHopper, IBoxAlarms* alarms,
                         const Names& names)
    : m_Index(index),
      m_pTreatHopper(treatHopper),
      m_pAlarms(alarms),
      m_NbItemVariableName(names.nbItemVariable),
      m_ItemTypeVariableName(names.itemTypeVariable) {
    SetDataManager(dataManager);
    m_UnauthorizedExtractionAlarmName =
        IndexedName(names.unauthorizedExtractionAlarm, names.extractionAppendIndex, index);
    m_UnauthorizedInsertionAlarmName = IndexedName(names.unauthorizedInsertionAlarm, names.insertionAppendIndex, index);
    m_HopperIDVariableName = IndexedName(names.hopperIdVariable, names.hopperIdAppendIndex, index);
    if (m_pAlarms) {
        if (!m_UnauthorizedExtractionAlarmName.empty()) m_pAlarms->RegisterAlarmName(m_UnauthorizedExtractionAlarmName);
        if (!m_UnauthorizedInsertionAlarmName.empty()) m_pAlarms->RegisterAlarmName(m_UnauthorizedInsertionAlarmName);
    }
}

// Builds the name set for boxes told apart by index. Only the alarms and the ID variable get the
// number: for index 2 the ID variable ends in "2", while "NumberOfCoins" and "TypeOfCoins" stay as
// they are.
CHopperBase::Names CHopperBase::IndexedNames(std::string extractionAlarm, std::string insertionAlarm,
                                             std::string hopperIdVariable) {
    Names names;
    names.unauthorizedExtractionAlarm = std::move(extractionAlarm);
    names.extractionAppendIndex = true;
    names.unauthorizedInsertionAlarm = std::move(insertionAlarm);
    names.insertionAppendIndex = true;
    names.hopperIdVariable = std::move(hopperIdVariable);
    names.hopperIdAppendIndex = true;
    names.nbItemVariable = "NumberOfCoins";
    names.itemTypeVariable = "TypeOfCoins";
    return names;
}

std::uint32_t CHopperBase::ReadBoxTag(IBoxHost* periph, std::int32_t position) {
    return periph ? periph->ReadTag(position) : INTA_RESULT_PERIPHERAL_FAILURE;
}

// Sends only the content part of the tag, kTagContentLength bytes starting at kTagContentOffset.
// The byte view depends on the memory layout of RororoduzTagData, so a change to that struct must
// keep both constants in step.
std::uint32_t CHopperBase::WriteBoxTag(IBoxHost* periph, std::int32_t position, const cash::RororoduzTagData* tag) {
    if (!periph || !tag) return INTA_RESULT_PERIPHERAL_FAILURE;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(tag) + cash::kTagContentOffset;
    return periph->WriteTag(position, bytes, static_cast<std::int32_t>(cash::kTagContentLength));
}

// Gathers one refusal code from all the checks before anything moves. A later check overrides an
// earlier one: with the till extracted and vault 0 the answer is INTA_RESULT_NO_SUCH_KEY, but if a
// till alarm is also set it is INTA_RESULT_PERIPHERAL_FAILURE again. Reordering the checks would
// change the codes callers see.
std::uint32_t CHopperBase::CheckedMoveIntoBox(IBoxHost* periph, std::uint32_t vault, std::uint32_t coins) {
    if (!periph) return INTA_RESULT_PERIPHERAL_FAILURE;
    std::uint32_t refusal = INTA_RESULT_OK;
    if (periph->IsCoinTillExtracted()) refusal = INTA_RESULT_PERIPHERAL_FAILURE;
    if (vault == 0) refusal = INTA_RESULT_NO_SUCH_KEY;
    if (periph->GetAlarmState("ALARM_COIN_TILL_FULL") || periph->GetAlarmState("ALARM_COIN_OUTOFSERVICE")) {
        refusal = INTA_RESULT_PERIPHERAL_FAILURE;
    }
    if (refusal != INTA_RESULT_OK) return refusal;
    return periph->MoveIntoBox(vault, coins);
}

void CHopperBase::SetIdentity(const std::string& componentName, const std::string& peripheralName) {
    m_PeripheralName = peripheralName;
    m_ComponentName = componentName;
    m_PackageName = "PERIPHERAL";
    m_ulType = kTypeCode;
}

// Returns the stored number, or resets the variable to 0 when the text is empty or holds a
// negative value that is not allowed. With "-1" stored, the item type keeps -1, while an ID or
// count is rewritten as 0 and logged. Text without digits parses as 0 and is accepted without a
// rewrite. The what argument serves only the log line.
std::int32_t CHopperBase::ReadStartVariable(const std::string& name, const char* what, bool allowNegative) {
    std::string text;
    GetVariableText(name, &text);
    if (!text.empty()) {
        const std::int32_t value = Decimal(text);
        if (allowNegative || value >= 0) return value;
    }
    SetVariable(name, 0);
    Log("CHopperBase::Start", platform::Format("ERROR... %s not found so set at 0 (default)", what), __FILE__,
        __LINE__);
    return 0;
}

std::uint32_t CHopperBase::Start(IReturnEvent*, IAutoEvent*) {
    // A second Start must not reload the variables over the live values, so it is refused before
    // anything is read.
    if (m_bStarted) return INTA_RESULT_ALREADY_STARTED;
    if (!m_HopperIDVariableName.empty()) {
        m_HopperID = ReadStartVariable(m_HopperIDVariableName, "m_HopperIDVariableName", false);
    }
    if (!m_NbItemVariableName.empty()) {
        m_NbItem = ReadStartVariable(m_NbItemVariableName, "m_NbItemVariableName", false);
    }
    // Unlike the ID and the count, the type may be negative, so a stored negative type survives a
    // restart.
    if (!m_ItemTypeVariableName.empty()) {
        m_ItemType = ReadStartVariable(m_ItemTypeVariableName, "m_ItemTypeVariableName", true);
    }
    // Availability is not stored; it follows from the count, here and again in SetNbItem.
    m_bAvailable = m_NbItem > 0;
    m_bStarted = true;
    return INTA_RESULT_OK;
}

// Only the started flag changes. ID, count and type stay readable, and the next Start reads them
// again from their variables.
std::uint32_t CHopperBase::Stop() {
    m_bStarted = false;
    return INTA_RESULT_OK;
}

std::uint32_t CHopperBase::GetBoxState() { return INTA_RESULT_NOT_IMPLEMENTED; }

bool CHopperBase::IsAvailable() { return m_bAvailable; }

void CHopperBase::SetItemType(std::int32_t type) {
    // The exchange swaps in the new type and returns the old one in a single step, so the log
    // names the value actually replaced.
    const std::int32_t old = m_ItemType.exchange(type);
    if (old != type) {
        Log("CHopperBase::SetItemType", platform::FormatN(kLogBuffer, "Item type has changed from %d to %d", old, type),
            __FILE__, __LINE__);
    }
    // Written even when the type is unchanged, which brings the host variable back in line if it
    // had drifted.
    if (!m_ItemTypeVariableName.empty()) SetVariable(m_ItemTypeVariableName, type);
}

// With isDelta the value is added, otherwise it replaces the count. From 40, a delta of -3 leaves
// 37, whereas an absolute 3 leaves 3. Both ways end by storing the resulting total, not the delta,
// and by refreshing availability; a count of 0 or less makes the box unavailable.
void CHopperBase::SetNbItem(std::int32_t value, bool isDelta) {
    if (isDelta) {
        Log("CHopperBase::SetNbItem", platform::FormatN(kLogBuffer, "Item number has changed with delta of %d", value),
            __FILE__, __LINE__);
        // Adding in one atomic step keeps simultaneous deltas from overwriting each other.
        m_NbItem.fetch_add(value);
    } else {
        const std::int32_t old = m_NbItem.exchange(value);
        if (old != value) {
            Log("CHopperBase::SetNbItem",
                platform::FormatN(kLogBuffer, "Item number has changed from %d to %d", old, value), __FILE__, __LINE__);
        }
    }
    if (!m_NbItemVariableName.empty()) SetVariable(m_NbItemVariableName, m_NbItem);
    m_bAvailable = m_NbItem > 0;
}

void CHopperBase::SetHopperID(std::int32_t id) {
    m_HopperID = id;
    if (!m_HopperIDVariableName.empty()) SetVariable(m_HopperIDVariableName, id);
}

// Empties the record of a removed box: ID and count go to 0, in memory and in their variables,
// while the item type is kept. State is updated before the alarm is raised, so whoever reacts to
// the alarm already sees the box as gone.
void CHopperBase::MarkExtracted(const CallerTrace& trace) {
    m_bExtracted = true;
    SetHopperID(0);
    SetNbItem(0, false);
    // The trace text is logged only when the alarm is raised too; in MarkInserted it is logged
    // even if no alarm name is set.
    if (!m_bExtractionAllowed && !m_UnauthorizedExtractionAlarmName.empty()) {
        if (trace.text) Log(trace.function, trace.text, trace.sourceFile, trace.sourceLine);
        RaiseBoxAlarm(m_UnauthorizedExtractionAlarmName);
    }
}

// A value of -1 means "leave as it is". After an extraction, MarkInserted(7, -1, 2, trace) sets ID
// 7 and type 2 but keeps the count of 0, so the box stays unavailable until a count is set. The
// permission tested is the same m_bExtractionAllowed flag that governs removal.
void CHopperBase::MarkInserted(std::int32_t hopperId, std::int32_t count, std::int32_t type, const CallerTrace& trace) {
    m_bExtracted = false;
    if (hopperId != -1) SetHopperID(hopperId);
    if (type != -1) SetItemType(type);
    if (count != -1) SetNbItem(count, false);
    if (!m_bExtractionAllowed) {
        if (trace.text) Log(trace.function, trace.text, trace.sourceFile, trace.sourceLine);
        if (!m_UnauthorizedInsertionAlarmName.empty()) RaiseBoxAlarm(m_UnauthorizedInsertionAlarmName);
    }
}

// Answers success without changing any state; the bookkeeping of a removal is done by
// MarkExtracted.
std::uint32_t CHopperBase::Extract() { return INTA_RESULT_OK; }

std::uint32_t CHopperBase::Insert(std::int32_t, std::int32_t, std::int32_t) { return INTA_RESULT_OK; }

std::uint32_t CHopperBase::MoveIntoBox(std::uint32_t, std::uint32_t) {
    Log("MoveIntoBox", "Not Implemented", __FILE__, __LINE__);
    // The failure is reported both as an event and as the return value, so a listener waiting for
    // completion also gets an end to the command.
    RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, cash::CMD_MOVE_INTO_BOX, nullptr, 0);
    return INTA_RESULT_NOT_IMPLEMENTED;
}

std::uint32_t CHopperBase::Dump(std::uint32_t, std::uint32_t) {
    Log("Dump", "Not Implemented", __FILE__, __LINE__);
    RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, cash::CMD_DUMP, nullptr, 0);
    return INTA_RESULT_NOT_IMPLEMENTED;
}

std::uint32_t CHopperBase::ReadTag() { return INTA_RESULT_OK; }

std::uint32_t CHopperBase::WriteTag(const cash::RororoduzTagData*) { return INTA_RESULT_OK; }

std::uint32_t CHopperBase::HopperReserved(std::uint32_t, std::uint32_t) { return INTA_RESULT_OK; }

// Goes through the names in order and answers OK in every case; an empty list resets nothing.
std::uint32_t CHopperBase::ResetCounters(std::vector<std::string> counterNames) {
    for (const std::string& name : counterNames) ResetCounter(name);
    return INTA_RESULT_OK;
}

std::uint32_t CHopperBase::ExecuteReserved(std::uint32_t) { return INTA_RESULT_OK; }

std::uint32_t CHopperBase::ReloadConfigParameters() { return INTA_RESULT_OK; }

std::uint32_t CHopperBase::ReloadConfigParameter(std::uint32_t) { return INTA_RESULT_OK; }

std::uint32_t CHopperBase::LoadFile(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    return INTA_RESULT_OK;
}

std::uint32_t CHopperBase::CommandReserved() { return INTA_RESULT_OK; }

std::uint32_t CHopperBase::Lock(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) { return INTA_RESULT_OK; }

std::uint32_t CHopperBase::Unlock(std::uint32_t, std::uint32_t) { return INTA_RESULT_OK; }

// The output flag is not written, so a caller must give it a value beforehand.
std::uint32_t CHopperBase::GetSimulationMode(bool*) { return INTA_RESULT_OK; }

std::uint32_t CHopperBase::SetSimulationMode(bool) { return INTA_RESULT_OK; }

std::uint32_t CHopperBase::TestFunction(std::uint32_t, std::uint32_t, std::uint32_t) { return INTA_RESULT_OK; }

std::uint32_t CHopperBase::AutoTest() { return INTA_RESULT_OK; }

std::uint32_t CHopperBase::GetTestCount(std::uint32_t* count) {
    if (count) *count = static_cast<std::uint32_t>(m_TestNames.size());
    return INTA_RESULT_OK;
}

// Indexes count from 0: with three test names, 0 to 2 pass and 3 is refused. With no names, every
// index is refused.
std::uint32_t CHopperBase::CheckTestIndex(std::uint32_t index, std::uint32_t) {
    return index < m_TestNames.size() ? INTA_RESULT_OK : INTA_RESULT_PERIPHERAL_FAILURE;
}

std::uint32_t CHopperBase::GetPeripheralName(std::string* name) {
    if (name) *name = m_PeripheralName;
    return INTA_RESULT_OK;
}

std::uint32_t CHopperBase::GetPackageName(std::string* name) {
    if (name) *name = "PERIPHERAL";
    return INTA_RESULT_OK;
}

std::uint32_t CHopperBase::GetComponentName(std::string* name) {
    if (name) *name = m_ComponentName;
    return INTA_RESULT_OK;
}

std::uint32_t CHopperBase::GetVersions(std::vector<std::string>*) { return INTA_RESULT_NOT_IMPLEMENTED; }

std::uint32_t CHopperBase::GetInterfaceVersion(std::string* version) {
    if (version) *version = "1.0.0.0";
    return INTA_RESULT_OK;
}

// Without an alarm interface every alarm reads as not set.
bool CHopperBase::IsAlarmSet(const std::string& alarmName) const {
    return m_pAlarms && m_pAlarms->GetAlarmState(alarmName);
}

// The alarm interface is updated before OnAlarmChanged runs, so the hook can already query the new
// state. The hook also runs when there is no interface; ClearBoxAlarm keeps the same order.
void CHopperBase::RaiseBoxAlarm(const std::string& alarmName) {
    if (m_pAlarms) m_pAlarms->SetAlarm(alarmName);
    OnAlarmChanged(alarmName, true);
}

void CHopperBase::ClearBoxAlarm(const std::string& alarmName) {
    if (m_pAlarms) m_pAlarms->ClearAlarm(alarmName);
    OnAlarmChanged(alarmName, false);
}

// Looks up the tag position of a box number: box 0 gives 5, box 2 gives 1, and 8 and 9 map to
// themselves. Each position occurs once, so no two valid boxes share a tag. Numbers outside 0 to 9
// give 0, which is also the position of box 6, so a result of 0 does not by itself show a bad
// number.
std::int32_t CHopperBase::HopperIdToTagIndex(std::int32_t boxNumber) {
    static constexpr std::int32_t kPositions[] = {5, 4, 1, 2, 6, 7, 0, 3, 8, 9};
    if (boxNumber < 0 || boxNumber > 9) return 0;
    return kPositions[boxNumber];
}
