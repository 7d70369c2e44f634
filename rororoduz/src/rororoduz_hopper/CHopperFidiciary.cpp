/*
 * Runs one dispensing box, from its alarms and availability to payout, extraction and refill. The
 * content value must be set before Start, because a value of 0 marks the box as unused and makes
 * Start, RaiseAlarm, DistributeItem and PutIntoService turn away. Alarm changes come back through
 * OnAlarmChanged, which decides m_bAvailable, and DistributeItem pays only while that flag holds.
 * Extract books the content out, Insert marks the box present with no money, and PutIntoService
 * sets type, count and id and books the new content in. Several of these steps depend on order,
 * since clearing an alarm can make the box available again.
 */
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"

#include <algorithm>
#include <cstdlib>

#include "platform/Format.h"
#include "rororoduz/src/hopperbase/IBoxHost.h"
#include "rororoduz/src/hopperbase/ITreatHopper.h"
#include "rororoduz/src/PrivateProfileKit.h"
#include "Services/Inta/CashSettingsFile.h"
#include "Services/Inta/EIntaResult.h"

namespace {

constexpr const char* kParametersIni = cash::kSettingsFile;
// Extract resets the counters of types 0 to 15, whatever the length of the value list.
constexpr int kCountedTypes = 16;

// Adds no separator, so "ALARM_HOPPER_JAM" with index 2 gives ALARM_HOPPER_JAM2.
std::string Indexed(const char* name, std::int32_t index) { return name + std::to_string(index); }

}  // namespace

// The component name, not the index, decides whether the box is a cassette. The empty threshold is
// read here once, with 0 when the setting is absent, and stays fixed for the life of the object.
CHopperFidiciary::CHopperFidiciary(const std::string& componentName, const std::string& peripheralName,
                                   IDataManager* dataManager, std::int32_t index, ITreatHopper* treatHopper,
                                   IBoxHost* periph)
    : CHopperBase(index, dataManager, treatHopper, periph ? periph->AlarmCache() : nullptr,
                  IndexedNames("ALARM_HOPPER_UNAUTHORIZED_EXTRACTION", "ALARM_HOPPER_UNAUTHORIZED_INSERTION",
                               "Serial_Number_Hopper_")),
      m_pFidPeriph(periph),
      m_bCassette(componentName.find("_BNDispenserHopper") != std::string::npos),
      m_EmptyThreshold(
          ReadPrivateProfileInt("Rororoduz", platform::Format("HopperEmptyThreshold_%d", index), 0, kParametersIni)),
      m_OutOfServiceAlarmName(Indexed("ALARM_HOPPER_OUTOFSERVICE", index)),
      m_EmptyAlarmName(Indexed("ALARM_HOPPER_EMPTY", index)),
      m_JamAlarmName(Indexed("ALARM_HOPPER_JAM", index)),
      m_AlmostEmptyAlarmName(Indexed("ALARM_HOPPER_ALMOST_EMPTY", index)),
      m_ExtractedAlarmName(Indexed("ALARM_HOPPER_EXTRACTED", index)) {
    SetIdentity(componentName, peripheralName);
    if (m_pAlarms) {
        for (const std::string* name : {&m_OutOfServiceAlarmName, &m_AlmostEmptyAlarmName, &m_EmptyAlarmName,
                                        &m_JamAlarmName, &m_ExtractedAlarmName}) {
            m_pAlarms->RegisterAlarmName(*name);
        }
        // Follows the loop so that the five names are registered when the cached states are
        // initialized.
        m_pAlarms->InitializeCachedAlarmStates();
    }
}

// Points into the currency object obtained from the peripheral. Callers fetch it again for each
// use instead of storing it; it is null when there is no peripheral.
const std::vector<std::int32_t>* CHopperFidiciary::ValueList() const {
    if (!m_pFidPeriph) return nullptr;
    const CCurrency* currency = m_pFidPeriph->GetCurrency();
    return m_bCassette ? &currency->m_Bills : &currency->m_Coins;
}

