// Dumps of the coin module's recyclers and change hoppers into the coin till:
// the move-into-box command, its counting into the till and the automatic dump
// of a full recycler.
#include <cstring>

#include "platform/Format.h"
#include "rororoduz/src/coinhopper/CCoinHopper.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"

namespace {

constexpr const char* kAutoDumping = "ALARM_AUTO_DUMPING";
// The coin types whose weights the dumps use: the first recycler and change
// hopper hold type 1, the second ones type 0.
constexpr std::int32_t kFirstType = 1;
constexpr std::int32_t kSecondType = 0;

// A missing box counts as empty, which lets AllowtoDump add up contents without testing each
// pointer.
std::int32_t Count(const CHopperBase* box) { return box ? box->GetNbItem() : 0; }

// Reaching the threshold exactly already counts as full. A missing recycler is never full, so an
// automatic dump that names it ends as not needed.
bool AtFullLevel(const CRecyclerHopper* recycler) {
    return recycler && recycler->GetNbItem() >= recycler->FullThreshold();
}

}  // namespace

// The type indexes the configured weights. A negative type, or one past the end of the list,
// weighs 0 instead of reading outside it; the sign is tested first because the cast would turn -1
// into a huge index.
std::int32_t CRororoduzPeriph::CoinWeight(std::int32_t type) const {
    const auto& weights = m_Currency.m_Weights;
    return type >= 0 && static_cast<std::size_t>(type) < weights.size() ? weights[type] : 0;
}

// The value comes from the box's own item type. A missing box or a type without a configured coin
// is worth 0, so bookAmount can call this without a test of its own.
std::int32_t CRororoduzPeriph::BoxCoinValue(const CHopperBase* box) const {
    if (!box) return 0;
    const std::int32_t type = box->GetItemType();
    const auto& coins = m_Currency.m_Coins;
    return type >= 0 && static_cast<std::size_t>(type) < coins.size() ? coins[type] : 0;
}

// A negative count takes coins out, and the till's count is kept from falling below 0 by it. With
// 30 coins held and a count of -50, the shortfall is logged and only -30 is applied. Without a
// till nothing happens.
void CRororoduzPeriph::AddTillCoins(std::int32_t count, std::int32_t weight) {
    if (!m_Boxes.Till()) return;
    const std::int32_t held = m_Boxes.Till()->GetNbItem();
    if (count < 0 && held + count < 0) {
        Log("AddTillCoins", platform::Format("Till count %d less %d falls below 0: set to 0", held, -count), __FILE__,
            __LINE__);
        // A held count that is already 0 or negative has nothing left to take, so the change
        // becomes 0.
        count = held > 0 ? -held : 0;
    }
    m_Boxes.Till()->AddCoins(count, weight);
}

std::uint32_t CRororoduzPeriph::MoveIntoBox(std::uint32_t recyclerId, std::uint32_t coins) {
    static constexpr const char* kName = "MoveIntoBox";
    Log(kName, "Begin", __FILE__, __LINE__);
    // The block carries the recycler ID first and the coin count second. It lives on this stack
    // frame, so it is valid only until TreatExecuteCmd returns.
    const std::uint32_t block[2] = {recyclerId, coins};
    const std::uint32_t result = TreatExecuteCmd(cash::CMD_MOVE_COINS_INTO_BOX, block, 0);
    Log(kName, platform::Format("End, result %x", result), __FILE__, __LINE__);
    return result;
}

