/*
 * Keeps the coin till's weight, fill alarms and movements in step with the cash peripheral. Added
 * coins raise the weight, which is compared with two thresholds and saved in a host variable, from
 * which Start restores it. A till change goes through Extract, which records the content and then
 * clears the counters, then Insert, and PutIntoService, which clears the extracted alarm. Alarm
 * changes are followed by a refresh of the peripheral's out-of-service alarms, so the two stay
 * consistent.
 */
#include "rororoduz/src/coinhopper/CCoinHopper.h"

#include <cstdlib>

#include "platform/Format.h"
#include "rororoduz/src/hopperbase/IBoxHost.h"
#include "rororoduz/src/hopperbase/ITreatHopper.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"

namespace {

constexpr const char* kExtractedAlarm = "ALARM_TILL_EXTRACTED";
constexpr const char* kAlmostFullAlarm = "ALARM_COIN_TILL_ALMOST_FULL";
constexpr const char* kFullAlarm = "ALARM_COIN_TILL_FULL";
constexpr const char* kWeightVariable = "ActualTillWeight";
constexpr int kTillCoinTypes = 5;

CHopperBase::Names TillNames() {
    CHopperBase::Names names;
    names.unauthorizedExtractionAlarm = "ALARM_TILL_UNAUTHORIZED_EXTRACTION";
    names.unauthorizedInsertionAlarm = "ALARM_TILL_UNAUTHORIZED_INSERTION";
    names.hopperIdVariable = "Serial_Number_Till";
    names.nbItemVariable = "NumberOfCoins";
    return names;
}

// The full alarm name of a short name; empty outside the table.
std::string TillAlarm(const std::string& shortName) {
    // Short names go in, host names come out: "ALARM_FULL" gives "ALARM_COIN_TILL_FULL". The host
    // name of a till alarm is not accepted as input and gives an empty string, which is why
    // DenyExtraction and AllowtoDump query CHopperBase::IsAlarmSet directly.
    if (shortName == "ALARM_EXTRACTED") return kExtractedAlarm;
    if (shortName == "ALARM_FULL") return kFullAlarm;
    if (shortName == "ALARM_ALMOST_FULL") return kAlmostFullAlarm;
    if (shortName == "ALARM_COIN_SEQUESTRE" || shortName == "ALARM_COIN_SELECTOR") return shortName;
    return {};
}

}  // namespace

CCoinHopper::CCoinHopper(const std::string& componentName, const std::string& peripheralName, IDataManager* dataManager,
                         std::int32_t index, ITreatHopper* treatHopper, IBoxHost* periph)
    : CHopperBase(index, dataManager, treatHopper, periph ? periph->AlarmCache() : nullptr, TillNames()),
      m_pFidPeriph(periph) {
    SetIdentity(componentName, peripheralName);
    // Without a peripheral the base is given no alarm cache, so there is nowhere to register the
    // names.
    if (m_pAlarms) {
        m_pAlarms->RegisterAlarmName(kExtractedAlarm);
        m_pAlarms->RegisterAlarmName(kAlmostFullAlarm);
        m_pAlarms->RegisterAlarmName(kFullAlarm);
    }
}

std::uint32_t CCoinHopper::Start(IReturnEvent* returnEvent, IAutoEvent* autoEvent) {
    Log("CCoinHopper::Start", "IN", __FILE__, __LINE__);
    const std::uint32_t result = CHopperBase::Start(returnEvent, autoEvent);
    // A hopper id of 0 means that no till is in place. A failed base start does not end the
    // method: it is logged, the weight is still restored, and the error is returned at the end.
    m_bExtracted = m_HopperID == 0;
    if (m_bExtracted) {
        Log("CCoinHopper::Start", "Coin hopper extracted", __FILE__, __LINE__);
        RaiseTillAlarm("ALARM_EXTRACTED");
    }
    if (result != INTA_RESULT_OK) Log("Start", " CommonHopper Start Error", __FILE__, __LINE__);
    if (!m_bMaxWeightSet) {
        Log("Start", "Cnf_Till_Max_Weight not configured: the till is never full", __FILE__, __LINE__);
    }
    if (!m_bAlmostFullWeightSet) {
        Log("Start", "Cnf_Till_Almost_Full_Weight not configured: the till is never almost full", __FILE__, __LINE__);
    }

    std::string text;
    GetVariableText(kWeightVariable, &text);
    // Parsed as long long so that the range test sees the real number: "1250" is kept, while a
    // missing text (-1), "-5" or "3000000000" resets the variable and counts as an empty till.
    const long long weight = text.empty() ? -1 : std::strtoll(text.c_str(), nullptr, 10);
    if (weight >= 0 && weight <= INT32_MAX) {
        m_ActualTillWeight = static_cast<std::int32_t>(weight);
    } else {
        ResetCounter(kWeightVariable);
        Log("Start", "Weight of the coin box is Unknown so will be set at 0 (Empty box)", __FILE__, __LINE__);
        m_ActualTillWeight = 0;
    }
    // Recomputed from the restored weight, so alarms left from before the start match it again.
    UpdateFillAlarms();
    return result;
}