// With a list of 8 values, types 0 to 7 are valid; without a list, no type is.
bool CHopperFidiciary::IsValidType(std::int32_t type) const {
    const std::vector<std::int32_t>* list = ValueList();
    return list && type >= 0 && static_cast<std::size_t>(type) < list->size();
}

std::int32_t CHopperFidiciary::ItemValue(std::int32_t type) {
    if (!IsValidType(type)) {
        Log("ItemValue", platform::Format("Item type %d has no value: 0 used", type), __FILE__, __LINE__);
        return 0;
    }
    // The check above has also ruled out a null list, so the dereference holds.
    return (*ValueList())[static_cast<std::size_t>(type)];
}

// Maps a short name to this box's indexed alarm; an unknown name gives an empty string, which the
// callers ignore.
std::string CHopperFidiciary::FullAlarm(const std::string& shortName) const {
    if (shortName == "ALARM_OUTOFSERVICE") return m_OutOfServiceAlarmName;
    if (shortName == "ALARM_EMPTY") return m_EmptyAlarmName;
    if (shortName == "ALARM_JAM") return m_JamAlarmName;
    if (shortName == "ALARM_ALMOST_EMPTY") return m_AlmostEmptyAlarmName;
    if (shortName == "ALARM_EXTRACTED") return m_ExtractedAlarmName;
    return {};
}

void CHopperFidiciary::RaiseAlarm(const std::string& shortName) {
    if (!IsInUse()) return;
    if (const std::string alarm = FullAlarm(shortName); !alarm.empty()) RaiseBoxAlarm(alarm);
}

// Not tied to the box being in use, because Start needs it to remove alarms left on an unused box.
void CHopperFidiciary::ClearAlarm(const std::string& shortName) {
    if (const std::string alarm = FullAlarm(shortName); !alarm.empty()) ClearBoxAlarm(alarm);
}

// Takes short names and hides the base method of the same name. A full name such as
// ALARM_HOPPER_JAM0 gives false here; it has to go to CHopperBase::IsAlarmSet.
bool CHopperFidiciary::IsAlarmSet(const std::string& shortName) const {
    const std::string alarm = FullAlarm(shortName);
    return !alarm.empty() && CHopperBase::IsAlarmSet(alarm);
}

void CHopperFidiciary::SetAlmostEmptyThreshold(std::int32_t threshold) {
    m_AlmostEmptyThreshold = threshold;
    // 0 is also a possible threshold, so a separate flag tells Start whether one was configured.
    // The alarms are not judged again here; a new threshold counts from the next UpdateAlarms.
    m_bAlmostEmptyThresholdSet = true;
}

void CHopperFidiciary::LogExtractionState(const char* function) {
    Log(function,
        platform::FormatN(512, "m_bExtracted[%d] HopperID[%d] HopperName[%s]", m_bExtracted ? 1 : 0, m_HopperID.load(),
                          m_HopperIDVariableName),
        __FILE__, __LINE__);
}

