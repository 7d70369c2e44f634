// Device state: the element-state record the host asks for, the edge-triggered
// ALARM_OUT_OF_SERVICE with its counters, the coin alarms loaded from the
// host, the synthetic alarms that switch cash functions off, and the
// refund-failure clearing. The main thread, the host's threads and the boxes'
// callers all write the state words and flags, under m_csElementState.
#include <algorithm>
#include <iterator>
#include <mutex>

#include "platform/Format.h"
#include "rororoduz/src/coinhopper/CCoinHopper.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_bnahopper/CHopperBNA.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"

namespace {

// Derives the state words and the out-of-service alarm from the alarms, the connections and the
// box contents. UpdateGlobalState recomputes the coin and refund words; GetElementState calls it,
// fills in further words and sends a copy to the host. UpdateOutOfServiceAlarm and
// UpdateFidOOSAlarm reach a verdict under m_csElementState, release it and leave the raising to
// ApplyOutOfService, whose memo UpdateCoinAlarms loads. UpdateGlobalState locks m_csElementState
// again while its callers hold it, so that mutex must stay recursive.
constexpr std::uint32_t kInService = 8;
constexpr std::uint32_t kOutOfService = 16;
constexpr std::uint32_t kDisconnected = 0x1000;

// Words of the element-state record.
enum : std::size_t {
    // These are indexes into the record. kVaultState, kHopperState and kBillCassetteState each
    // start a pair, one word per box, so 8, 10 and 12 are taken as well.
    kGlobalState = 1,
    kCoinCardState = 2,
    kCoinAlarmFlags = 3,
    kTillBoxState = 4,
    kWord5 = 5,
    kBanknoteBoxState = 6,
    kVaultState = 7,
    kHopperState = 9,
    kBillCassetteState = 11,
    kCoinAcceptState = 17,
    kWord18 = 18,
    kRefundState = 19,
};
// Bytes of the coin alarm flags word.
constexpr int kSelectorByte = 0;
constexpr int kSequestreByte = 1;

// UpdateFakeAlarm accepts these names and refuses others, so a new synthetic alarm has to be added
// here.
constexpr const char* kSyntheticAlarms[] = {
    "ALARM_SYNTH_CHANGE_DISABLE",       "ALARM_SYNTH_BNA_DISABLE",         "ALARM_SYNTH_BILL_DISPENSER_DISABLE",
    "ALARM_SYNTH_COIN_PAYMENT_DISABLE", "ALARM_SYNTH_COIN_CHANGE_DISABLE",
};

// A byte counts as set when it is not zero: in 0x0100 byte 1 is set and byte 0 is not.
bool FlagByte(std::uint32_t word, int byte) { return ((word >> (8 * byte)) & 0xFF) != 0; }

// Replaces one byte and keeps the other three: clearing byte 0 of 0x0101 leaves 0x0100.
void SetFlagByte(std::uint32_t& word, int byte, bool value) {
    word = (word & ~(0xFFu << (8 * byte))) | (static_cast<std::uint32_t>(value ? 1 : 0) << (8 * byte));
}

bool HasItems(const CHopperBase* box) { return box && box->GetNbItem() > 0; }

template <typename Box>
std::uint32_t BoxState(Box* box) {
    // A box that is absent is reported to the host as INTA_RESULT_NOT_IMPLEMENTED in place of a
    // state.
    return box ? static_cast<CHopperBase*>(box)->GetBoxState() : INTA_RESULT_NOT_IMPLEMENTED;
}

const char* ServiceText(bool inService) { return inService ? "InService " : "OutOfService "; }

}  // namespace