// The ID selects the sources: 1 and 2 are the recyclers, 3 and 4 the change hoppers, 5 all four,
// and 11 to 13 the automatic dumps of the first recycler, the second or both. The collection is
// sent first; if it is answered, TreatDumpRecycler counts the coins and raises the events.
std::uint32_t CRororoduzPeriph::TreatMoveIntoBox(std::uint32_t recyclerId, std::uint32_t coins) {
    static constexpr const char* kName = "TreatMoveIntoBox";
    // No guard object releases this semaphore. Each way out has to do it by hand, as notNeeded and
    // the end of the method do; a return added without it would keep the permit.
    m_hMoveIntoBoxSemaphore.acquire();
    Log(kName, platform::Format("Vault Id: %d, Number of coin: %d", recyclerId, coins), __FILE__, __LINE__);
    // The module takes 16-bit counts, so only the low 16 bits of the request are sent: 65537 would
    // go out as 1. The report keeps the full number in its asked field.
    const auto n = static_cast<std::uint16_t>(coins);
    const auto all = static_cast<std::uint16_t>(-1);
    const auto autoCount = static_cast<std::uint16_t>(m_Settings.autoDumpingNumber);
    // This is the early way out for an automatic dump whose recycler is below its threshold. It
    // releases the semaphore and answers OK, but sends no collection and raises no completion
    // event.
    const auto notNeeded = [&](const char* name) {
        Log(name, "don't need to dump ", __FILE__, __LINE__);
        m_hMoveIntoBoxSemaphore.release();
        return INTA_RESULT_OK;
    };
    bool collected = false;
    // The four counts stand for recycler 0, recycler 1, change hopper 0 and change hopper 1, the
    // order in which dumpResult is read later. Without a driver nothing is sent and collected
    // stays false.
    const auto collect = [&](std::uint16_t c0, std::uint16_t c1, std::uint16_t c2, std::uint16_t c3) {
        collected = m_pCoin->HasDriver() && m_pCoin->SendCollection(c0, c1, c2, c3).Answered();
    };
    switch (recyclerId) {
        case 1:
            collect(n, 0, 0, 0);
            break;
        case 2:
            collect(0, n, 0, 0);
            break;
        case 3:
            collect(0, 0, n, 0);
            break;
        case 4:
            collect(0, 0, 0, n);
            break;
        case 5:
            collect(all, all, all, all);
            break;
        case 11:
            // The level is tested again while the semaphore is held, because an earlier dump may
            // have brought the recycler below its threshold since this one was requested.
            if (!AtFullLevel(m_Boxes.Vault(0))) return notNeeded("TreatMoveIntoBox 11");
            collect(autoCount, 0, 0, 0);
            break;
        case 12:
            if (!AtFullLevel(m_Boxes.Vault(1))) return notNeeded("TreatMoveIntoBox 12");
            collect(0, autoCount, 0, 0);
            break;
        case 13:
            // The double dump needs both recyclers full. If only one has reached its level,
            // nothing is collected from either.
            if (!AtFullLevel(m_Boxes.Vault(0)) || !AtFullLevel(m_Boxes.Vault(1))) {
                return notNeeded("TreatMoveIntoBox 13");
            }
            collect(autoCount, autoCount, 0, 0);
            break;
        default:
            // An unknown ID sends nothing, so collected stays false and the command ends below
            // with the failure event and INTA_RESULT_PERIPHERAL_FAILURE.
            Log("MoveIntoBox", "Not the Case", __FILE__, __LINE__);
            break;
    }
    Log(kName, platform::Format("bRes: %d", collected ? 1 : 0), __FILE__, __LINE__);
    std::uint32_t result = INTA_RESULT_OK;
    if (!collected) {
        CStaticCommonBase::RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, cash::CMD_MOVE_INTO_BOX, nullptr, 0);
        result = INTA_RESULT_PERIPHERAL_FAILURE;
    } else {
        cash::RororoduzDumpReport report{};
        report.cmdState = 1;
        report.vault = recyclerId;
        // This is the caller's count. For IDs 11 to 13 the module was sent autoDumpingNumber
        // instead, so the two can differ.
        report.asked = coins;
        TreatDumpRecycler(&report);
    }
    // The alarm is checked after the counting, since GetNumberCoinDump may have lowered the
    // recyclers' counts. It is also checked after a failed collection, and in both cases before
    // the semaphore is released.
    ClearAutoDumpingAlarm();
    m_hMoveIntoBoxSemaphore.release();
    return result;
}