std::uint32_t CHopperFidiciary::Start(IReturnEvent* returnEvent, IAutoEvent* autoEvent) {
    std::uint32_t result = INTA_RESULT_OK;
    if (!IsInUse()) {
        m_bAvailable = false;
        // An unused box skips the base start and only loses the alarms it may still carry from
        // earlier use.
        for (const char* name : {"ALARM_EXTRACTED", "ALARM_JAM", "ALARM_EMPTY", "ALARM_ALMOST_EMPTY"}) {
            if (IsAlarmSet(name)) ClearAlarm(name);
        }
    } else {
        result = CHopperBase::Start(returnEvent, autoEvent);
        if (const std::vector<std::int32_t>* list = ValueList()) {
            for (std::size_t i = 0; i < list->size(); ++i) {
                // Turns the content value into an item type: with values 5, 10 and 20, a content
                // value of 20 gives type 2. If a value occurs twice the last index wins, and
                // without a match the type stays as it was.
                if ((*list)[i] == m_ContentValue) SetItemType(static_cast<std::int32_t>(i));
            }
        }
        // Hopper id 0 means that no box is identified.
        m_bExtracted = m_HopperID == 0;
        LogExtractionState("CFidHopper::Start");
        if (m_bExtracted) RaiseAlarm("ALARM_EXTRACTED");
        if (result != INTA_RESULT_OK) Log("CFidHopper::Start", " CommonHopper Start Error", __FILE__, __LINE__);
        if (!m_bAlmostEmptyThresholdSet) {
            Log("Start", "Almost empty threshold not configured: 0 used", __FILE__, __LINE__);
        }

        std::string text;
        const std::uint32_t read = GetVariableText("CoinValue", &text);
        // A stored value that is present and not negative is kept. Otherwise it is written from
        // the value list, which is why the item type is settled earlier.
        if (read == INTA_RESULT_OK && !text.empty() && std::strtoll(text.c_str(), nullptr, 10) >= 0) {
            Log("Start", "Facial Value of Coin Known = " + text, __FILE__, __LINE__);
        } else {
            SetVariable("CoinValue", ItemValue(m_ItemType));
        }
        UpdateAlarms();
        // Judged after UpdateAlarms, so that a box found empty is withdrawn as well. An almost
        // empty box may still pay.
        if (IsAlarmSet("ALARM_EXTRACTED") || IsAlarmSet("ALARM_JAM") || IsAlarmSet("ALARM_EMPTY")) {
            m_bAvailable = false;
        }
    }
    Log("Start", m_bAvailable ? "Hopper is available for distribution" : "Hopper isn't available for distribution",
        __FILE__, __LINE__);
    return result;
}

std::uint32_t CHopperFidiciary::Stop() { return INTA_RESULT_OK; }

void CHopperFidiciary::UpdateAlarms() {
    const auto count = static_cast<std::uint32_t>(m_NbItem.load());
    // Both limits are inclusive: with an almost empty threshold of 50, a count of 50 raises the
    // alarm and 51 clears it.
    if (count <= static_cast<std::uint32_t>(m_AlmostEmptyThreshold.load())) {
        RaiseAlarm("ALARM_ALMOST_EMPTY");
    } else {
        ClearAlarm("ALARM_ALMOST_EMPTY");
    }
    if (count <= static_cast<std::uint32_t>(m_EmptyThreshold)) {
        RaiseAlarm("ALARM_EMPTY");
    } else {
        ClearAlarm("ALARM_EMPTY");
    }
}

void CHopperFidiciary::OnAlarmChanged(const std::string& alarmName, bool raised) {
    // Only the jam and extracted alarms move availability here; a change of the other alarms just
    // refreshes the global state.
    if (alarmName == m_JamAlarmName || alarmName == m_ExtractedAlarmName) {
        if (raised) {
            // Clearing one of the two alarms is not enough: both must be off, and the count must
            // lie above the empty threshold. With a threshold of 5, 5 items leave the box
            // unavailable and 6 make it available.
            m_bAvailable = false;
        } else if (!CHopperBase::IsAlarmSet(m_ExtractedAlarmName) && !CHopperBase::IsAlarmSet(m_JamAlarmName)) {
            m_bAvailable = static_cast<std::uint32_t>(m_NbItem.load()) > static_cast<std::uint32_t>(m_EmptyThreshold);
        }
    }
    if (m_pFidPeriph) m_pFidPeriph->UpdateGlobalState();
}

// The base value is 0x01 for extracted, 0x08 for usable and 0x10 for present but faulty. Almost
// empty adds 0x100 and empty a further 0x80, so an empty box gives 0x10 + 0x100 + 0x80 = 0x190.
std::uint32_t CHopperFidiciary::GetBoxState() {
    std::uint32_t state = 0x01;
    if (!m_bExtracted) {
        // The extracted alarm is tested although m_bExtracted is false: a box put back but not yet
        // in service can still carry it.
        const bool faulty = IsAlarmSet("ALARM_OUTOFSERVICE") || IsAlarmSet("ALARM_EMPTY") || IsAlarmSet("ALARM_JAM") ||
                            IsAlarmSet("ALARM_EXTRACTED");
        state = faulty ? 0x10 : 0x08;
    }
    if (IsAlarmSet("ALARM_ALMOST_EMPTY")) {
        state += 0x100;
        if (IsAlarmSet("ALARM_EMPTY")) state += 0x80;
    }
    return state;
}