void CRororoduzPeriph::UpdateGlobalState() {
    std::lock_guard lock(m_csElementState);
    auto& words = m_ElementState.values;
    const bool disconnected = !m_pCoin->IsConnected();
    // A till whose hopper ID is 0 counts as not identified, which alone puts the coin card word
    // out of service.
    const bool tillIdentified = m_Boxes.Till() && m_Boxes.Till()->GetHopperID() != 0;
    const bool sequestre = FlagByte(words[kCoinAlarmFlags], kSequestreByte);
    const bool selector = FlagByte(words[kCoinAlarmFlags], kSelectorByte);

    std::uint32_t coinCard = !disconnected && !GetAlarmState("ALARM_COIN_TILL_FULL") && !sequestre && tillIdentified
                                 ? kInService
                                 : kOutOfService;
    // Added on top of the state, giving 0x1010. It never meets kInService here, since being
    // connected is a condition for that.
    if (disconnected) coinCard += kDisconnected;
    // Accepting coins needs everything the coin card word needs and also a clear selector flag. A
    // selector alarm alone therefore stops acceptance while the coin card stays in service.
    const std::uint32_t coinAccept = coinCard == kInService && !selector ? kInService : kOutOfService;
    const CHopperBase* changeBoxes[] = {m_Boxes.Vault(0),  m_Boxes.Vault(1),       m_Boxes.Hopper(0),
                                        m_Boxes.Hopper(1), m_Boxes.BNDispenser(0), m_Boxes.BNDispenser(1)};
    // A single item in one of these six boxes is enough for refunds. The till and the banknote box
    // are not counted, and an absent box counts as empty.
    const bool refund = std::any_of(std::begin(changeBoxes), std::end(changeBoxes), HasItems);

    words[kCoinCardState] = coinCard;
    words[kCoinAcceptState] = coinAccept;
    words[kRefundState] = refund ? kInService : kOutOfService;

    std::string text = std::string("CoinCard=") + ServiceText((coinCard & ~kDisconnected) == kInService);
    if (disconnected) text += "Disconnected ";
    text += std::string(", CoinAccept=") + ServiceText(coinAccept == kInService);
    text += std::string(", Refund=") + ServiceText(refund);
    Log("UpdateGlobalState", text, __FILE__, __LINE__);
}

std::uint32_t CRororoduzPeriph::GetElementState() {
    // Filled under the lock and sent after its release: the host gets one consistent set of words,
    // and the event is not raised with the lock held by this method.
    cash::RororoduzElementState record;
    {
        std::lock_guard lock(m_csElementState);
        UpdateGlobalState();
        auto& words = m_ElementState.values;
        // The two alarms are independent: ALARM_DISCONNECTED alone gives 0x1008, both together
        // 0x1010.
        words[kGlobalState] = (GetAlarmState("ALARM_OUT_OF_SERVICE") ? kOutOfService : kInService) +
                              (GetAlarmState("ALARM_DISCONNECTED") ? kDisconnected : 0);
        words[kTillBoxState] = BoxState(m_Boxes.Till());
        words[kBanknoteBoxState] = BoxState(m_Boxes.BankNotes());
        for (std::size_t i = 0; i < 2; ++i) {
            words[kVaultState + i] = BoxState(m_Boxes.Vault(i));
            words[kHopperState + i] = BoxState(m_Boxes.Hopper(i));
            words[kBillCassetteState + i] = BoxState(m_Boxes.BNDispenser(i));
        }
        // Words 5 and 18 depend on no device and are reported in service each time.
        words[kWord5] = kInService;
        words[kWord18] = kInService;
        record = m_ElementState;
    }
    RaiseAutoEvent(cash::EVT_ELEMENT_STATE, cash::CMD_ELEMENT_STATE, &record, sizeof record);
    return INTA_RESULT_OK;
}

// The edge of ALARM_OUT_OF_SERVICE: raised and counted once per period, cleared once.
// Called without m_csElementState: the edge is taken from the memo in one step.
void CRororoduzPeriph::ApplyOutOfService(bool outOfService) {
    // The exchange lets one caller through per change. If two threads bring true while the memo is
    // false, the first reads false and raises the alarm, and the second reads true and returns, so
    // the period is counted once.
    if (m_bOutOfServiceMemo.exchange(outOfService) == outOfService) return;
    if (!outOfService) {
        ClearAlarm("ALARM_OUT_OF_SERVICE");
        return;
    }
    SetAlarm("ALARM_OUT_OF_SERVICE");
    // The alarm does not depend on the counters: without m_pDMVariable it is raised and not
    // counted.
    if (m_pDMVariable) {
        m_pDMVariable->IncCounter(m_PackageName, m_ComponentName, "CNT_OUT_OF_SERVICE");
        m_pDMVariable->IncCounter(m_PackageName, m_ComponentName, "AVL_OUT_OF_SERVICE");
    }
}