std::uint32_t CCoinHopper::Stop() { return INTA_RESULT_OK; }

void CCoinHopper::OnAlarmChanged(const std::string&, bool) {
    if (m_pFidPeriph) m_pFidPeriph->UpdateFidOOSAlarm();
}

// The weight is copied once, so both thresholds judge the same value. Reaching a threshold is
// enough: with 8000 and 10000, a weight of 9000 raises almost full and clears full, and 10000
// raises both.
void CCoinHopper::UpdateFillAlarms() {
    const std::int32_t weight = m_ActualTillWeight;
    if (weight >= m_TillAlmostFullWeight) {
        RaiseTillAlarm("ALARM_ALMOST_FULL");
    } else {
        ClearTillAlarm("ALARM_ALMOST_FULL");
    }
    if (weight >= m_TillMaxWeight) {
        RaiseTillAlarm("ALARM_FULL");
    } else {
        ClearTillAlarm("ALARM_FULL");
    }
}

std::uint32_t CCoinHopper::AddCoins(std::int32_t count, std::int32_t coinWeight) {
    Log("CCoinHopper::AddCoins", platform::FormatN(200, "Add %i coins", count), __FILE__, __LINE__);
    SetNbItem(count, true);
    // Unsigned arithmetic wraps where signed overflow would be undefined, and it also handles a
    // negative count: at weight 1000 with coins of 8, a count of 20 gives 1160 and a count of -5
    // gives 960.
    const auto added = static_cast<std::uint32_t>(count) * static_cast<std::uint32_t>(coinWeight);
    const std::int32_t weight =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(m_ActualTillWeight.load()) + added);
    m_ActualTillWeight = weight;
    UpdateFillAlarms();
    SetVariable(kWeightVariable, weight);
    return INTA_RESULT_OK;
}

bool CCoinHopper::IsAlarmSet(const std::string& shortName) const {
    const std::string alarm = TillAlarm(shortName);
    return !alarm.empty() && CHopperBase::IsAlarmSet(alarm);
}

void CCoinHopper::RaiseTillAlarm(const std::string& shortName) {
    if (const std::string alarm = TillAlarm(shortName); !alarm.empty()) RaiseBoxAlarm(alarm);
    // Runs even when the short name is unknown and no alarm was raised.
    if (m_pFidPeriph) m_pFidPeriph->UpdateChsOOSAlarm();
}

void CCoinHopper::ClearTillAlarm(const std::string& shortName) {
    if (const std::string alarm = TillAlarm(shortName); !alarm.empty()) ClearBoxAlarm(alarm);
    if (m_pFidPeriph) m_pFidPeriph->UpdateChsOOSAlarm();
}

// The alarms are not re-evaluated here: a new threshold takes effect at the next UpdateFillAlarms,
// from Start or AddCoins. The flag serves the "not configured" message in Start.
void CCoinHopper::SetMaxWeight(std::int32_t weight) {
    m_TillMaxWeight = weight;
    m_bMaxWeightSet = true;
}

void CCoinHopper::SetAlmostFullWeight(std::int32_t weight) {
    m_TillAlmostFullWeight = weight;
    m_bAlmostFullWeightSet = true;
}

// The till cannot pay out, but the host still gets events: for 5 items, EVT_DISTRIBUTED with {5,
// 0}, then EVT_COMPLETION_FAILED.
std::uint32_t CCoinHopper::DistributeItem(std::uint32_t count) {
    Log("Coin Box DistributeItem", "Error... This function doesn't exist for the coin box..", __FILE__, __LINE__);
    const std::uint32_t report[2] = {count, 0};
    RaiseAutoEvent(cash::EVT_DISTRIBUTED, cash::CMD_DISTRIBUTE_ITEM, report, sizeof(report));
    RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, cash::CMD_DISTRIBUTE_ITEM, nullptr, 0);
    return INTA_RESULT_NOT_IMPLEMENTED;
}

