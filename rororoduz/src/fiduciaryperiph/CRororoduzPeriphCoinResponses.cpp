// The coin change module's reports (coin and status reports, on the driver's
// event thread) and the coin automaton's results (on its thread).
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "platform/Format.h"
#include "rororoduz/src/chsautomaton/CCHSAutomaton.h"
#include "rororoduz/src/fiduciaryautomaton/CRororoduzAutomaton.h"
#include "rororoduz/src/fiduciaryperiph/CoinCounterValues.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/fiduciaryperiph/RororoduzAutomatonTable.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CashPayloads.h"
#include "Services/Inta/CPayloadBuilder.h"

namespace {

constexpr const char* kCoinInsert = "CHS_EVENT_COIN_INSERT";
constexpr const char* kNotification = "OnCHSAutomatonNotification";

using namespace rororoduzcoins;

// Only the low byte counts, and 0 there means failure: 0x0100 is a failure, 0x0001 a success.
bool Succeeded(const AutomatonNotification& notification) { return (notification.result & 0xFF) != 0; }

std::int32_t Completion(bool success) { return success ? cash::EVT_COMPLETION_OK : cash::EVT_COMPLETION_FAILED; }

}  // namespace

void CRororoduzPeriph::ResetCoinReportState() {
    // All the fields change in one Update, so a report on the driver's thread does not meet a
    // half-cleared state.
    m_Payment.Update([](Pay& p) {
        // With the stored counters at 0, the next report is credited in full: counters of 3, 0 and
        // 0 count as three new coins.
        p.lastCoinInsertInfo = {};
        p.txCoinPieces.clear();
        p.txCoinAmount = 0;
        p.coinRejectCount = 0;
    });
    m_pCoin->SetMaintenanceCount(false);
}

// Runs on the driver's event thread and reads the event only during the call. Types other than
// these two are dropped.
void CRororoduzPeriph::OnCHSResponse(const CHSEvent* event) {
    if (!event) return;
    Log("OnCHSResponse", "Begin", __FILE__, __LINE__);
    if (event->type == CHS_EVENT_COIN_INSERT) {
        TreatCoinReport(*event);
    } else if (event->type == CHS_EVENT_STUTAS) {
        TreatCoinModuleStatus(*event);
    }
    Log("OnCHSResponse", "End", __FILE__, __LINE__);
}

