/*
 * Turns the coin count it is given into stored variables, fill alarms and an availability flag,
 * and pays coins out through the peripheral. SetNbItem() is the centre; DistributeItem() does not
 * lower the count itself but measures a payout by the fall in m_NbItem across the refund.
 * Extract() and Insert() switch the box between its two states, guarded by m_bExtracted, which
 * Start() restores from a stored variable. Calls through the peripheral pointer are skipped when
 * it is null.
 */
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"

#include <algorithm>
#include <cstdlib>

#include "platform/Format.h"
#include "rororoduz/src/hopperbase/IBoxHost.h"
#include "rororoduz/src/hopperbase/ITreatHopper.h"
#include "rororoduz/src/PrivateProfileKit.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CashSettingsFile.h"
#include "Services/Inta/EIntaResult.h"

namespace {

constexpr const char* kRecyclerIni = cash::kSettingsFile;

// A non-empty, non-negative decimal host text; false otherwise.
bool ReadCount(std::uint32_t hostResult, const std::string& text, long long* value) {
    // The text is passed by reference, so callers can fill it in the same argument list: the body
    // runs after GetVariableText() has written it, whatever the order of evaluation.
    if (hostResult != INTA_RESULT_OK || text.empty()) return false;
    *value = std::strtoll(text.c_str(), nullptr, 10);
    return *value >= 0;
}

}  // namespace

CRecyclerHopper::CRecyclerHopper(const std::string& componentName, const std::string& peripheralName,
                                 IDataManager* dataManager, std::int32_t index, ITreatHopper* treatHopper,
                                 IBoxHost* periph)
    : CHopperBase(index, dataManager, treatHopper, periph ? periph->AlarmCache() : nullptr,
                  IndexedNames("ALARM_VAULT_UNAUTHORIZED_EXTRACTION", "ALARM_VAULT_UNAUTHORIZED_INSERTION",
                               "Serial_Number_Vault_")),
      m_pFidPeriph(periph),
      m_JamAlarmName("ALARM_VAULT_JAM" + std::to_string(index)),
      m_FullThreshold(ReadPrivateProfileInt("RecyclerConf", "Full", 100, kRecyclerIni)),
      m_AlmostFullThreshold(ReadPrivateProfileInt("RecyclerConf", "AlmostFull", 80, kRecyclerIni)),
      m_EmptyAlarmName("ALARM_VAULT_EMPTY" + std::to_string(index)),
      m_AlmostEmptyAlarmName("ALARM_VAULT_ALMOSTEMPTY" + std::to_string(index)),
      m_AlmostFullAlarmName("ALARM_VAULT_ALMOSTFULL" + std::to_string(index)),
      m_FullAlarmName("ALARM_VAULT_FULL" + std::to_string(index)) {
    SetIdentity(componentName, peripheralName);
    // Without a peripheral the base was handed a null alarm cache, so there is nowhere to register
    // the names.
    if (m_pAlarms) {
        for (const std::string* name :
             {&m_JamAlarmName, &m_EmptyAlarmName, &m_AlmostEmptyAlarmName, &m_AlmostFullAlarmName, &m_FullAlarmName}) {
            m_pAlarms->RegisterAlarmName(*name);
        }
    }
}

std::uint32_t CRecyclerHopper::Start(IReturnEvent* returnEvent, IAutoEvent* autoEvent) {
    Log("CRecyclerHopper::Start", "Begin", __FILE__, __LINE__);
    const std::uint32_t result = CHopperBase::Start(returnEvent, autoEvent);

    std::string text;
    long long value = 0;
    // The position survives a restart through this variable. When it can't be read, the vault is
    // taken to be in place and 0 is stored, so the next start finds a valid value.
    if (ReadCount(GetVariableText("Extracted", &text), text, &value)) {
        m_bExtracted = value != 0;
    } else {
        SetVariable("Extracted", 0);
        Log("CRecyclerHopper::Start", "Error retreived the extracted position info", __FILE__, __LINE__);
        m_bExtracted = false;
    }
    text.clear();
    // Here the parsed value is dropped; the read just checks that a usable counter exists and
    // resets it if not.
    if (!ReadCount(GetVariableText("CoinValue", &text), text, &value)) ResetCounter("CoinValue");
    return result;
}

std::uint32_t CRecyclerHopper::Stop() { return INTA_RESULT_OK; }