// Reads the stored variable, not the value list, and gives 0 if the read leaves the result
// untouched.
std::int32_t CHopperFidiciary::GetCoinValue() {
    std::int32_t value = 0;
    GetVariable("CoinValue", &value);
    return value;
}

void CHopperFidiciary::UpdateHopperExtractValue() {
    Log("UpdateHopperExtractValue", "Start", __FILE__, __LINE__);
    // Adds the number of items, not their money value, so it has to run while m_NbItem still holds
    // the content that is leaving.
    IncrementVariable("HOPPEREXTRACT_VALUE", m_NbItem);
    Log("UpdateHopperExtractValue", "End", __FILE__, __LINE__);
}

// Called at extraction and again when the box enters service, so the count starts from 0 for each
// new filling.
void CHopperFidiciary::ResetRefundedItems() { SetVariable("NumberOfRefundedItems", 0); }

// A change hopper pays through the hopper dispenser board, which counts the
// items down from its replies; a cassette is not on that board.
std::uint32_t CHopperFidiciary::DistributeItem(std::uint32_t count) {
    if (!IsInUse()) return INTA_RESULT_PERIPHERAL_FAILURE;
    Log("CHopperFidiciary::DistributeItem", "Begin", __FILE__, __LINE__);
    std::uint32_t done = 0;
    if (m_bCassette) {
        Log("CHopperFidiciary::DistributeItem", "A cassette does not dispense on the hopper board", __FILE__, __LINE__);
    } else if (IsAvailable() && m_pFidPeriph) {
        // The board call lowers m_NbItem as items come out, so the difference is what was paid: 40
        // before and 32 after means 8 done.
        const std::int32_t before = m_NbItem;
        std::uint32_t counts[2] = {};
        // Never asks for more than the box holds: a request for 10 with 6 items left sends 6, and
        // a negative count sends 0. Index 0 uses the first slot, the other hopper the second.
        counts[m_Index == 0 ? 0 : 1] = std::min(count, static_cast<std::uint32_t>(std::max(before, 0)));
        m_pFidPeriph->DistribItemsFromFidHoppers(counts, nullptr, nullptr);
        done = static_cast<std::uint32_t>(before - m_NbItem);
    }
    // A partial payout counts as a failure, with the real number still reported below. The
    // cassette test matters for a request of 0 items, where done equals count although a cassette
    // pays nothing here.
    const std::uint32_t result = done == count && !m_bCassette ? INTA_RESULT_OK : INTA_RESULT_PERIPHERAL_FAILURE;
    if (m_pFidPeriph) m_pFidPeriph->ReportDistributeItem(count, done);
    return result;
}

