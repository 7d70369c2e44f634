/*
 * Plays the cash service's side of a payment. Commands pass through Record, which appends the name
 * and up to two arguments to calls and then looks up the answer in results, so a test scripts
 * failures by name before it drives the automaton. The functions in cashevents build the events
 * for the other direction, but nothing here delivers them. calls, results and qrCodePaymentDone
 * are public and have no lock, so the test has to order its own access.
 */
#pragma once
// A scripted cash service for the cash payment automaton: it records every
// command, answers each with a result set per command (0 by default), and
// builds the cash service's events the automaton reads.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Appli/src/payment/CashPaymentLinks.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "KivCore/EventTypes.h"
#include "KivCore/RororoduzEvents.h"

namespace testsupport {

class ScriptedCash : public ICashPaymentCash {
public:
    struct Call {
        std::string name;
        std::int64_t first = 0;
        std::int64_t second = 0;
    };
    int DenyPayment(std::uint32_t amount, std::uint32_t timeoutSeconds) override {
        return Record("DenyPayment", amount, timeoutSeconds);
    }
    int Encash() override { return Record("Encash"); }
    int Payback() override { return Record("Payback"); }
    int Refund(std::uint32_t amount) override { return Record("Refund", amount); }
    int IsRefundPossible(std::uint32_t amount, bool& possible) override {
        // The answer is yes for every amount; only the return code can be scripted, through
        // results["IsRefundPossible"].
        possible = true;
        return Record("IsRefundPossible", amount);
    }
    int CHSTxnFinish() override { return Record("CHSTxnFinish"); }
    int StartDIOSignal(std::uint32_t output, bool on) override { return Record("StartDIOSignal", output, on ? 1 : 0); }
    // Only the code is kept; the other two arguments leave no trace in the call.
    int TestFunction(std::uint32_t code, std::uint32_t, std::uint32_t) override { return Record("TestFunction", code); }
    bool IsQrCodePaymentDone() const override { return qrCodePaymentDone; }

    int Count(const std::string& name) const {
        int count = 0;
        for (const Call& call : calls) count += call.name == name ? 1 : 0;
        return count;
    }
    // The arguments of the last call of that name; a default call when none.
    Call Last(const std::string& name) const {
        // Searches from the newest call back. With no match the returned name is empty, which sets
        // it apart from a real call with arguments 0 and 0.
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->name == name) return *it;
        return {};
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Call& call : calls) names.push_back(call.name);
        return names;
    }

    std::vector<Call> calls;
    std::map<std::string, int> results;
    bool qrCodePaymentDone = false;

private:
    int Record(const char* name, std::int64_t first = 0, std::int64_t second = 0) {
        calls.push_back({name, first, second});
        // find is used rather than operator[], which would add an entry for each unscripted name.
        // With results["Encash"] = 5, each Encash returns 5 until the test changes it.
        const auto found = results.find(name);
        return found == results.end() ? 0 : found->second;
    }
};

// The cash service's events, as the service builds them.
namespace cashevents {

inline CKIVEvent Make(std::int16_t userType, std::int16_t status = 0) {
    CKIVEvent event(RORORODUZ_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    event.SetStatus(status);
    return event;
}
inline CKIVEvent Coin(std::int32_t remaining, std::uint32_t value, std::int32_t type = 1, std::uint8_t accepted = 1) {
    CKIVEvent event = Make(RORORODUZ_EVT_USERTYPE_COIN_INSERTION);
    event.AddLong(RORORODUZ_EVT_TAG_REMAINING_AMOUNT, remaining);
    event.AddLong(RORORODUZ_EVT_TAG_PAYMENT_MEAN_TYPE, type);
    event.AddULong(RORORODUZ_EVT_TAG_MONEY_VALUE, value);
    event.AddByte(RORORODUZ_EVT_TAG_MONEY_IS_ACCEPTED, accepted);
    return event;
}
inline CKIVEvent Report(std::uint32_t asked, std::uint32_t inserted, bool changePossible = true) {
    CKIVEvent event = Make(RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT);
    event.AddULong(RORORODUZ_EVT_TAG_ASKED_PRICE, asked);
    event.AddULong(RORORODUZ_EVT_TAG_INSERTED_AMOUNT, inserted);
    event.AddByte(RORORODUZ_EVT_TAG_IS_CHANGE_GIVING_POSSIBLE, changePossible ? 1 : 0);
    return event;
}
inline CKIVEvent AcceptAnswer(bool ok, int acceptError = -1) {
    // The status is 1 for ok and 0 otherwise. The result tag is added only from 0 up:
    // AcceptAnswer(false, 3) has status 0 and a result byte of 3, while the default -1 leaves the
    // tag out, which differs from a result of 0.
    CKIVEvent event = Make(RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT, ok ? 1 : 0);
    if (acceptError >= 0) event.AddByte(RORORODUZ_EVT_TAG_RESULT, static_cast<std::uint8_t>(acceptError));
    return event;
}
inline CKIVEvent RefundingDone(std::uint32_t returned) {
    CKIVEvent event = Make(RORORODUZ_EVT_USERTYPE_REFUNDING_DONE);
    event.AddULong(RORORODUZ_EVT_TAG_REFUND_AMOUNT, returned);
    return event;
}
inline CKIVEvent CanceledPayment(std::uint32_t asked, std::uint32_t returned) {
    CKIVEvent event = Make(RORORODUZ_EVT_USERTYPE_CANCELED_PAYMENT);
    event.AddULong(RORORODUZ_EVT_TAG_PAYBACK_ASKED, asked);
    event.AddULong(RORORODUZ_EVT_TAG_PAYBACK_DONE, returned);
    return event;
}
inline CKIVEvent Answer(std::int16_t userType, bool ok) { return Make(userType, ok ? 1 : 0); }
inline CKIVEvent Alarm(std::int16_t component, std::int16_t alarm, std::int32_t value) {
    // Built without Make, since the component and event type differ; the fields go under the plain
    // indexes 0, 1 and 2, and no user type is set.
    CKIVEvent event(ALARM_COMP, ALARM_EVENT);
    event.AddShort(0, component);
    event.AddShort(1, alarm);
    event.AddLong(2, value);
    return event;
}

}  // namespace cashevents
}  // namespace testsupport