// Each counter is credited by its own growth, as a signed 16-bit difference
// (so a counter wrapping past 32767 still counts one coin). Counters that went
// back (the module started again) credit nothing and are stored.
void CRororoduzPeriph::TreatCoinReport(const CHSEvent& event) {
    Log(kCoinInsert, kCoinInsert, __FILE__, __LINE__);
    // The stored counters are not touched on a failed report, so coins it would have shown are
    // found by the next good one.
    if (event.result != E_RESULT_SUCCESS) {
        Log(kCoinInsert, "CHS_EVENT_COIN_INSERT - FAILURE", __FILE__, __LINE__);
        return;
    }
    Log(kCoinInsert, "E_RESULT_SUCCESS", __FILE__, __LINE__);

    const bool replenishment = rororoduzautomatons::IsRecyclerReplenishment(m_pCHSAutomaton.get());
    int grown[3] = {};
    bool wentBack = false;
    // Leaves before the stored counters move, so this report's growth is neither credited nor lost
    // to the next comparison.
    if (!m_pCoin->IsMaintenanceCount() && replenishment) {
        Log(kCoinInsert, "Error case", __FILE__, __LINE__);
        return;
    }
    m_Payment.Update([&](Pay& p) {
        for (int i = 0; i < 3; ++i) {
            // The unsigned casts make the wrap come out right: from 32767 to -32768 is 32768 -
            // 32767 = 1 coin. A restart from 5 to 2 gives -3 and is seen as going back.
            grown[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(event.coinInsert[i]) -
                                                 static_cast<std::uint16_t>(p.lastCoinInsertInfo[i]));
            if (grown[i] < 0) wentBack = true;
        }
        // Stored in the same Update that worked out the growth, so a coin is credited once even if
        // another thread uses the payment state. It is also done when a counter went back, which
        // gives the next report a new starting point.
        std::memcpy(p.lastCoinInsertInfo.data(), event.coinInsert, sizeof event.coinInsert);
    });
    // One counter going back drops the whole report, including any growth of the other two.
    if (wentBack) {
        Log(kCoinInsert,
            platform::FormatN(255, "Coin counters went back (%d, %d, %d): nothing credited", grown[0], grown[1],
                              grown[2]),
            __FILE__, __LINE__);
        return;
    }

    // A maintenance count reports each coin to the host and touches neither the transaction's
    // pieces nor its coin count. The coin automaton is not told, and rejected coins are ignored.
    if (m_pCoin->IsMaintenanceCount()) {
        Log(kCoinInsert, "in m_bIsMaitenanceFunc", __FILE__, __LINE__);
        const auto credit = [this](int coins, std::uint32_t value, const char* text) {
            for (int i = 0; i < coins; ++i) {
                Log(kCoinInsert, text, __FILE__, __LINE__);
                // The event carries the running total, not the coin's value: two coins of 10
                // starting from 0 raise 10, then 20. The total is copied inside the Update, so its
                // address can be handed to the event without holding the payment state.
                const std::uint32_t amount = m_Payment.Update([value](Pay& p) { return p.txCoinAmount += value; });
                RaiseAutoEvent(cash::EVT_MAINTENANCE_COIN, cash::CMD_MAINTENANCE_COIN_ACCEPTOR, &amount,
                               static_cast<std::int32_t>(sizeof amount));
            }
        };
        credit(grown[kOneDollar], kOneDollarValue, "1 dollar");
        credit(grown[kFiftyCent], kFiftyCentValue, "50 cent");
        return;
    }

    Log(kCoinInsert, "CHS_EVENT_COIN_INSERT - SUCCESS", __FILE__, __LINE__);
    const auto accept = [this](int coins, std::uint32_t value, const char* text) {
        for (int i = 0; i < coins; ++i) {
            Log(kCoinInsert, text, __FILE__, __LINE__);
            // Called once per coin, before the transaction's totals take it in and outside the
            // Update, so the automaton's code does not run while the payment state is being
            // changed.
            if (m_pCHSAutomaton) m_pCHSAutomaton->OnCoinInserted(value);
            m_Payment.Update([value](Pay& p) {
                ++p.txCoinPieces[value];
                p.txCoinAmount += value;
                ++p.txCoinCount;
            });
        }
    };
    accept(grown[kOneDollar], kOneDollarValue, "1 dollar");
    accept(grown[kFiftyCent], kFiftyCentValue, "50 cent");
    // Rejected coins are counted one by one so that a large growth passes the limit as often as it
    // should: with a limit of 3 and 7 rejected coins from 0, the buzzer starts at the third and
    // the sixth, and 1 is left.
    for (int i = 0; i < grown[kRejected]; ++i) {
        const std::uint32_t rejected = m_Payment.Update([](Pay& p) { return ++p.coinRejectCount; });
        Log(kCoinInsert, platform::FormatN(255, "Nb coin rejected: %d", static_cast<int>(rejected)), __FILE__,
            __LINE__);
        if (rejected >= static_cast<std::uint32_t>(m_Settings.maxCoinRejected)) {
            m_pDioBoard->StartBuzzerThread();
            // Starting again from 0 means a full new series of rejected coins is needed before the
            // next buzzer.
            m_Payment.Set(&Pay::coinRejectCount, 0);
        }
    }
    // No counter moved: the report is only logged, since the loops above had nothing to credit.
    if (grown[kOneDollar] == 0 && grown[kFiftyCent] == 0 && grown[kRejected] == 0) {
        Log(kCoinInsert, "Error case 1", __FILE__, __LINE__);
    }
    // No further coin enters in this transaction.
    if (m_Payment.Get(&Pay::txCoinCount) >= m_Settings.maxCoinInsertionPerTx) (void)m_pDioBoard->CloseCoinEntry();
}

// The stores' counts, and the change hoppers taken out or put back.
void CRororoduzPeriph::TreatCoinModuleStatus(const CHSEvent& event) {
    for (int i = 0; i < 2; ++i) {
        // A recycler that is taken out keeps its last count.
        if (m_Boxes.Vault(i) && event.hopper[i].removed == 0) {
            m_Boxes.Vault(i)->SetNbItem(event.hopper[i].coinCount, false);
        }
    }
    for (int j = 0; j < 2; ++j) {
        if (m_Boxes.Hopper(j) && event.hopper[j + 2].removed == 0) {
            m_Boxes.Hopper(j)->SetNbItem(event.hopper[j + 2].coinCount, false);
            m_Boxes.Hopper(j)->UpdateAlarms();
        }
    }
    // A separate pass after the counts: it compares the module's report with what the box itself
    // believes. Only a difference is treated; a state seen before is just logged, so repeated
    // status reports do not treat the same removal twice.
    for (int j = 0; j < 2; ++j) {
        // Box positions 1 and 2 stand for entries 2 and 3 of the report.
        const std::int32_t position = j + 1;
        CHopperBase* box = GetBoxForPosition(position);
        if (!box) continue;
        const bool removed = event.hopper[j + 2].removed != 0;
        if (!removed && box->IsExtracted()) {
            // The identifier is read first because both the sensor and the hopper's treatment need
            // it.
            const std::int32_t id = GetInsertedHopperID(position, true);
            SetBoxSensor(position, {static_cast<std::uint32_t>(id), 0});
            TreatHopperState(box, id, false);
        } else if (!removed) {
            Log("OnCHSResponse", platform::FormatN(255, "Hoper[%d] Aleeady Insert", j), __FILE__, __LINE__);
        } else if (!box->IsExtracted()) {
            // The sensor pair is turned round from the insertion case: identifier 0 and the second
            // value 1.
            SetBoxSensor(position, {0, 1});
            TreatHopperState(box, 0, true);
        } else {
            Log("OnCHSResponse", platform::FormatN(255, "Hoper[%d] Aleeady Extrade", j), __FILE__, __LINE__);
        }
    }
}