std::uint32_t CHopperFidiciary::Extract() {
    if (m_bExtracted) {
        Log("CFidHopper::Extract", "Try to extract the hopper but it is already extracted !", __FILE__, __LINE__);
        return INTA_RESULT_OK;
    }
    // Id, count and type are copied first, so the record and the booking describe the box as it
    // was before it is marked extracted.
    const std::int32_t hopperId = m_HopperID;
    const std::int32_t count = m_NbItem;
    const std::int32_t type = m_ItemType;
    // Withdrawn before the bookkeeping starts, so DistributeItem does not begin a payout from a
    // box that is leaving.
    m_bAvailable = false;
    UpdateHopperExtractValue();
    ResetRefundedItems();
    MarkExtracted({"CHopperBase::Extract",
                   "Extract was called while extractions are not enabled, Set the unauthorized extraction alarm",
                   __FILE__, __LINE__});
    HopperMovementRecord record;
    record.hopperId = hopperId;
    record.content.push_back({static_cast<std::uint32_t>(type), static_cast<std::uint32_t>(count)});
    record.box = this;
    if (m_pFidPeriph) {
        for (int t = 0; t < kCountedTypes; ++t) {
            m_pFidPeriph->ResetCounter(platform::Format("HOPPER_%u_TYPE_%u_COINS", m_Index, t));
        }
    }
    // Raised before the jam alarm is cleared: OnAlarmChanged would otherwise find neither alarm
    // set and could make the box available again.
    RaiseAlarm("ALARM_EXTRACTED");
    ClearAlarm("ALARM_JAM");
    ClearAlarm("ALARM_OUTOFSERVICE");
    // Every extraction is booked, as every insertion is; the money of a box never identified
    // (hopper id 0) is not known, so it moves nothing.
    if (m_pTreatHopper) {
        // For example, 120 items of value 50 book 6000. The unsigned multiplication keeps an
        // overflow defined, and a type outside the list books 0.
        const auto amount = hopperId == 0 ? 0
                                          : static_cast<std::int32_t>(static_cast<std::uint32_t>(count) *
                                                                      static_cast<std::uint32_t>(ItemValue(type)));
        m_pTreatHopper->TreatExtraction(amount, this);
    }
    UpdateAlarms();
    if (m_pFidPeriph) {
        // The results are dropped, so these three calls matter only for what they do inside the
        // peripheral.
        m_pFidPeriph->IsBillRefundIsPossible();
        m_pFidPeriph->IsCoinRefundIsPossible();
        m_pFidPeriph->IsRefundPossible();
        m_pFidPeriph->SendHopperExtractionEvent(&record);
        // Tells the board that this hopper now holds 0 items; the cassettes, index 2 and 3, are
        // not on it.
        if (m_Index == 0 || m_Index == 1) m_pFidPeriph->SendHopperConf(m_Index, 0);
    }
    return INTA_RESULT_OK;
}

std::uint32_t CHopperFidiciary::Insert(std::int32_t hopperId, std::int32_t count, std::int32_t type) {
    Log("CFidHopper::Insert", "In", __FILE__, __LINE__);
    // Inserting a box that is already present returns OK and changes nothing.
    if (!m_bExtracted) {
        Log("CFidHopper::Insert", "Try to insert the hopper but it is already inserted !", __FILE__, __LINE__);
        return INTA_RESULT_OK;
    }
    MarkInserted(hopperId, count, type,
                 {"CHopperBase::Insert",
                  "Insert was called while extractions are not enabled, Set the unauthorized insertion alarm", __FILE__,
                  __LINE__});
    HopperMovementRecord record;
    record.hopperId = m_HopperID;
    // The type is kept from before but the count is 0, because the new content is declared only in
    // PutIntoService.
    record.content.push_back({static_cast<std::uint32_t>(m_ItemType.load()), 0});
    record.box = this;
    // Books no money; the amount follows through TreatAgentAddition when the box enters service.
    if (m_pTreatHopper) m_pTreatHopper->TreatInsertion(this, 0);
    if (m_pFidPeriph) {
        m_pFidPeriph->UpdateGlobalState();
        m_pFidPeriph->IsBillRefundIsPossible();
        m_pFidPeriph->IsCoinRefundIsPossible();
        m_pFidPeriph->IsRefundPossible();
        m_pFidPeriph->SendHopperInsertionEvent(&record);
    }
    return INTA_RESULT_OK;
}