void CRecyclerHopper::SetNbItem(std::int32_t value, bool isDelta) {
    // Read before the count changes, because the jam rule below depends on whether the vault was
    // available until now.
    const bool wasAvailable = IsAvailable();
    if (isDelta) {
        Log("CRecyclerHopper::SetNbItem", platform::FormatN(256, "Item number has changed with delta of %d", value),
            __FILE__, __LINE__);
        m_NbItem.fetch_add(value);
    } else {
        m_NbItem = value;
    }
    // One snapshot serves all the decisions below, so the alarms, the variables and the trace
    // agree even if m_NbItem changes meanwhile.
    const std::int32_t count = m_NbItem;
    if (!m_NbItemVariableName.empty()) SetVariable(m_NbItemVariableName, count);
    bool available = count > 0;
    // A jam keeps an unavailable vault unavailable when coins arrive: going from 0 to 5 with the
    // jam alarm set leaves it out of use. A vault that was already available stays so.
    if (!wasAvailable && available && IsAlarmSet(m_JamAlarmName)) available = false;
    m_bAvailable = available;
    Log("Recycler Record", platform::FormatN(256, "Recycler[%d]Number[%d]", m_Index, count), __FILE__, __LINE__);

    // Both helpers act on a change of state, so repeated counts in the same range don't raise or
    // clear an alarm again.
    const auto raise = [this](const std::string& name) {
        if (!IsAlarmSet(name)) RaiseBoxAlarm(name);
    };
    const auto clear = [this](const std::string& name) {
        if (IsAlarmSet(name)) ClearBoxAlarm(name);
    };
    // With an almost-empty threshold of 10, a count of 10 raises almost-empty and clears empty,
    // while 11 clears both. At 0 the empty alarm is raised and almost-empty is left as it was.
    if (count <= 0) {
        raise(m_EmptyAlarmName);
    } else if (count <= m_AlmostEmptyThreshold) {
        raise(m_AlmostEmptyAlarmName);
        clear(m_EmptyAlarmName);
    } else {
        clear(m_AlmostEmptyAlarmName);
        clear(m_EmptyAlarmName);
    }
    // With the default thresholds, 79 clears both alarms, 80 raises almost-full alone and 100
    // raises both. The dump is requested on each call that finds the vault full, not just on the
    // first.
    if (count >= m_FullThreshold) {
        raise(m_AlmostFullAlarmName);
        raise(m_FullAlarmName);
        if (m_pFidPeriph) m_pFidPeriph->AutoDump(m_Index == 0 ? 1 : 2);
    } else if (count >= m_AlmostFullThreshold) {
        raise(m_AlmostFullAlarmName);
        clear(m_FullAlarmName);
    } else {
        clear(m_AlmostFullAlarmName);
        clear(m_FullAlarmName);
    }
    if (m_pFidPeriph) {
        m_pFidPeriph->SetVariable(platform::Format("VAULT_%u_TYPE_%i_COINS", m_Index, m_ItemType.load()), count);
    }
}

std::int32_t CRecyclerHopper::CoinValue() {
    const std::int32_t type = m_ItemType;
    const std::vector<std::int32_t>* coins = m_pFidPeriph ? &m_pFidPeriph->GetCurrency()->m_Coins : nullptr;
    // The sign is tested before the cast, since a negative type turned into size_t would become a
    // huge index.
    if (!coins || type < 0 || static_cast<std::size_t>(type) >= coins->size()) {
        Log("CRecyclerHopper::CoinValue", platform::Format("Coin type %d has no value: 0 used", type), __FILE__,
            __LINE__);
        return 0;
    }
    return (*coins)[static_cast<std::size_t>(type)];
}

// Asks for no more than the vault holds, then reports the requested and the given count even when
// nothing was tried. For 10 coins asked with 6 inside, 6 are requested; if the count falls to 0,
// given is 6 and the result is a failure because 6 is not 10.
std::uint32_t CRecyclerHopper::DistributeItem(std::uint32_t count) {
    Log("CRecyclerHopper::DistributeItem", "Begin", __FILE__, __LINE__);
    std::uint32_t given = 0;
    if (IsAvailable() && m_pFidPeriph) {
        const std::int32_t before = m_NbItem;
        const std::uint32_t request = std::min(count, static_cast<std::uint32_t>(before));
        // The refund pays the request it is given: this vault's coins only.
        std::uint32_t coins[2] = {0, 0};
        coins[m_Index == 0 ? 0 : 1] = request;
        m_pFidPeriph->RealModeCoinRefund(coins, nullptr, nullptr);
        m_pFidPeriph->RefreshCoinModuleStatus(0);
        // The difference is meaningful once the refund and the status refresh have brought
        // m_NbItem up to date, so it must be taken after both.
        given = static_cast<std::uint32_t>(before - m_NbItem);
    }
    if (m_pFidPeriph) m_pFidPeriph->ReportDistributeItem(count, given);
    return given == count ? INTA_RESULT_OK : INTA_RESULT_PERIPHERAL_FAILURE;
}