std::uint32_t CCoinHopper::AcceptExtraction() {
    Log("AcceptExtraction", "Begin", __FILE__, __LINE__);
    // This permission does not gate the movement: Extract carries on without it.
    m_bExtractionAllowed = true;
    ClearBoxAlarm(m_UnauthorizedExtractionAlarmName);
    ClearBoxAlarm(m_UnauthorizedInsertionAlarmName);
    return INTA_RESULT_OK;
}

std::uint32_t CCoinHopper::DenyExtraction() {
    m_bExtractionAllowed = false;
    if (m_pFidPeriph) {
        if (CHopperBase::IsAlarmSet(kExtractedAlarm)) m_pFidPeriph->UpdateChsOOSAlarm();
        m_pFidPeriph->UpdateFidOOSAlarm();
    }
    return INTA_RESULT_OK;
}

std::uint32_t CCoinHopper::Extract() {
    Log("CCoinHopper::Extract", "Begin", __FILE__, __LINE__);
    // A repeated call returns OK without a second event, so the recorded content is not followed
    // by an empty record.
    if (m_bExtracted) {
        Log("CCoinHopper::Extract", "Coin box extraction has been called but there is not box inserted before",
            __FILE__, __LINE__);
        return INTA_RESULT_OK;
    }
    HopperMovementRecord record;
    // Taken before MarkExtracted, so the record names the till as it was in place.
    record.hopperId = m_HopperID;
    record.box = this;
    MarkExtracted(
        {"CCoinHopper::Extract", "Extract has been called but the box is still inserted", __FILE__, __LINE__});

    // The content is read into the record before anything is reset.
    std::int32_t amount = 0;
    if (m_pFidPeriph) {
        for (int type = 0; type < kTillCoinTypes; ++type) {
            const std::string name = platform::Format("TILL_TYPE_%i_COINS", type);
            std::int32_t coins = 0;
            m_pFidPeriph->GetVariable(name, &coins);
            // Types with no coins are left out and need no reset. With 12 coins of type 1 and 3 of
            // type 4 the record holds {1, 12} and {4, 3}.
            if (coins == 0) continue;
            record.content.push_back({static_cast<std::uint32_t>(type), static_cast<std::uint32_t>(coins)});
            m_pFidPeriph->ResetCounter(name);
        }
        m_pFidPeriph->GetVariable("COIN_TILL_AMOUNT", &amount);
    }
    // Gets the amount read above, before COIN_TILL_AMOUNT is reset below.
    if (m_pTreatHopper) m_pTreatHopper->TreatExtraction(amount, this);

    RaiseTillAlarm("ALARM_EXTRACTED");
    // Cleared directly, since m_ActualTillWeight still holds the old weight and UpdateFillAlarms
    // could raise them again.
    ClearTillAlarm("ALARM_ALMOST_FULL");
    ClearTillAlarm("ALARM_FULL");
    if (!m_bExtractionAllowed && m_pFidPeriph) m_pFidPeriph->UpdateChsOOSAlarm();

    m_ActualTillWeight = 0;
    ResetCounter(kWeightVariable);
    if (m_pFidPeriph) {
        m_pFidPeriph->ResetCounter("COIN_TILL_AMOUNT");
        m_pFidPeriph->ResetCounter("COIN_ENCASHED");
        m_pFidPeriph->SendHopperConf(m_Index, 0);
        m_pFidPeriph->UpdateFidOOSAlarm();
        // Sent last, when the till's counters are already reset, so the record is what still
        // carries the content. It lives on the stack: the pointer is valid during this call.
        m_pFidPeriph->SendHopperExtractionEvent(&record);
    }
    return INTA_RESULT_OK;
}

std::uint32_t CCoinHopper::Insert(std::int32_t hopperId, std::int32_t count, std::int32_t type) {
    Log("CCoinHopper::Insert", "Begin", __FILE__, __LINE__);
    if (!m_bExtracted) {
        Log("CCoinHopper::Insert", "ERROR insertion has been send but the box is not extracted", __FILE__, __LINE__);
        return INTA_RESULT_OK;
    }
    MarkInserted(
        hopperId, count, type,
        {"CCoinHopper::Insert", "ERROR Insert has been called but the extraction was not enable", __FILE__, __LINE__});
    if (m_pTreatHopper) m_pTreatHopper->TreatInsertion(this, 0);
    HopperMovementRecord record;
    // Read after MarkInserted, unlike in Extract, because the record is about the till that has
    // just arrived.
    record.hopperId = m_HopperID;
    record.box = this;
    if (m_pFidPeriph) {
        m_pFidPeriph->UpdateGlobalState();
        m_pFidPeriph->SendHopperInsertionEvent(&record);
    }
    return INTA_RESULT_OK;
}