void CRororoduzPeriph::TreatDumpRecycler(cash::RororoduzDumpReport* report) {
    static constexpr const char* kName = "TreatDumpRecycler";
    // The report is filled in before any event is raised, so EVT_MOVED_INTO_BOX carries the
    // counted coins. The host gets that event first and the command's completion after it.
    if (GetNumberCoinDump(report)) {
        Log(kName, "bRes == TRUE", __FILE__, __LINE__);
        CStaticCommonBase::RaiseAutoEvent(cash::EVT_MOVED_INTO_BOX, cash::CMD_MOVE_INTO_BOX, report, sizeof *report);
        CStaticCommonBase::RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_MOVE_INTO_BOX, nullptr, 0);
    } else {
        Log(kName, "bRes == false", __FILE__, __LINE__);
        CStaticCommonBase::RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, cash::CMD_MOVE_INTO_BOX, nullptr, 0);
    }
}

// The module's collection answer is turned into three records: the till's content, the saved
// counters and the report's fields. The report's vault field must already hold the ID, because
// each switch here selects by it.
bool CRororoduzPeriph::GetNumberCoinDump(cash::RororoduzDumpReport* report) {
    static constexpr const char* kName = "GetNumberCoinDump";
    Log(kName, "Begin", __FILE__, __LINE__);
    CHSEvent answer;
    // The counts come from the collection answer held by the coin module, not from the number
    // requested, so a short dump is booked with what really moved.
    if (m_pCoin->HasDriver()) m_pCoin->GetCHSEventAnswer(CHS_EVENT_COLLECTION, &answer);
    const std::int32_t d0 = answer.dumpResult[0];  // recycler 0
    const std::int32_t d1 = answer.dumpResult[1];  // recycler 1
    const std::int32_t d2 = answer.dumpResult[2];  // change hopper 0
    const std::int32_t d3 = answer.dumpResult[3];  // change hopper 1
    const std::int32_t first = CoinWeight(kFirstType);
    const std::int32_t second = CoinWeight(kSecondType);
    const std::uint32_t kind = report->vault;

    // The till's content.
    bool changeChecks = true;
    switch (kind) {
        case 1:
            report->moved = d0;
            AddTillCoins(d0, first);
            break;
        case 2:
            report->moved = d1;
            AddTillCoins(d1, second);
            break;
        case 3:
            report->moved = d2;
            AddTillCoins(d2, first);
            break;
        case 4:
            report->moved = d3;
            AddTillCoins(d3, second);
            break;
        case 5:
            // The till takes the four counts in separate calls because the weight depends on the
            // coin type. With d0 = 10, d1 = 20, d2 = 5 and d3 = 0, moved is 35: 15 coins go in at
            // the first weight and 20 at the second.
            report->moved = d0 + d1 + d2 + d3;
            AddTillCoins(d0, first);
            AddTillCoins(d2, first);
            AddTillCoins(d1, second);
            AddTillCoins(d3, second);
            break;
        case 11:
            report->moved = d0;
            AddTillCoins(d0, first);
            // Automatic dumps skip the refund checks and take the recyclers' counts from the
            // module's answer instead.
            changeChecks = false;
            break;
        case 12:
            report->moved = d1;
            AddTillCoins(d1, second);
            changeChecks = false;
            break;
        case 13:
            report->moved = d0 + d1;
            AddTillCoins(d0, first);
            AddTillCoins(d1, second);
            changeChecks = false;
            break;
        default:
            break;
    }
    if (changeChecks) {
        if (kind >= 1 && kind <= 5) {
            IsCoinRefundIsPossible();
            IsRefundPossible();
        }
        Log("GetNumberCoinDump update counter", "No Case", __FILE__, __LINE__);
    } else if (answer.result == E_RESULT_SUCCESS) {
        // Only a successful answer may overwrite the recyclers' counts. Otherwise they stay as
        // they were and the module's error is raised.
        ResynchroniseRecyclers(answer);
    } else {
        RaiseCHSErrorCode(answer);
    }

    // The till's counters, saved together.
    std::vector<VariableDelta> deltas;
    // The counter's name is built from the box's item type, so a recycler holding type 1 adds to
    // TILL_TYPE_1_COINS. A missing box has no type to name and is skipped.
    const auto book = [&deltas](const CHopperBase* box, std::int32_t count) {
        if (!box) return;
        deltas.push_back({platform::Format("TILL_TYPE_%i_COINS", box->GetItemType()), count});
    };
    const auto bookAmount = [this, &deltas](const CHopperBase* box, std::int32_t count) {
        // The amount is the count times the coin's value: 12 coins worth 50 add 600. A missing box
        // adds a change of 0.
        deltas.push_back({"COIN_TILL_AMOUNT", count * BoxCoinValue(box)});
    };
    const auto bookOne = [&](const CHopperBase* box, const char* format) {
        // The whole moved total is booked to one box, so this helper fits only the dumps with a
        // single source. Kinds 5 and 13 book each source with its own count.
        const auto dumped = static_cast<std::int32_t>(report->moved);
        Log(kName, platform::Format(format, dumped, BoxCoinValue(box)), __FILE__, __LINE__);
        book(box, dumped);
        bookAmount(box, dumped);
    };
    static constexpr const char* kRecyclerTrace = "Number of coin Dumped: %d    Recycler currency: %d";
    static constexpr const char* kHopperTrace = "Number of coin Dumped: %d   Hopper currency: %d";
    switch (kind) {
        case 1:
        case 11:
            bookOne(m_Boxes.Vault(0), kRecyclerTrace);
            break;
        case 2:
        case 12:
            bookOne(m_Boxes.Vault(1), kRecyclerTrace);
            break;
        case 3:
            bookOne(m_Boxes.Hopper(0), kHopperTrace);
            break;
        case 4:
            bookOne(m_Boxes.Hopper(1), kHopperTrace);
            break;
        case 5:
            book(m_Boxes.Vault(0), d0);
            book(m_Boxes.Vault(1), d1);
            book(m_Boxes.Hopper(0), d2);
            book(m_Boxes.Hopper(1), d3);
            // COIN_TILL_AMOUNT appears four times in the list for this kind, once per source, so
            // the total is right only if each entry is added.
            bookAmount(m_Boxes.Vault(0), d0);
            bookAmount(m_Boxes.Vault(1), d1);
            bookAmount(m_Boxes.Hopper(0), d2);
            bookAmount(m_Boxes.Hopper(1), d3);
            break;
        case 13:
            book(m_Boxes.Vault(0), d0);
            book(m_Boxes.Vault(1), d1);
            bookAmount(m_Boxes.Vault(0), d0);
            bookAmount(m_Boxes.Vault(1), d1);
            break;
        default:
            // An unknown kind adds no entries, and IncrementVariables then receives an empty list.
            Log(kName, "Can not increase Counter", __FILE__, __LINE__);
            break;
    }
    IncrementVariables(deltas);

    report->collected[0] = d0;
    // The report groups the sources by coin type, unlike dumpResult: recycler 0, hopper 0,
    // recycler 1, hopper 1. Results of 10, 20, 5 and 0 are therefore stored as 10, 5, 20 and 0.
    report->collected[1] = d2;
    report->collected[2] = d1;
    report->collected[3] = d3;
    UpdateRecyclerValue();
    Log(kName, "End", __FILE__, __LINE__);
    return true;
}