void CRororoduzPeriph::UpdateOutOfServiceAlarm() {
    constexpr const char* kFunction = "UpdateOutOfServiceAlarm";
    constexpr const char* kReason = "Rororoduz driver OOS";
    Log(kFunction, "Start", __FILE__, __LINE__);
    // A unique_lock, because it has to be released before ApplyOutOfService, ahead of the end of
    // the method.
    std::unique_lock lock(m_csElementState);
    UpdateGlobalState();
    // Before the start the state words are refreshed, but the alarm and its memo stay as they are.
    if (!m_pAutoEvent.load()) return;  // not started

    const bool coinDown = GetAlarmState("ALARM_COIN_OUTOFSERVICE") || !m_pCoin->IsConnected();
    // The note side counts as down when there is no recycler at all, and also under
    // ALARM_NO_COIN_CHANGE, even if the recycler itself works.
    const bool noteDown = !m_pNotes->HasRecycler() || m_pNotes->IsRecyclerDisconnected() ||
                          GetAlarmState("ALARM_BNA_OUTOFSERVICE") || GetAlarmState("ALARM_NO_COIN_CHANGE");
    const bool tillOut =
        m_Boxes.Till() && (m_Boxes.Till()->IsAlarmSet("ALARM_FULL") || m_Boxes.Till()->IsAlarmSet("ALARM_EXTRACTED"));
    bool outOfService = false;
    // Outside note-only mode a coin side that is down is enough, whatever the state of the note
    // side.
    if (!m_Settings.modeNoteOnly && coinDown) {
        Log(kReason, "CHS is dead or disconnected", __FILE__, __LINE__);
        outOfService = true;
    }
    // In note-only mode a coin or till fault does not suffice; the note side must be down too. A
    // full till with a working note side stays in service.
    if (m_Settings.modeNoteOnly && (coinDown || tillOut) && noteDown) {
        Log(kReason, "CHS & BNA are dead or disconnected", __FILE__, __LINE__);
        outOfService = true;
    }
    // Applies in both modes: with coin payment switched off notes are needed, so a note side that
    // is down is enough.
    if (GetAlarmState("ALARM_SYNTH_COIN_PAYMENT_DISABLE") && noteDown) {
        Log(kReason, "ALARM_SYNTH_COIN_PAYMENT_DISABLE & BNA are dead or disconnected", __FILE__, __LINE__);
        outOfService = true;
    }
    lock.unlock();
    ApplyOutOfService(outOfService);
    UpdateGlobalState();
    Log(kFunction, "End", __FILE__, __LINE__);
}

// The coin side alone; it raises and counts the alarm as the whole rule does.
void CRororoduzPeriph::UpdateFidOOSAlarm() {
    std::unique_lock lock(m_csElementState);
    UpdateGlobalState();
    if (!m_pAutoEvent.load()) return;
    const bool coinDown = GetAlarmState("ALARM_COIN_OUTOFSERVICE") || !m_pCoin->IsConnected();
    // In note-only mode the verdict is false whatever the coin side does. The memo is shared with
    // the whole rule, so a false verdict here also ends a period begun there.
    const bool outOfService = !m_Settings.modeNoteOnly && coinDown;
    if (outOfService) Log("UpdateFidOOSAlarm", "CHS OOS", __FILE__, __LINE__);
    lock.unlock();
    ApplyOutOfService(outOfService);
    UpdateGlobalState();
}

void CRororoduzPeriph::UpdateCoinAlarms() {
    // The four queries are made before the lock is taken, so m_csElementState is not held while
    // they run.
    const bool selector = QueryAlarmState("ALARM_COIN_SELECTOR");
    const bool sequestre = QueryAlarmState("ALARM_COIN_SEQUESTRE");
    const bool refundImpossible = QueryAlarmState("ALARM_REFUND_IMPOSSIBLE");
    const bool outOfService = QueryAlarmState("ALARM_OUT_OF_SERVICE");
    {
        std::lock_guard lock(m_csElementState);
        std::uint32_t& flags = m_ElementState.values[kCoinAlarmFlags];
        SetFlagByte(flags, kSelectorByte, selector);
        SetFlagByte(flags, kSequestreByte, sequestre);
        m_bRefundImpossible = refundImpossible;
        // Loads the memo with the alarm's present state: if it is already set, the next true
        // verdict neither raises nor counts it again, and a false one clears it.
        m_bOutOfServiceMemo = outOfService;
    }
    for (const char* name : {"ALARM_COIN_DISCONNECTED", "ALARM_DISCONNECTED"}) {
        if (QueryAlarmState(name)) {
            SetAlarm(name);
        } else {
            ClearAlarm(name);
        }
    }
}

