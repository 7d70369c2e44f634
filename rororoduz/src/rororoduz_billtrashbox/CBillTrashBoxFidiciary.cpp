/*
 * Follows the presence of the trash box through its hopper id and m_bExtracted, and turns each
 * change into alarms and a movement record for the peripheral. Start() derives the flag from the
 * id, then Extract() and Insert() flip it, each ignoring a call that matches the current state.
 * AcceptExtraction() and DenyExtraction() set the permission that decides whether a movement also
 * raises an unauthorised alarm. Tag access goes to the base helpers, and the counting commands
 * simply return OK.
 */
#include "rororoduz/src/rororoduz_billtrashbox/CBillTrashBoxFidiciary.h"

#include "platform/Format.h"
#include "rororoduz/src/hopperbase/IBoxHost.h"
#include "rororoduz/src/hopperbase/ITreatHopper.h"
#include "Services/Inta/EIntaResult.h"

namespace {

constexpr const char* kExtractedShortName = "ALARM_EXTRACTED";

}  // namespace

CBillTrashBoxFidiciary::CBillTrashBoxFidiciary(const std::string& componentName, const std::string& peripheralName,
                                               IDataManager* dataManager, std::int32_t index, ITreatHopper* treatHopper,
                                               IBoxHost* periph)
    : CHopperBase(index, dataManager, treatHopper, periph ? periph->AlarmCache() : nullptr,
                  IndexedNames("ALARM_BILLTRASHBOX_UNAUTHORIZED_EXTRACTION",
                               "ALARM_BILLTRASHBOX_UNAUTHORIZED_INSERTION", "Serial_Number_BILLTRASHBOX_")),
      m_pFidPeriph(periph),
      m_ExtractedAlarmName("ALARM_BILLTRASHBOX_EXTRACTED" + std::to_string(index)) {
    SetIdentity(componentName, peripheralName);
    if (m_pAlarms) {
        // The name is registered first, so the cached states are initialised with this alarm
        // already known.
        m_pAlarms->RegisterAlarmName(m_ExtractedAlarmName);
        m_pAlarms->InitializeCachedAlarmStates();
    }
}

std::uint32_t CBillTrashBoxFidiciary::Start(IReturnEvent* returnEvent, IAutoEvent* autoEvent) {
    const std::uint32_t result = CHopperBase::Start(returnEvent, autoEvent);
    // An id of 0 stands for no box. The base start comes first, and its result is returned
    // whatever the position turns out to be.
    m_bExtracted = m_HopperID == 0;
    return result;
}

std::uint32_t CBillTrashBoxFidiciary::Stop() { return INTA_RESULT_OK; }

void CBillTrashBoxFidiciary::OnAlarmChanged(const std::string&, bool) {}

std::uint32_t CBillTrashBoxFidiciary::GetBoxState() { return 0x08; }

void CBillTrashBoxFidiciary::LogExtractionState(const char* function) {
    Log(function,
        platform::FormatN(512, "m_bExtracted[%d] HopperID[%d] HopperName[%s]", m_bExtracted ? 1 : 0, m_HopperID.load(),
                          m_HopperIDVariableName),
        __FILE__, __LINE__);
}

// The permission covers a removal and the return that follows, since neither Extract() nor
// Insert() resets it; it holds until DenyExtraction().
std::uint32_t CBillTrashBoxFidiciary::AcceptExtraction() {
    LogExtractionState("CBillTrashBoxFidiciary::AcceptExtraction");
    m_bExtractionAllowed = true;
    if (!m_UnauthorizedExtractionAlarmName.empty()) ClearBoxAlarm(m_UnauthorizedExtractionAlarmName);
    if (!m_UnauthorizedInsertionAlarmName.empty()) ClearBoxAlarm(m_UnauthorizedInsertionAlarmName);
    return INTA_RESULT_OK;
}

std::uint32_t CBillTrashBoxFidiciary::DenyExtraction() {
    LogExtractionState("CBillTrashBoxFidiciary::DenyExtraction");
    m_bExtractionAllowed = false;
    return INTA_RESULT_OK;
}