// The recyclers' stored counts are replaced by those the module reports. The return value tells
// whether either one changed.
bool CRororoduzPeriph::ResynchroniseRecyclers(const CHSEvent& answer) {
    bool changed = false;
    for (int i = 0; i < 2; ++i) {
        CRecyclerHopper* recycler = m_Boxes.Vault(i);
        // A recycler reported as removed keeps its stored count.
        if (!recycler || answer.hopper[i].removed) continue;
        std::int32_t count = answer.hopper[i].coinCount;
        if (count < 0) {
            Log("ResynchroniseRecyclers", platform::Format("Recycler %d reported %d coins: set to 0", i, count),
                __FILE__, __LINE__);
            count = 0;
        }
        // An equal count is left alone, so an answer that confirms both recyclers causes no value
        // update and no alarm refresh.
        if (recycler->GetNbItem() == count) continue;
        recycler->SetNbItem(count, false);
        changed = true;
    }
    // The value and the alarms are refreshed once, after both recyclers are set, so they are not
    // worked out from one new count and one old one.
    if (changed) {
        UpdateRecyclerValue();
        RefreshChangeAlarms();
    }
    return changed;
}

// The weight the till would have after the dump is compared with its maximum; nothing is moved or
// stored. With a till at 4000, a coin weight of 8 and 100 items the result is 4800, which passes a
// maximum of 4800 but not one of 4799.
std::uint32_t CRororoduzPeriph::AllowtoDump(std::uint32_t recycler, std::uint32_t items) {
    Log("AllowtoDump", "Begin", __FILE__, __LINE__);
    if (!m_Boxes.Till()) return INTA_RESULT_PERIPHERAL_FAILURE;
    const std::int64_t first = CoinWeight(kFirstType);
    const std::int64_t second = CoinWeight(kSecondType);
    // The sums use 64 bits, so a large item count times a weight does not overflow a 32-bit
    // integer.
    const std::int64_t number = items;
    std::int64_t weight = m_Boxes.Till()->ActualTillWeight();
    switch (recycler) {
        case 1:
            // An item count of 0 stands for the whole content of the box. The same holds for cases
            // 2 to 4.
            weight += (number != 0 ? number : Count(m_Boxes.Vault(0))) * first;
            break;
        case 2:
            weight += (number != 0 ? number : Count(m_Boxes.Vault(1))) * second;
            break;
        case 3:
            weight += (number != 0 ? number : Count(m_Boxes.Hopper(0))) * first;
            break;
        case 4:
            weight += (number != 0 ? number : Count(m_Boxes.Hopper(1))) * second;
            break;
        case 5:
            // The full dump ignores the item count and takes the stored content of all four boxes,
            // each pair with its type's weight.
            weight += (std::int64_t{Count(m_Boxes.Vault(0))} + Count(m_Boxes.Hopper(0))) * first +
                      (std::int64_t{Count(m_Boxes.Vault(1))} + Count(m_Boxes.Hopper(1))) * second;
            break;
        default:
            break;
    }
    return weight <= m_Boxes.Till()->MaxTillWeight() ? INTA_RESULT_OK : INTA_RESULT_PERIPHERAL_FAILURE;
}