void CRororoduzPeriph::UpdateFakeAlarm(std::string alarmName, bool on) {
    // An unknown name returns here, before the dependent alarms are worked out again.
    if (std::find(std::begin(kSyntheticAlarms), std::end(kSyntheticAlarms), alarmName) == std::end(kSyntheticAlarms)) {
        Log("UpdateFakeAlarm - errorincorrect alarm name", alarmName, __FILE__, __LINE__);
        return;
    }
    // SetAlarm and ClearAlarm are called on a change alone, so repeating the same request does not
    // raise the alarm twice.
    if (on && !GetAlarmState(alarmName)) {
        SetAlarm(alarmName);
    } else if (!on && GetAlarmState(alarmName)) {
        ClearAlarm(alarmName);
    }
    // These run even when the alarm did not change.
    UpdateChsOOSAlarm();
    UpdateBnaOOSAlarm();
    RefreshChangeAlarms();
}

void CRororoduzPeriph::ClearAlarmRefundFailed() {
    constexpr const char* kFunction = "ClearAlarmRefundFailed";
    Log(kFunction, "Start", __FILE__, __LINE__);
    // The two error codes are cleared only together with a set alarm; without it they are left
    // alone.
    if (!GetAlarmState("ALARM_REFUND_FAILED")) return;
    Log(kFunction, "Clear Alarm Refund Failed", __FILE__, __LINE__);
    ClearAlarm("ALARM_REFUND_FAILED");
    ClearF56ErrorCode();
    ClearCHSErrorCode();
}

void CRororoduzPeriph::GetStatusText(std::string& text) { text = m_StatusText; }

// Checks each range, then compares it with the later ones, so that each pair is seen once. It
// stops at the first failure, and its verdict goes to the trace alone. An empty list passes.
void CRororoduzPeriph::ValidateRangesForBillsAcceptationList(
    const std::list<std::pair<std::int32_t, std::int32_t>>& ranges) {
    constexpr const char* kFunction = "ValidateRangesForBillsAcceptationList";
    int i = 0;
    for (auto range = ranges.begin(); range != ranges.end(); ++range, ++i) {
        const auto [minimum, maximum] = *range;
        // Equal bounds are allowed, so a range of one value passes.
        if (maximum < minimum) {
            Log(kFunction, platform::Format("Range %d has bad min/max values. Failure.", i), __FILE__, __LINE__);
            return;
        }
        int j = i + 1;
        for (auto later = std::next(range); later != ranges.end(); ++later, ++j) {
            const auto [laterMinimum, laterMaximum] = *later;
            // Ranges may touch at an end: 10-20 and 20-30 pass, 10-20 and 15-30 do not. Two ranges
            // with the same minimum always count as intersecting.
            const bool disjoint = (laterMinimum < minimum && laterMaximum <= minimum) ||
                                  (minimum < laterMinimum && maximum <= laterMinimum);
            if (!disjoint) {
                Log(kFunction, platform::Format("Ranges %d and %d intersect. Failure.", j, i), __FILE__, __LINE__);
                return;
            }
        }
    }
}

bool CRororoduzPeriph::IsVaultRefillNeeded() {
    std::vector<std::int32_t> types;
    for (const CRecyclerHopper* vault : m_Boxes.Vaults()) {
        // A vault with 99 items qualifies and one with 100 does not. Jammed, extracted or
        // refill-locked vaults are passed over however empty they are.
        if (vault && vault->GetNbItem() < 100 && vault->IsRefillAllowed() && !vault->IsJamAlarmSet() &&
            !vault->IsExtracted()) {
            types.push_back(vault->GetItemType());
        }
    }
    return !types.empty();
}

// Gives the position of the value in m_Coins, or -1 when it is not there: with 5, 10, 25 the value
// 10 gives 1. If a value occurs twice the first position wins.
std::int32_t CRororoduzPeriph::GetCoinTypeFromValue(std::int32_t value) {
    const std::vector<std::int32_t>& coins = m_Currency.m_Coins;
    const auto it = std::find(coins.begin(), coins.end(), value);
    return it == coins.end() ? -1 : static_cast<std::int32_t>(it - coins.begin());
}

bool CRororoduzPeriph::IsCoinModuleConnected() { return m_pCoin->IsConnected(); }

bool CRororoduzPeriph::IsRecyclerConnected() { return m_pNotes->IsRecyclerConnected(); }

// Without m_pTagControl the board counts as not connected.
bool CRororoduzPeriph::IsHopperBoardConnected() { return m_pTagControl && !m_pTagControl->IsDisconnected(); }

// An absent till gives false, so false does not prove that a till is in place.
bool CRororoduzPeriph::IsCoinTillExtracted() { return m_Boxes.Till() && m_Boxes.Till()->IsExtracted(); }

bool CRororoduzPeriph::IsCoinTillAlarmSet(const std::string& shortName) {
    return m_Boxes.Till() && m_Boxes.Till()->IsAlarmSet(shortName);
}
