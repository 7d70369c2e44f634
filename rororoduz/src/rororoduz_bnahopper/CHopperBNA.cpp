/*
 * Keeps the banknote box's counters, alarms and extraction state in step with each other. Note
 * counts arrive in UpdateTillTypeCounters, are added to the counters held by the peripheral, and
 * their sum goes through SetNbItem, which judges the fill alarms again and reports a full box to
 * the treat hopper. The extraction cycle runs Extract, Insert, PutIntoService: the box is emptied
 * in the books, marked present, then given its id and cleared of the extracted alarm. The
 * peripheral and the treat hopper may both be null, so calls through them are guarded.
 */
#include "rororoduz/src/rororoduz_bnahopper/CHopperBNA.h"

#include <cstdlib>

#include "platform/Format.h"
#include "rororoduz/src/coinhopper/CCoinHopper.h"
#include "rororoduz/src/hopperbase/IBoxHost.h"
#include "rororoduz/src/hopperbase/ITreatHopper.h"
#include "Services/Inta/EIntaResult.h"

namespace {

constexpr const char* kExtractedAlarm = "ALARM_BANKNOTES_EXTRACTED";
constexpr const char* kFullAlarm = "ALARM_BNA_TILL_FULL";
constexpr const char* kAlmostFullAlarm = "ALARM_BNA_TILL_ALMOST_FULL";
constexpr const char* kJamAlarm = "ALARM_BNA_INJAM";
// Extract reads and zeroes counters 0 to 15, a wider range than the 0 to 6 that
// UpdateTillTypeCounters fills, so a count held under a higher type is reported and reset too.
constexpr int kCountedDenominations = 16;

CHopperBase::Names BankNotesNames() {
    CHopperBase::Names names;
    names.unauthorizedExtractionAlarm = "ALARM_BANKNOTES_UNAUTHORIZED_EXTRACTION";
    names.unauthorizedInsertionAlarm = "ALARM_BANKNOTES_UNAUTHORIZED_INSERTION";
    names.hopperIdVariable = "Serial_Number_BankNotes";
    names.nbItemVariable = "NumberOfBanknotes";
    return names;
}

// An unknown short name gives an empty string, which RaiseAlarm and ClearAlarm take as "do
// nothing".
std::string BankNotesAlarm(const std::string& shortName) {
    if (shortName == "ALARM_FULL") return kFullAlarm;
    if (shortName == "ALARM_JAM_INPUT") return kJamAlarm;
    if (shortName == "ALARM_ALMOST_FULL") return kAlmostFullAlarm;
    if (shortName == "ALARM_EXTRACTED") return kExtractedAlarm;
    return {};
}

// Builds the key of a stored counter: denomination 3 gives TILL_TYPE_3_BANKNOTES. Reading, adding
// and resetting all go through it, so a changed format would lose touch with the counts already
// stored.
std::string Counter(int denomination) { return platform::Format("TILL_TYPE_%i_BANKNOTES", denomination); }

}  // namespace

CHopperBNA::CHopperBNA(const std::string& componentName, const std::string& peripheralName, IDataManager* dataManager,
                       std::int32_t index, ITreatHopper* treatHopper, IBoxHost* periph)
    : CHopperBase(index, dataManager, treatHopper, periph ? periph->AlarmCache() : nullptr, BankNotesNames()),
      m_pFidPeriph(periph) {
    SetIdentity(componentName, peripheralName);
    if (m_pAlarms) {
        m_pAlarms->RegisterAlarmName(kExtractedAlarm);
        m_pAlarms->RegisterAlarmName(kFullAlarm);
        m_pAlarms->RegisterAlarmName(kAlmostFullAlarm);
    }
}