void CRororoduzPeriph::AutoDump(std::uint32_t recycler) {
    Log("AutoDump", platform::Format("Recycler kind %u at its full level", recycler), __FILE__, __LINE__);
    // The till itself is asked whether it can take autoDumpingNumber coins; without a till the
    // answer is no. No coins move here: the method only raises the alarm, and the collection is
    // sent by TreatMoveIntoBox.
    const bool allowed =
        m_Boxes.Till() && m_Boxes.Till()->AllowtoDump(
                              recycler, static_cast<std::uint32_t>(m_Settings.autoDumpingNumber)) == INTA_RESULT_OK;
    if (allowed) {
        SetAlarm(kAutoDumping);
    } else {
        Log("TempLog", "Log AutoDump - Can not dumping", __FILE__, __LINE__);
    }
}

void CRororoduzPeriph::ClearAutoDumpingAlarm() {
    const auto below = [](const CRecyclerHopper* recycler) { return !recycler || !AtFullLevel(recycler); };
    // Both recyclers must be below their thresholds. With a threshold of 100 for each, counts of
    // 99 and 40 clear the alarm, while 100 and 40 keep it. A missing recycler counts as below, and
    // an alarm that is not set is left alone.
    if (below(m_Boxes.Vault(1)) && below(m_Boxes.Vault(0)) && GetAlarmState(kAutoDumping)) ClearAlarm(kAutoDumping);
}