// Runs on the coin automaton's thread. Transaction results go on to the payment automaton if there
// is one; drum and replenishment results become host events and wake the thread waiting in
// WaitCoinAutomatonResult.
void CRororoduzPeriph::OnCHSAutomatonNotification(AutomatonNotification* notification) {
    Log(kNotification, "Begin", __FILE__, __LINE__);
    if (!notification) {
        Log(kNotification, "End", __FILE__, __LINE__);
        return;
    }
    NoteStep(RororoduzStep::CoinAutomatonNotified, notification->code);
    // Moved out of the notification, so the caller must not count on its pieces afterwards. They
    // live here until the end of the call, and the automaton gets a pointer to them, or null when
    // there are none.
    const std::optional<RororoduzPieceMap> pieces = std::move(notification->pieces);
    CRororoduzAutomaton* const automaton = m_pRororoduzAutomaton.get();
    const bool success = Succeeded(*notification);
    // The payment automaton's flag is the other way round: 0 for success, 1 for failure.
    const std::uint32_t failure = success ? 0 : 1;
    constexpr std::uint32_t coins = CRororoduzAutomaton::kDeviceCoins;
    switch (notification->code) {
        case AutoN_StartResult:
            Log(kNotification, "Transaction start result", __FILE__, __LINE__);
            if (automaton) automaton->SendCommandResult(coins, CRororoduzAutomaton::kResultStart, failure);
            break;
        case AutoN_EndResult:
            Log(kNotification, "Transaction end result", __FILE__, __LINE__);
            if (automaton) automaton->SendCommandResult(coins, CRororoduzAutomaton::kResultEnd, failure);
            break;
        case AutoN_EncashResult:
            Log(kNotification, "Transaction encash result", __FILE__, __LINE__);
            if (automaton) automaton->SendEncashResult(coins, failure, notification->value);
            break;
        case AutoN_RefundResult:
            Log(kNotification, "Transaction refund result", __FILE__, __LINE__);
            if (automaton)
                automaton->SendRefundResult(coins, failure, notification->value, pieces ? &*pieces : nullptr);
            // Outside the test above: the refunded amount is booked even without a payment
            // automaton, and whatever the result says.
            AddRefundedAmount(notification->value);
            break;
        case AutoN_PrepareRefundResult:
            Log(kNotification, "Transaction prepare refund result", __FILE__, __LINE__);
            if (automaton)
                automaton->SendPrepareRefundResult(coins, failure, notification->value, pieces ? &*pieces : nullptr);
            break;
        case AutoN_PaybackResult:
            Log(kNotification, "Transaction payback result", __FILE__, __LINE__);
            if (automaton)
                automaton->SendPaybackResult(coins, failure, notification->value, pieces ? &*pieces : nullptr);
            // As with the refund, the global amount goes down by the value paid back whether or
            // not an automaton takes the result.
            DecreaseGlobalAmount(notification->value);
            break;
        case AutoN_PaymentMeansChange:
            Log(kNotification, "Transaction payment means change", __FILE__, __LINE__);
            // The result is passed on as it is, not turned into a failure flag.
            if (automaton) automaton->SendPaymentMeansChange(coins, notification->result);
            break;
        case AutoN_MoneyInserted:
            Log(kNotification, "Transaction Coin Insertion", __FILE__, __LINE__);
            // Here the result field carries the coin's value. During a replenishment the coin is
            // the agent's money, so it is booked at once and kept from the payment automaton,
            // which would count it towards a sale.
            if (rororoduzautomatons::IsRecyclerReplenishment(m_pCHSAutomaton.get())) {
                BookReplenishmentCoin(notification->result);
            } else if (automaton) {
                automaton->SendMoneyInserted(coins, notification->result, true);
            }
            break;
        case AutoN_ReplenishmentCoin: {
            Log(kNotification, "Coin Insertion in drums filling result", __FILE__, __LINE__);
            cash::RororoduzDrumEntry entry;
            // The first entry of the raw counts is copied out byte by byte, so they need not be
            // aligned for the entry type. They must be at least one entry long.
            std::memcpy(&entry, notification->drumCounts, sizeof entry);
            const std::vector<cash::RororoduzDrumEntry> entries{entry};
            // The list and its builder must outlive the event call below, which reads the
            // builder's data.
            cash::SListSlot list;
            cash::CPayloadBuilder builder(list);
            builder.SetList(0, entries);
            RaiseAutoEvent(cash::EVT_DRUM_COUNTS, cash::CMD_DRUMS_FILLING, builder.Data(),
                           static_cast<std::int32_t>(builder.Size()));
            break;
        }
        case AutoN_DrumsCounted:
            Log(kNotification, "count coin drums result", __FILE__, __LINE__);
            RaiseReturnEvent(Completion(success), cash::CMD_COUNT_COIN_DRUMS, notification->drumCounts,
                             static_cast<std::int32_t>(sizeof notification->drumCounts));
            // Set after the return event, so TreatCountCoinDrums does not come back before the
            // counts have been raised.
            m_hEventCoinDrumsCounted.Set();
            break;
        case AutoN_ReplenishmentEnd: {
            Log(kNotification, "Drums filling stop result", __FILE__, __LINE__);
            // Success is told differently here: the low 16 bits are a status and 0 means success,
            // so the flag worked out above is not used.
            const std::uint16_t status = static_cast<std::uint16_t>(notification->result);
            // The host gets four bytes: the status in the first two, the rest 0.
            std::uint8_t data[4] = {};
            std::memcpy(data, &status, sizeof status);
            RaiseReturnEvent(Completion(status == 0), cash::CMD_DRUMS_FILLING, data,
                             static_cast<std::int32_t>(sizeof data));
            m_hEventDrumsFillingStopped.Set();
            break;
        }
        case AutoN_AcceptorOpened:
            Log(kNotification, "open acceptort result", __FILE__, __LINE__);
            // An automatic event, because the replenishment goes on; the return event for
            // CMD_DRUMS_FILLING follows when it ends or fails.
            RaiseAutoEvent(cash::EVT_PAYMENT_STARTED, cash::CMD_DRUMS_FILLING, nullptr, 0);
            m_hEventCoinAcceptorOpened.Set();
            break;
        case AutoN_ModuleStatus:
            Log(kNotification, "Status Request result", __FILE__, __LINE__);
            RaiseModuleStatus(1, success);
            break;
        default:
            break;
    }
    Log(kNotification, "End", __FILE__, __LINE__);
}