// The default applies only when the configuration read fails; a value that was read is parsed as a
// decimal number.
std::int32_t CHopperBNA::ReadThreshold(const char* key, const char* label, std::int32_t defaultValue) {
    std::string text;
    if (GetVarConfig(key, &text) != INTA_RESULT_OK) {
        Log("Start", std::string(label) + " Unknown", __FILE__, __LINE__);
        return defaultValue;
    }
    Log("Start", std::string(label) + " known", __FILE__, __LINE__);
    Log(label, text, __FILE__, __LINE__);
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    // Clamps instead of cutting off high bits: 4000000000 becomes 2147483647, where a plain cast
    // would give a negative threshold and a box that counts as full at once.
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

std::uint32_t CHopperBNA::Start(IReturnEvent* returnEvent, IAutoEvent* autoEvent) {
    Log("CHopperBNA::Start", "Begin", __FILE__, __LINE__);
    const std::uint32_t result = CHopperBase::Start(returnEvent, autoEvent);
    // Hopper id 0 means that no box is identified, so the box starts as extracted.
    m_bExtracted = m_HopperID == 0;
    if (m_bExtracted) RaiseAlarm("ALARM_EXTRACTED");
    // The alarm decides here, not m_bExtracted: a box can have an id and still carry the extracted
    // alarm, because that alarm is cleared by PutIntoService.
    m_bWaitPutIntoService = CHopperBase::IsAlarmSet(kExtractedAlarm);
    m_BnaFullThreshold = ReadThreshold("Cnf_BNA_Full_ThresHold", "CNF_BNA_FULL", kDefaultFullThreshold);
    m_BnaAlmostFullThreshold =
        ReadThreshold("Cnf_BNA_Almost_Full_ThresHold", "CNF_BNA_ALMOST_FULL", kDefaultAlmostFullThreshold);
    // Has to follow both threshold reads, or the count would be judged against the built-in
    // defaults.
    UpdateAlarms();
    if (m_pFidPeriph) m_pFidPeriph->UpdateGlobalState();
    return result;
}

std::uint32_t CHopperBNA::Stop() { return INTA_RESULT_OK; }

void CHopperBNA::OnAlarmChanged(const std::string& alarmName, bool raised) {
    if (!m_pFidPeriph) return;
    // Counts a jam when its alarm is raised and not when it clears, so one jam adds 1.
    if (alarmName == kJamAlarm && raised) m_pFidPeriph->IncrementVariable("CNT_JAM_BNA", 1);
    m_pFidPeriph->UpdateBnaOOSAlarm();
}

// The base value is 0x01 for an extracted box, 0x08 for a usable one and 0x10 for one that is
// present but blocked; fill flags are added on top. An almost full box gives 0x08 + 0x40 = 0x48, a
// full one 0x10 + 0x40 + 0x20 = 0x70.
std::uint32_t CHopperBNA::GetBoxState() {
    std::uint32_t state = 0x01;
    if (!m_bExtracted) {
        // A missing coin till also blocks the banknote box, even when the box has no alarm of its
        // own.
        const bool tillOut = m_pFidPeriph && m_pFidPeriph->IsCoinTillAlarmSet("ALARM_EXTRACTED");
        state = CHopperBase::IsAlarmSet(kFullAlarm) || CHopperBase::IsAlarmSet(kJamAlarm) || tillOut ? 0x10 : 0x08;
    }
    if (CHopperBase::IsAlarmSet(kAlmostFullAlarm)) {
        state += 0x40;
        // The full flag is added only together with the almost full flag.
        if (CHopperBase::IsAlarmSet(kFullAlarm)) state += 0x20;
    }
    return state;
}

void CHopperBNA::RaiseAlarm(const std::string& shortName) {
    if (!m_pFidPeriph || !m_pFidPeriph->IsBnaAvailable()) return;
    if (const std::string alarm = BankNotesAlarm(shortName); !alarm.empty()) RaiseBoxAlarm(alarm);
}

// Has no availability test, unlike RaiseAlarm, so an alarm raised earlier can still be removed
// once the recycler is no longer available.
void CHopperBNA::ClearAlarm(const std::string& shortName) {
    if (const std::string alarm = BankNotesAlarm(shortName); !alarm.empty()) ClearBoxAlarm(alarm);
}

void CHopperBNA::UpdateAlarms() {
    // One copy of the atomic count serves both comparisons, so the two alarms are judged on the
    // same number.
    const std::int32_t count = m_NbItem;
    Log("UpdateAlarms", platform::FormatN(256, "the nb Itme of bna box %d", count), __FILE__, __LINE__);
    // Both limits are inclusive. With the defaults, 1499 notes clear both alarms, 1500 raise
    // almost full and 2000 raise both.
    if (count >= m_BnaAlmostFullThreshold) {
        RaiseAlarm("ALARM_ALMOST_FULL");
    } else {
        ClearAlarm("ALARM_ALMOST_FULL");
    }
    if (count >= m_BnaFullThreshold) {
        RaiseAlarm("ALARM_FULL");
    } else {
        ClearAlarm("ALARM_FULL");
    }
}

void CHopperBNA::SetNbItem(std::int32_t value, bool isDelta) {
    CHopperBase::SetNbItem(value, isDelta);
    // Must run before the test below, which reads the full alarm that this call sets or clears.
    // TreatBoxFull is then called at each count change while the box is full, not just at the
    // first.
    UpdateAlarms();
    if (CHopperBase::IsAlarmSet(kFullAlarm) && m_pTreatHopper) m_pTreatHopper->TreatBoxFull(this);
}

void CHopperBNA::UpdateTillTypeCounters(std::span<const std::uint32_t, kDenominations> counts) {
    std::uint32_t total = 0;
    if (m_pFidPeriph) {
        for (int i = 0; i < kDenominations; ++i) {
            std::int32_t held = 0;
            m_pFidPeriph->GetVariable(Counter(i), &held);
            // Unsigned addition keeps an overflow defined. With 10 held and 2 moved in, 12 is
            // stored and 12 goes into the total.
            const std::uint32_t sum = static_cast<std::uint32_t>(held) + counts[static_cast<std::size_t>(i)];
            m_pFidPeriph->SetVariable(Counter(i), static_cast<std::int32_t>(sum));
            total += sum;
        }
    }
    // The total already contains the notes held before, so it replaces the item count instead of
    // being added to it.
    SetNbItem(static_cast<std::int32_t>(total), false);
}

// Changes no counter itself. Counts of 0, 3, 0, 0, 1, 0, 0 give two entries: type 1 with 3 and
// type 4 with 1.
std::vector<VariableDelta> CHopperBNA::TillTypeDeltas(std::span<const std::uint32_t, kDenominations> counts) {
    std::vector<VariableDelta> deltas;
    for (int i = 0; i < kDenominations; ++i) {
        const auto count = static_cast<std::int32_t>(counts[static_cast<std::size_t>(i)]);
        if (count != 0) deltas.push_back({Counter(i), count});
    }
    return deltas;
}

// Sums the peripheral's counters rather than using m_NbItem; without a peripheral the sum is 0.
std::uint32_t CHopperBNA::TillTypeTotal() const {
    std::uint32_t total = 0;
    if (m_pFidPeriph) {
        for (int i = 0; i < kDenominations; ++i) {
            std::int32_t held = 0;
            m_pFidPeriph->GetVariable(Counter(i), &held);
            total += static_cast<std::uint32_t>(held);
        }
    }
    return total;
}

std::uint32_t CHopperBNA::DistributeItem(std::uint32_t count) {
    Log("DistributeItem", "In", __FILE__, __LINE__);
    // The refused request is still reported, with 0 items done.
    if (m_pFidPeriph) m_pFidPeriph->ReportDistributeItem(count, 0);
    return INTA_RESULT_PERIPHERAL_FAILURE;
}

std::uint32_t CHopperBNA::Extract() {
    Log("Extract", "Begin", __FILE__, __LINE__);
    if (m_bExtracted) return INTA_RESULT_OK;
    // The record is filled first because the counters it is built from are zeroed at the end.
    HopperMovementRecord record;
    record.hopperId = m_HopperID;
    record.box = this;
    if (m_pFidPeriph) {
        for (int type = 0; type < kCountedDenominations; ++type) {
            std::int32_t notes = 0;
            m_pFidPeriph->GetVariable(Counter(type), &notes);
            // Only denominations with notes are listed, so an empty box sends a record without
            // content.
            if (notes != 0) {
                record.content.push_back({static_cast<std::uint32_t>(type), static_cast<std::uint32_t>(notes)});
            }
        }
    }
    MarkExtracted({"CHopperBase::Extract",
                   "Extract was called while extractions are not enabled, Set the unauthorized extraction alarm",
                   __FILE__, __LINE__});
    // Fill and jam alarms described the box that has just left, so they go before the extracted
    // alarm is raised.
    ClearAlarm("ALARM_FULL");
    ClearAlarm("ALARM_ALMOST_FULL");
    ClearAlarm("ALARM_JAM_INPUT");
    RaiseAlarm("ALARM_EXTRACTED");
    std::int32_t amount = 0;
    // The amount has to be read and booked before it is set to 0 below.
    if (m_pFidPeriph) m_pFidPeriph->GetVariable("BANKNOTE_TILL_AMOUNT", &amount);
    if (m_pTreatHopper) m_pTreatHopper->TreatExtraction(amount, this);
    if (m_pFidPeriph) {
        // The record is a local variable: the pointer is valid only until Extract returns.
        m_pFidPeriph->SendHopperExtractionEvent(&record);
        m_pFidPeriph->SetVariable("BANKNOTE_TILL_AMOUNT", 0);
        for (int type = 0; type < kCountedDenominations; ++type) m_pFidPeriph->SetVariable(Counter(type), 0);
    }
    return INTA_RESULT_OK;
}

std::uint32_t CHopperBNA::Insert(std::int32_t hopperId, std::int32_t count, std::int32_t type) {
    Log("Insert", "Begin", __FILE__, __LINE__);
    // A second insertion returns OK and changes nothing.
    if (!m_bExtracted) {
        Log("CBanknotesHopper::Insert", "Try to insert the hopper but it is already inserted !", __FILE__, __LINE__);
        return INTA_RESULT_OK;
    }
    MarkInserted(hopperId, count, type,
                 {"CHopperBase::Insert",
                  "Insert was called while extractions are not enabled, Set the unauthorized insertion alarm", __FILE__,
                  __LINE__});
    HopperMovementRecord record;
    record.hopperId = m_HopperID;
    record.box = this;
    // No money is booked at insertion, and the record above carries no content.
    if (m_pTreatHopper) m_pTreatHopper->TreatInsertion(this, 0);
    if (m_pFidPeriph) m_pFidPeriph->SendHopperInsertionEvent(&record);
    return INTA_RESULT_OK;
}

std::uint32_t CHopperBNA::PutIntoService(std::int32_t serialNumber, std::uint32_t contentType, std::uint32_t count,
                                         std::uint32_t) {
    constexpr const char* kFunction = "CHopperBNA::PutIntoService";
    Log(kFunction, "Begin", __FILE__, __LINE__);
    if (!m_pFidPeriph || !m_pFidPeriph->IsBnaAvailable()) {
        Log(kFunction, "BNA Not Available.. check the conf", __FILE__, __LINE__);
        return INTA_RESULT_NOT_PRESENT;
    }
    if (m_bExtracted) {
        Log(kFunction, "BNA box is extracted", __FILE__, __LINE__);
        return INTA_RESULT_PERIPHERAL_FAILURE;
    }
    // This box may only enter service empty, with content type 0 and count 0.
    if (contentType != 0) {
        Log(kFunction, "uiContentType != 0", __FILE__, __LINE__);
        return INTA_RESULT_NO_SUCH_KEY;
    }
    if (count != 0) {
        Log(kFunction, "uiContentNbItem != 0", __FILE__, __LINE__);
        return INTA_RESULT_NO_SUCH_KEY;
    }
    // The id changes only after every check has passed, so a refused call leaves the box as it
    // was.
    SetHopperID(serialNumber);
    // A missing permission is only logged; the box goes into service all the same.
    if (!m_bExtractionAllowed) Log(kFunction, "ERROR : KIV doesn't allowed the extraction", __FILE__, __LINE__);
    ClearAlarm("ALARM_EXTRACTED");
    m_bWaitPutIntoService = false;
    if (m_pTreatHopper) m_pTreatHopper->TreatAgentAddition(this, 0);
    m_pFidPeriph->UpdateBnaOOSAlarm();
    // Raised last, when the alarm and the waiting flag already show the box in service.
    m_pFidPeriph->RaiseReturnEvent(m_ComponentName, 1);
    return INTA_RESULT_OK;
}

std::uint32_t CHopperBNA::AcceptExtraction() {
    m_bExtractionAllowed = true;
    // An empty name means there is no such alarm to clear.
    if (!m_UnauthorizedExtractionAlarmName.empty()) ClearBoxAlarm(m_UnauthorizedExtractionAlarmName);
    if (!m_UnauthorizedInsertionAlarmName.empty()) ClearBoxAlarm(m_UnauthorizedInsertionAlarmName);
    if (m_pTreatHopper) m_pTreatHopper->TreatBoxReserved2(this);
    return INTA_RESULT_OK;
}

std::uint32_t CHopperBNA::DenyExtraction() {
    m_bExtractionAllowed = false;
    // A box denied while its extracted alarm is set stays marked as waiting until PutIntoService
    // succeeds.
    if (CHopperBase::IsAlarmSet(kExtractedAlarm)) m_bWaitPutIntoService = true;
    if (m_pTreatHopper) m_pTreatHopper->TreatBoxReserved1(this);
    return INTA_RESULT_OK;
}

std::uint32_t CHopperBNA::MoveIntoBox(std::uint32_t, std::uint32_t) { return INTA_RESULT_OK; }

std::uint32_t CHopperBNA::Dump(std::uint32_t, std::uint32_t) { return INTA_RESULT_OK; }

std::uint32_t CHopperBNA::ReadTag() {
    // An extracted box has no tag to read, so -1 takes the place of the tag index; WriteTag
    // refuses such a box outright.
    return ReadBoxTag(m_pFidPeriph, m_bExtracted ? -1 : HopperIdToTagIndex(kTagBoxNumber));
}

std::uint32_t CHopperBNA::WriteTag(const cash::RororoduzTagData* tag) {
    if (m_bExtracted) return INTA_RESULT_PERIPHERAL_FAILURE;
    return WriteBoxTag(m_pFidPeriph, HopperIdToTagIndex(kTagBoxNumber), tag);
}

std::uint32_t CHopperBNA::ReservedThreeArguments(std::uint32_t, std::uint32_t, std::uint32_t) { return INTA_RESULT_OK; }