std::uint32_t CBillTrashBoxFidiciary::Extract() {
    if (m_bExtracted) return INTA_RESULT_OK;
    m_bExtracted = true;
    // The unauthorised alarm comes on top of the normal handling: the extracted alarm and the
    // movement event follow in both cases.
    if (!m_bExtractionAllowed && !m_UnauthorizedExtractionAlarmName.empty()) {
        Log("CHopperBase::Extract",
            "Extract was called while extractions are not enabled, Set the unauthorized extraction alarm", __FILE__,
            __LINE__);
        RaiseBoxAlarm(m_UnauthorizedExtractionAlarmName);
    }
    RaiseTrashAlarm(kExtractedShortName);
    HopperMovementRecord record;
    // The id is copied before SetHopperID(0) wipes it, so the event names the box that left: a box
    // with id 1111 is reported as 1111 while 0 is kept as the current id.
    record.hopperId = m_HopperID;
    SetHopperID(0);
    record.box = this;
    record.content.push_back({static_cast<std::uint32_t>(m_ItemType.load()), 0});
    if (m_pFidPeriph) m_pFidPeriph->SendHopperExtractionEvent(&record);
    return INTA_RESULT_OK;
}

// Mirrors Extract(), but sets the id before filling the record, so the event carries the new one:
// an insertion with id 42 is reported as 1111. With -1 the id is left unchanged.
std::uint32_t CBillTrashBoxFidiciary::Insert(std::int32_t hopperId, std::int32_t, std::int32_t) {
    if (!m_bExtracted) return INTA_RESULT_OK;
    ClearTrashAlarm(kExtractedShortName);
    m_bExtracted = false;
    if (hopperId != -1) SetHopperID(kInsertedHopperId);
    if (!m_bExtractionAllowed) {
        Log("CHopperBase::Insert",
            "Insert was called while extractions are not enabled, Set the unauthorized insertion alarm", __FILE__,
            __LINE__);
        if (!m_UnauthorizedInsertionAlarmName.empty()) RaiseBoxAlarm(m_UnauthorizedInsertionAlarmName);
    }
    HopperMovementRecord record;
    record.hopperId = m_HopperID;
    record.box = this;
    // The content count is 0 because notes in this box are not counted; the count and type
    // arguments are ignored.
    record.content.push_back({static_cast<std::uint32_t>(m_ItemType.load()), 0});
    if (m_pFidPeriph) m_pFidPeriph->SendHopperInsertionEvent(&record);
    return INTA_RESULT_OK;
}

std::uint32_t CBillTrashBoxFidiciary::DistributeItem(std::uint32_t) { return INTA_RESULT_OK; }

std::uint32_t CBillTrashBoxFidiciary::PutIntoService(std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    // The arguments play no part: putting the box into service means having the peripheral load
    // its bill hopper configuration again.
    if (m_pFidPeriph) {
        Log("PutIntoService", "It is BN CBillTrashBox Hopper", __FILE__, __LINE__);
        m_pFidPeriph->LoadBillHopperConfig();
    }
    return INTA_RESULT_OK;
}

std::uint32_t CBillTrashBoxFidiciary::MoveIntoBox(std::uint32_t, std::uint32_t) { return INTA_RESULT_OK; }

std::uint32_t CBillTrashBoxFidiciary::Dump(std::uint32_t, std::uint32_t) { return INTA_RESULT_OK; }

// The tag is found by position, not by hopper id: box index 0 asks HopperIdToTagIndex() for 9.
std::uint32_t CBillTrashBoxFidiciary::ReadTag() { return ReadBoxTag(m_pFidPeriph, TagPosition()); }

std::uint32_t CBillTrashBoxFidiciary::WriteTag(const cash::RororoduzTagData* tag) {
    return WriteBoxTag(m_pFidPeriph, TagPosition(), tag);
}

// Translates the short name into this box's indexed one, such as ALARM_BILLTRASHBOX_EXTRACTED0 for
// index 0. The base call must stay qualified: this method hides the base one, and an unqualified
// call would come back here with the indexed name and return false.
bool CBillTrashBoxFidiciary::IsAlarmSet(const std::string& shortName) const {
    return shortName == kExtractedShortName && CHopperBase::IsAlarmSet(m_ExtractedAlarmName);
}

// Other names are ignored, so the unauthorised alarms can't be raised this way; they go straight
// to RaiseBoxAlarm().
void CBillTrashBoxFidiciary::RaiseTrashAlarm(const std::string& shortName) {
    if (shortName == kExtractedShortName) RaiseBoxAlarm(m_ExtractedAlarmName);
}

void CBillTrashBoxFidiciary::ClearTrashAlarm(const std::string& shortName) {
    if (shortName == kExtractedShortName) ClearBoxAlarm(m_ExtractedAlarmName);
}

std::uint32_t CBillTrashBoxFidiciary::ReservedThreeArguments(std::uint32_t, std::uint32_t, std::uint32_t) {
    return INTA_RESULT_OK;
}