// Opens the permission that later movements rely on and also clears alarms left by earlier
// unauthorised ones.
std::uint32_t CRecyclerHopper::AcceptExtraction() {
    m_bExtractionAllowed = true;
    if (!m_UnauthorizedExtractionAlarmName.empty()) ClearBoxAlarm(m_UnauthorizedExtractionAlarmName);
    if (!m_UnauthorizedInsertionAlarmName.empty()) ClearBoxAlarm(m_UnauthorizedInsertionAlarmName);
    return INTA_RESULT_OK;
}

std::uint32_t CRecyclerHopper::DenyExtraction() {
    m_bExtractionAllowed = false;
    return INTA_RESULT_OK;
}

std::uint32_t CRecyclerHopper::PutIntoService(std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    if (m_pFidPeriph) {
        m_pFidPeriph->RaiseReturnEvent(m_ComponentName, cash::EVT_COMPLETION_OK);
        m_pFidPeriph->UpdateGlobalState();
    }
    return INTA_RESULT_OK;
}

std::uint32_t CRecyclerHopper::MoveIntoBox(std::uint32_t vault, std::uint32_t coins) {
    Log("MoveIntoService", "Begin", __FILE__, __LINE__);
    return CheckedMoveIntoBox(m_pFidPeriph, vault, coins);
}

// The failure is given twice, as a completion event for whoever waits on the command and as the
// return value.
std::uint32_t CRecyclerHopper::Dump(std::uint32_t, std::uint32_t) {
    RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, cash::CMD_DUMP, nullptr, 0);
    return INTA_RESULT_NOT_IMPLEMENTED;
}

std::uint32_t CRecyclerHopper::ReadTag() {
    Log("ReadTag::Start", platform::Format(" UserID %d", m_Index), __FILE__, __LINE__);
    return INTA_RESULT_OK;
}

std::uint32_t CRecyclerHopper::WriteTag(const cash::RororoduzTagData*) { return INTA_RESULT_OK; }

std::uint32_t CRecyclerHopper::Extract() {
    // A repeated report of the same removal ends here, so it is not marked twice.
    if (m_bExtracted) return INTA_RESULT_OK;
    MarkExtracted({});
    return INTA_RESULT_OK;
}

std::uint32_t CRecyclerHopper::Insert(std::int32_t hopperId, std::int32_t count, std::int32_t type) {
    Log("CRecyclerHopper::Insert", "Begin", __FILE__, __LINE__);
    // An insertion counts after an extraction; otherwise the stored values and the movement event
    // would be repeated for a box that never left.
    if (!m_bExtracted) return INTA_RESULT_OK;
    MarkInserted(hopperId, count, type,
                 {"CRecyclerHopper::Insert", "Insert recycler has been call but the extraction was not enable",
                  __FILE__, __LINE__});
    // Taken after MarkInserted(), which receives the inserted type, because CoinValue() looks up
    // m_ItemType.
    const std::int32_t value = CoinValue();
    SetVariable("Extracted", 0);
    SetVariable("CoinValue", value);

    HopperMovementRecord record;
    record.hopperId = m_HopperID;
    record.content.push_back(
        {static_cast<std::uint32_t>(m_ItemType.load()), static_cast<std::uint32_t>(m_NbItem.load())});
    record.box = this;
    // Multiplied as unsigned so that an overflow wraps instead of being undefined for signed
    // integers. 50 coins of value 20 give 1000.
    const auto amount =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(m_NbItem.load()) * static_cast<std::uint32_t>(value));
    if (m_pTreatHopper) m_pTreatHopper->TreatInsertion(this, amount);
    if (m_pFidPeriph) {
        m_pFidPeriph->UpdateGlobalState();
        m_pFidPeriph->IsRefundPossible();
        m_pFidPeriph->SendHopperInsertionEvent(&record);
    }
    return INTA_RESULT_OK;
}

std::uint32_t CRecyclerHopper::ReservedThreeArguments(std::uint32_t, std::uint32_t, std::uint32_t) {
    return INTA_RESULT_OK;
}