// Completion of 1311: the module and its status text (the automatons report none).
void CRororoduzPeriph::RaiseModuleStatus(std::uint32_t module, bool success) {
    cash::RororoduzModuleStatus status;
    status.module = module;
    // The builder works on the status structure, so the module must be filled in before its data
    // is raised.
    cash::CPayloadBuilder builder(status);
    builder.SetText(offsetof(cash::RororoduzModuleStatus, status), {});
    RaiseReturnEvent(Completion(success), cash::CMD_GET_MODULE_STATUS, builder.Data(),
                     static_cast<std::int32_t>(builder.Size()));
}

// A coin an agent put in during a recycler replenishment: money added, not sold.
void CRororoduzPeriph::BookReplenishmentCoin(std::uint32_t value) {
    platform::RecursiveGuard lock(m_csCounters);
    // A coin of value 10 adds 10 to each of the three amounts and 1 to each of the three coin
    // counts.
    const auto amount = static_cast<std::int32_t>(value);
    // Saved together: a power cut leaves all of them or none.
    IncrementVariables({{"GLOBAL_AMOUNT", amount},
                        {"COIN_INSERTION", 1},
                        {"AVL_COIN_INSERTION", 1},
                        {"MNT_COIN_INSERTION", 1},
                        {"AMOUNT_COIN_INSERTION", amount},
                        {"AGENT_ADDED_AMOUNT", amount}});
}

void CRororoduzPeriph::UpdateChsOOSAlarm() {
    Log("UpdateChsOOSAlarm", "Begin", __FILE__, __LINE__);
    Log("UpdateChsOOSAlarm", "End", __FILE__, __LINE__);
}
