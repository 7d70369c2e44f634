// The payment automaton's reports turned into the host's events, counters and
// the answers the command handlers wait for; the QR-code and delivery
// automatons' reports forwarded into the payment automaton.
#include <memory>
#include <vector>

#include "platform/Format.h"
#include "rororoduz/src/fiduciaryautomaton/CRororoduzAutomaton.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CPayloadBuilder.h"

namespace {

// Dispatches on the notification code, and the order within a case matters: the data event goes
// out first, then the completion event if the command ends there, and the waiting handler is woken
// last through SignalAutomatonAnswer. Refund figures travel to the handler through m_Payment, so
// they are stored before that wake-up. A timeout report leaves m_bTransactionTimedOut behind for
// the transaction end, which reads and clears it. In the other direction, device results are
// turned into a flag where 0 means success and passed to m_pRororoduzAutomaton, if there is one.
constexpr const char* kFunction = "OnFidAutoNotification";

// Looks at the low byte alone: 0x101 counts as success, while 0x100 counts as failure although it
// is not zero.
bool Succeeded(std::uint32_t result) { return (result & 0xFF) != 0; }

// Inverts the meaning for the payment automaton's Send calls: a result of 1 becomes 0, a result of
// 0 becomes 1.
std::uint32_t Failure(std::uint32_t result) { return Succeeded(result) ? 0 : 1; }

cash::RororoduzMoneyEntry Entry(std::uint32_t count, std::uint8_t kind, std::uint32_t value) {
    cash::RororoduzMoneyEntry entry;
    entry.count = count;
    entry.kind = kind;
    entry.value = value;
    return entry;
}

// Appends without clearing, so that coins and notes can be gathered in one list by two calls with
// different kinds.
void AppendEntries(const RororoduzPieceMap& pieces, std::uint8_t kind, std::vector<cash::RororoduzMoneyEntry>& out) {
    for (const auto& [value, count] : pieces) out.push_back(Entry(count, kind, value));
}

}  // namespace

bool CRororoduzPeriph::IsRororoduzAutomatonIdle() {
    // Without a payment automaton no payment runs.
    return m_pRororoduzAutomaton == nullptr || m_pRororoduzAutomaton->IsIdle();
}