// A till goes into service declared empty: type 0 with count 0 passes, a count of 10 gives
// INTA_RESULT_NO_SUCH_KEY. The refusals come before SetHopperID, so they leave the id as it was. A
// missing extraction permission is logged but does not refuse the call.
std::uint32_t CCoinHopper::PutIntoService(std::int32_t serialNumber, std::uint32_t contentType, std::uint32_t count,
                                          std::uint32_t) {
    Log("CCoinHopper::PutIntoService", "In", __FILE__, __LINE__);
    if (m_bExtracted) {
        Log("CCoinHopper::PutIntoService", "Till extracted", __FILE__, __LINE__);
        return INTA_RESULT_PERIPHERAL_FAILURE;
    }
    if (contentType != 0) {
        Log("CCoinHopper::PutIntoService", "uiContentType != 0", __FILE__, __LINE__);
        return INTA_RESULT_NO_SUCH_KEY;
    }
    if (count != 0) {
        Log("CCoinHopper::PutIntoService", "uiContentNbItem != 0", __FILE__, __LINE__);
        return INTA_RESULT_NO_SUCH_KEY;
    }
    SetHopperID(serialNumber);
    if (!m_bExtractionAllowed) {
        Log("CCoinHopper::PutIntoService",
            "ERROR : Extraction is disabled ! Host application shoud not call PutIntoService if the extraction is not "
            "authorised.",
            __FILE__, __LINE__);
    }
    // Goes first, so the out-of-service and refund checks below run with the alarm cleared.
    ClearTillAlarm("ALARM_EXTRACTED");
    if (m_pFidPeriph) {
        m_pFidPeriph->UpdateChsOOSAlarm();
        m_pFidPeriph->UpdateFidOOSAlarm();
        m_pFidPeriph->IsCoinRefundIsPossible();
        m_pFidPeriph->IsRefundPossible();
        m_pFidPeriph->RaiseReturnEvent(m_ComponentName, cash::EVT_COMPLETION_OK);
    }
    return INTA_RESULT_OK;
}

std::uint32_t CCoinHopper::Dump(std::uint32_t, std::uint32_t) {
    RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, cash::CMD_DUMP, nullptr, 0);
    return INTA_RESULT_NOT_IMPLEMENTED;
}

std::uint32_t CCoinHopper::ReadTag() { return ReadBoxTag(m_pFidPeriph, HopperIdToTagIndex(kTagBoxNumber)); }

std::uint32_t CCoinHopper::WriteTag(const cash::RororoduzTagData* tag) {
    return WriteBoxTag(m_pFidPeriph, HopperIdToTagIndex(kTagBoxNumber), tag);
}

// Later checks overwrite earlier ones, so the order sets the priority: vault 0 gives
// INTA_RESULT_NO_SUCH_KEY, but on a full till INTA_RESULT_PERIPHERAL_FAILURE wins. The peripheral
// decides once all local checks pass; without one the result stays OK.
std::uint32_t CCoinHopper::AllowtoDump(std::uint32_t vault, std::uint32_t items) {
    Log("AllowtoDump", "Begin", __FILE__, __LINE__);
    std::uint32_t result = INTA_RESULT_OK;
    if (m_bExtracted) result = INTA_RESULT_PERIPHERAL_FAILURE;
    if (vault == 0) result = INTA_RESULT_NO_SUCH_KEY;
    if (CHopperBase::IsAlarmSet(kFullAlarm) || CHopperBase::IsAlarmSet("ALARM_COIN_OUTOFSERVICE") ||
        CHopperBase::IsAlarmSet(kExtractedAlarm)) {
        result = INTA_RESULT_PERIPHERAL_FAILURE;
    }
    if (result == INTA_RESULT_OK && m_pFidPeriph) result = m_pFidPeriph->AllowtoDump(vault, items);
    return result;
}

std::uint32_t CCoinHopper::ReservedThreeArguments(std::uint32_t, std::uint32_t, std::uint32_t) {
    return INTA_RESULT_OK;
}