std::uint32_t CHopperFidiciary::PutIntoService(std::int32_t serialNumber, std::uint32_t contentType,
                                               std::uint32_t count, std::uint32_t) {
    Log("PutIntoService", "Begin", __FILE__, __LINE__);
    if (!IsInUse()) {
        Log("PutIntoService", "Error value ", __FILE__, __LINE__);
        return INTA_RESULT_NO_SUCH_KEY;
    }
    const auto type = static_cast<std::int32_t>(contentType);
    // Checked before any state changes, so a refused type leaves count, id and alarms untouched.
    if (!IsValidType(type)) {
        Log("PutIntoService", platform::Format("Item type %d is not in the value list", type), __FILE__, __LINE__);
        return INTA_RESULT_NO_SUCH_KEY;
    }
    ResetRefundedItems();
    SetItemType(type);
    SetNbItem(static_cast<std::int32_t>(count), false);
    SetHopperID(serialNumber);
    const std::int32_t value = ItemValue(type);
    SetVariable("TypeOfCoins", type);
    SetVariable("CoinValue", value);
    // Only logged: the box enters service even without the permission.
    if (!m_bExtractionAllowed) {
        Log("PutIntoService",
            "ERROR : Extraction is disabled ! Host application shoud not call PutIntoService if the extraction is not "
            "authorised.",
            __FILE__, __LINE__);
    }
    // The new count must be set by now, because clearing this alarm lets OnAlarmChanged compare it
    // with the empty threshold to decide availability.
    ClearAlarm("ALARM_EXTRACTED");
    if (m_pFidPeriph && (m_Index == 0 || m_Index == 1)) {
        // The count travels as 16 bits, so values from 0 to 65535 arrive unchanged.
        m_pFidPeriph->SendHopperConf(m_Index, static_cast<std::uint16_t>(count));
    }
    if (m_pTreatHopper) {
        // Books the declared content in: 200 items of value 20 give 4000.
        m_pTreatHopper->TreatAgentAddition(this, static_cast<std::int32_t>(count * static_cast<std::uint32_t>(value)));
    }
    SetVariable(platform::Format("Serial_Number_Hopper_%u", m_Index), serialNumber);
    // The fill alarms still reflect the old content until they are judged against the new count
    // here.
    UpdateAlarms();
    if (m_pFidPeriph) {
        m_pFidPeriph->IsBillRefundIsPossible();
        m_pFidPeriph->IsCoinRefundIsPossible();
        m_pFidPeriph->IsRefundPossible();
        if (m_bCassette) {
            Log("PutIntoService", "It is BN Dispenser Hopper", __FILE__, __LINE__);
            m_pFidPeriph->LoadBillHopperConfig();
            m_pFidPeriph->ClearF56ErrorCode();
        } else {
            Log("PutIntoService", "Not BN Dispenser Hopper", __FILE__, __LINE__);
        }
        // Raised last, after the count, booking and alarms are settled.
        m_pFidPeriph->RaiseReturnEvent(m_ComponentName, 1);
    }
    return INTA_RESULT_OK;
}

std::uint32_t CHopperFidiciary::AcceptExtraction() {
    m_bExtractionAllowed = true;
    LogExtractionState("CFidHopper::AcceptExtraction");
    // Granting permission also removes unauthorized movement alarms left from earlier; an empty
    // name means there is none to clear.
    if (!m_UnauthorizedExtractionAlarmName.empty()) ClearBoxAlarm(m_UnauthorizedExtractionAlarmName);
    if (!m_UnauthorizedInsertionAlarmName.empty()) ClearBoxAlarm(m_UnauthorizedInsertionAlarmName);
    return INTA_RESULT_OK;
}

std::uint32_t CHopperFidiciary::DenyExtraction() {
    LogExtractionState("CFidHopper::DenyExtraction");
    // From here on, the messages handed to MarkExtracted and MarkInserted apply: a movement
    // without permission is one for the unauthorized alarm.
    m_bExtractionAllowed = false;
    return INTA_RESULT_OK;
}

std::uint32_t CHopperFidiciary::MoveIntoBox(std::uint32_t vault, std::uint32_t coins) {
    Log("MoveIntoService", "Begin", __FILE__, __LINE__);
    return CheckedMoveIntoBox(m_pFidPeriph, vault, coins);
}

// The tag position comes from the box index alone, so index 1 looks up id 3. Unlike the banknote
// box, neither tag method tests whether the box is extracted.
std::uint32_t CHopperFidiciary::ReadTag() { return ReadBoxTag(m_pFidPeriph, TagPosition()); }

std::uint32_t CHopperFidiciary::WriteTag(const cash::RororoduzTagData* tag) {
    return WriteBoxTag(m_pFidPeriph, TagPosition(), tag);
}

std::uint32_t CHopperFidiciary::ReservedThreeArguments(std::uint32_t, std::uint32_t, std::uint32_t) {
    return INTA_RESULT_OK;
}