// A handler blocked in WaitAutomatonAnswer holds its own thread, so this method has to run on
// another one, or the wait could end only by its timeout.
void CRororoduzPeriph::OnFidAutoNotification(FidAutoNotification* notification) {
    Log(kFunction, "Begin", __FILE__, __LINE__);
    if (notification == nullptr) return;
    FidAutoNotification& n = *notification;
    switch (n.Code) {
        case FidAutoN_TransactionStartResult: {
            Log(kFunction, "Start transaction result", __FILE__, __LINE__);
            if (Succeeded(n.Result)) {
                // Success raises no completion event yet: CMD_ACCEPT_PAYMENT stays open until the
                // transaction end reports it.
                RaiseAutoEvent(cash::EVT_PAYMENT_STARTED, cash::CMD_ACCEPT_PAYMENT, nullptr, 0);
            } else {
                Log(kFunction, "FidAutoN_TransactionStartResult notification was returned with failure", __FILE__,
                    __LINE__);
                // TreatAcceptPayment stores the kind before it sends the request, so it is already
                // set when this failure arrives. Kind 2 is the value named kAddValuePayment there;
                // a failed start of that kind leaves the alarm alone. The state is read first so
                // that a standing alarm is not set again.
                if (!GetAlarmState("ALARM_OUT_OF_SERVICE") && m_ulPaymentKind != 2) SetAlarm("ALARM_OUT_OF_SERVICE");
                // Nothing opened: the main thread may poll the devices again.
                m_bAcceptorsOpen = false;
                const std::uint8_t payload = 0;
                RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, cash::CMD_ACCEPT_PAYMENT, &payload, 1);
            }
            // Signalled after the events, so that a handler released by this answer goes on only
            // once they have been raised. When no handler waits for this code, as in a QR-code
            // payment, the call changes nothing.
            SignalAutomatonAnswer(FidAutoN_TransactionStartResult);
            break;
        }
        case FidAutoN_ChangeTransactionParamResult:
            Log(kFunction, "Change transaction parameter result", __FILE__, __LINE__);
            // This answer has an event of its own instead of the awaited code: TreatDenyPayment
            // resets it before sending its change and waits on it directly.
            m_hEventDenyPaymentDone.Set();
            break;
        case FidAutoN_MoneyInserted:
        case FidAutoN_MoneyRejected: {
            Log(kFunction, "MoneyInserted or MoneyRejected", __FILE__, __LINE__);
            // For these two codes Result carries the kind of money and not a success flag: 0 is a
            // coin, 1 a banknote, and other values count as QR code.
            const std::uint8_t kind = n.Result == 0   ? cash::MONEY_KIND_COIN
                                      : n.Result == 1 ? cash::MONEY_KIND_BANKNOTE
                                                      : cash::MONEY_KIND_QRCODE;
            const bool inserted = n.Code == FidAutoN_MoneyInserted;
            if (inserted) {
                Log(kFunction, "MoneyInserted", __FILE__, __LINE__);
                // The counters follow accepted coins alone, and they are raised even when the
                // amount is 0 and no event follows below.
                if (kind == cash::MONEY_KIND_COIN) {
                    IncrementVariable("COIN_INSERTION", 1);
                    IncrementVariable("AVL_COIN_INSERTION", 1);
                    IncrementVariable("MNT_COIN_INSERTION", 1);
                }
            }
            // A report without an amount raises no event.
            if (n.Amount != 0) {
                cash::RororoduzMoneyInsertion report;
                // Extra is unsigned but read as a signed number, so a remaining amount below zero
                // survives: 0xFFFFFFCE arrives as -50.
                report.remaining = static_cast<std::int32_t>(n.Extra);
                report.kind = kind;
                report.value = n.Amount;
                report.accepted = inserted ? 1 : 0;
                RaiseAutoEvent(cash::EVT_MONEY_INSERTED, cash::CMD_ACCEPT_PAYMENT, &report, sizeof report);
            }
            break;
        }
        case FidAutoN_TransactionEnd: {
            Log(kFunction, "Transaction End", __FILE__, __LINE__);
            cash::RororoduzPaymentReport report;
            // In this notification Result holds the price and Amount the sum inserted, so
            // Succeeded must not be applied to it.
            report.price = n.Result;
            report.inserted = n.Amount;
            std::vector<cash::RororoduzMoneyEntry> entries;
            // The map's key is a pair of kind and value, with the number of pieces as the mapped
            // value. Kind 0 is a coin; every other kind is listed as a banknote.
            for (const auto& [key, count] : n.InsertedMoney) {
                const auto kind = key.first == 0 ? cash::MONEY_KIND_COIN : cash::MONEY_KIND_BANKNOTE;
                entries.push_back(Entry(count, kind, key.second));
            }
            // Less than due leaves no change to give, whatever the boxes hold.
            bool changePossible = report.inserted == report.price;
            // CalcRefund is asked only when money is owed back. With a price of 500, an insertion
            // of 700 asks it about 200, 500 gives true without asking, and 300 stays false.
            if (report.inserted > report.price) changePossible = CalcRefund(report.inserted - report.price);
            report.changePossible = changePossible ? 1 : 0;
            cash::CPayloadBuilder payload(report);
            payload.SetList(offsetof(cash::RororoduzPaymentReport, money), entries);
            RaiseAutoEvent(cash::EVT_TRANSACTION_END, cash::CMD_ACCEPT_PAYMENT, payload.Data(),
                           static_cast<std::int32_t>(payload.Size()));
            // A shortage counts as failure only without a timeout: 300 inserted of 500 ends in
            // EVT_COMPLETION_FAILED, but after a timeout report the same sums end in
            // EVT_COMPLETION_OK.
            const bool shortOfMoney = !m_bTransactionTimedOut && report.inserted < report.price;
            const std::uint8_t result = 0;
            RaiseReturnEvent(shortOfMoney ? cash::EVT_COMPLETION_FAILED : cash::EVT_COMPLETION_OK,
                             cash::CMD_ACCEPT_PAYMENT, &result, 1);
            // Cleared only after the completion event has been chosen, and before the next
            // transaction, which would otherwise have its shortage excused by this one's timeout.
            m_bTransactionTimedOut = false;
            // Acceptance has ended: the main thread may poll the devices again.
            m_bAcceptorsOpen = false;
            break;
        }
        case FidAutoN_EncashResult:
            Log(kFunction, "Encash", __FILE__, __LINE__);
            // The amount is reported whatever the result; success or failure is told by the
            // completion event that follows.
            RaiseAutoEvent(cash::EVT_ENCASHED, cash::CMD_ENCASH, &n.Amount, sizeof n.Amount);
            // Stricter than Succeeded: the low byte must be exactly 1, so a low byte of 2 is a
            // failure here.
            RaiseReturnEvent((n.Result & 0xFF) == 1 ? cash::EVT_COMPLETION_OK : cash::EVT_COMPLETION_FAILED,
                             cash::CMD_ENCASH, nullptr, 0);
            // Done before the signal, so that TreatEncash, once released, refreshes the change
            // alarms with the recycler's value already updated.
            UpdateRecyclerValue();
            SignalAutomatonAnswer(FidAutoN_EncashResult);
            break;
        case FidAutoN_PaybackResult: {
            Log(kFunction, "Payback result", __FILE__, __LINE__);
            cash::RororoduzPaybackReport report;
            // Extra is the sum that was to be paid back and Amount the sum that was; the host can
            // compare the two to see a partial payback.
            report.toPayBack = n.Extra;
            report.paidBack = n.Amount;
            std::vector<cash::RororoduzMoneyEntry> entries;
            AppendEntries(n.CoinsPaidBack, cash::MONEY_KIND_COIN, entries);
            AppendEntries(n.NotesPaidBack, cash::MONEY_KIND_BANKNOTE, entries);
            cash::CPayloadBuilder payload(report);
            payload.SetList(offsetof(cash::RororoduzPaybackReport, money), entries);
            RaiseAutoEvent(cash::EVT_PAYBACK_REPORT, cash::CMD_PAYBACK, payload.Data(),
                           static_cast<std::int32_t>(payload.Size()));
            RaiseReturnEvent((n.Result & 0xFF) == 1 ? cash::EVT_COMPLETION_OK : cash::EVT_COMPLETION_FAILED,
                             cash::CMD_PAYBACK, nullptr, 0);
            UpdateRecyclerValue();
            SignalAutomatonAnswer(FidAutoN_PaybackResult);
            break;
        }
        case FidAutoN_RefundResult:
        case FidAutoN_PrepareRefundResult: {
            const bool refund = n.Code == FidAutoN_RefundResult;
            const char* const entryFunction = refund ? "Refund result" : "Prepare Refund result";
            Log(kFunction, entryFunction, __FILE__, __LINE__);
            const bool succeeded = Succeeded(n.Result);
            // TreatRefund reads these fields as soon as its wait ends, so they must be stored
            // before the signal below. The pieces are added to those of earlier passes;
            // TreatRefund empties the list once at its start, so the list covers the whole
            // command. Preparing writes its own remaining amount and leaves refundRemaining as it
            // is.
            m_Payment.Update([&](Pay& p) {
                if (refund) {
                    p.refundRemaining = n.Amount;
                    // Every refunded piece counts as a coin, notes too.
                    for (const auto& [value, count] : n.RefundedMoney)
                        p.refundResult.pieces.push_back(Entry(count, cash::MONEY_KIND_COIN, value));
                    p.refundListValid = true;
                } else {
                    p.prepareRemaining = n.Amount;
                    p.prepareSucceeded = succeeded;
                }
                p.refundSucceeded = succeeded;
            });
            for (const auto& [value, count] : n.RefundedMoney) {
                Log(entryFunction,
                    platform::Format("Nb = %d, Value = %d", static_cast<int>(count), static_cast<int>(value)), __FILE__,
                    __LINE__);
            }
            Log(kFunction, platform::Format("RemainingAmount %d", static_cast<int>(n.Amount)), __FILE__, __LINE__);
            // Passes the received code on, as two codes share this case: a handler waiting for the
            // refund is not released by the result of a preparation.
            SignalAutomatonAnswer(n.Code);
            break;
        }
        case FidAutoN_PaymentMeansChange:
            Log(kFunction, "Payment means change", __FILE__, __LINE__);
            // A change is announced by the event alone; the completion event belongs to the
            // requested report in the next case.
            SendPaymentMeansAutoEvent(0, 0, 0);
            break;
        case FidAutoN_GetPaymentMeansResult:
            Log("OnFidNotification", "GetPaymentMeans Send Event", __FILE__, __LINE__);
            SendPaymentMeansAutoEvent(0, 0, 0);
            RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_GET_PAYMENT_MEANS, nullptr, 0);
            break;
        case FidAutoN_TransactionTimeout:
            Log(kFunction, "Transaction timeout", __FILE__, __LINE__);
            // Only recorded here. The transaction goes on until its end report, where the flag
            // decides how a shortage is judged.
            m_bTransactionTimedOut = true;
            RaiseAutoEvent(cash::EVT_PAYMENT_TIMEOUT, cash::CMD_ACCEPT_PAYMENT, nullptr, 0);
            break;
        default:
            break;
    }
}

void CRororoduzPeriph::SendPaymentMeansAutoEvent(std::uint32_t, std::uint32_t, std::uint32_t) {
    Log("SendPaymentMeansAutoEvent", "Begin", __FILE__, __LINE__);
    const std::vector<std::uint32_t> none;
    cash::CPayloadBuilder payload(cash::RororoduzPaymentMeansReport{});
    for (std::size_t i = 0; i < 3; ++i) {
        // The slots lie side by side, so slot i starts i times the slot size after the first, the
        // third one at two slot sizes. The loop's bound must not exceed the number of slots in
        // lists, or the write would land outside them.
        payload.SetList(offsetof(cash::RororoduzPaymentMeansReport, lists) + i * sizeof(cash::SListSlot), none);
    }
    RaiseAutoEvent(cash::EVT_PAYMENT_MEANS, cash::CMD_GET_PAYMENT_MEANS, payload.Data(),
                   static_cast<std::int32_t>(payload.Size()));
}

void CRororoduzPeriph::OnQRCODEAutomatonNotification(AutomatonNotification* notification) {
    constexpr const char* function = "OnQRCODEAutomatonNotification";
    Log(function, "Begin", __FILE__, __LINE__);
    if (notification == nullptr) return;
    const std::optional<RororoduzPieceMap> pieces = std::move(notification->pieces);
    Log(function, platform::Format(" - notification = %d\n", static_cast<int>(notification->code)), __FILE__, __LINE__);
    CRororoduzAutomaton* const automaton = m_pRororoduzAutomaton.get();
    // Worked out once for the start, end and encash results; the inserted-money case passes the
    // raw result instead.
    const std::uint32_t failure = Failure(notification->result);
    constexpr std::uint32_t qrCode = CRororoduzAutomaton::kDeviceQrCode;
    switch (notification->code) {
        case AutoN_StartResult:
            Log(function, "Transaction start result", __FILE__, __LINE__);
            // Without a payment automaton the report is logged and dropped, here and in the cases
            // below.
            if (automaton) automaton->SendCommandResult(qrCode, CRororoduzAutomaton::kResultStart, failure);
            break;
        case AutoN_EndResult:
            Log(function, "Transaction end result", __FILE__, __LINE__);
            if (automaton) automaton->SendCommandResult(qrCode, CRororoduzAutomaton::kResultEnd, failure);
            break;
        case AutoN_EncashResult:
            Log(function, "Transaction encash result", __FILE__, __LINE__);
            if (automaton) automaton->SendEncashResult(qrCode, failure, notification->value);
            break;
        case AutoN_MoneyInserted:
            Log(function, "Transaction payment done", __FILE__, __LINE__);
            if (automaton) automaton->SendMoneyInserted(qrCode, notification->result, true);
            break;
        default:
            break;
    }
    Log(function, "End", __FILE__, __LINE__);
}

void CRororoduzPeriph::OnRororoduzCardAutomatonNotification(AutomatonNotification* notification) {
    if (notification == nullptr) return;
    // Moves the pieces out of the notification, so the caller must not count on them after this
    // call. They live until this method returns.
    const std::optional<RororoduzPieceMap> pieces = std::move(notification->pieces);
    if (notification->code != AutoN_StartResult) return;
    const std::uint32_t amount = notification->value;
    if (m_pRororoduzAutomaton) {
        // The pointer refers to the local above and is valid only until this method returns. It is
        // null when the report brought no pieces, which differs from an empty map.
        m_pRororoduzAutomaton->SendRefundResult(CRororoduzAutomaton::kDeviceHoppers, Failure(notification->result),
                                                amount, pieces ? &*pieces : nullptr);
    }
    // Runs with or without a payment automaton, so the refunded amount is added even when there is
    // nobody to forward it to.
    AddRefundedAmount(amount);
}
