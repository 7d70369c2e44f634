// The note unit through its own interface: a recording host in place of the
// cash peripheral, the scriptable recycler and bill dispenser drivers and a
// payment record.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rororoduz/src/fiduciaryperiph/RororoduzPaymentState.h"
#include "rororoduz/src/noteunit/CNoteUnit.h"
#include "sim/cashdevices/CFakeBNA6.h"
#include "sim/cashdevices/CFakeBNA_F56.h"

namespace {

// What the unit asked of its host, in order: "light on", "light off", "oos", "set ALARM_X".
class RecordingNoteHost final : public INoteUnitHost {
public:
    std::uint32_t RaiseAutoEvent(std::int32_t event, std::int32_t, const void*, std::int32_t) override {
        calls.push_back("auto " + std::to_string(event));
        return 0;
    }
    std::uint32_t RaiseReturnEvent(std::int32_t event, std::int32_t, const void*, std::int32_t) override {
        calls.push_back("return " + std::to_string(event));
        return 0;
    }
    // Reports each alarm as off, even after SetAlarm, so what the unit does here cannot depend on
    // an alarm it set earlier.
    bool GetAlarmState(const std::string&) override { return false; }
    void SetAlarm(const std::string& alarmName) override { calls.push_back("set " + alarmName); }
    void ClearAlarm(const std::string& alarmName) override { calls.push_back("clear " + alarmName); }
    // Traces are dropped: the tests compare calls exactly, and a log line in it would break them.
    void Log(const std::string&, const std::string&, const char*, std::int32_t) override {}
    void SetBanknoteLight(bool on) override { calls.push_back(on ? "light on" : "light off"); }
    void UpdateBnaOOSAlarm() override { calls.push_back("oos"); }

    std::vector<std::string> calls;
};

// Each cash-in operation with the recycler answering yes and no: its result, what the host was
// asked, the amount it gave and whether the acceptance's note count started again.
TEST(NoteUnit, RecyclerCashInTable) {
    using Operation = std::function<bool(CNoteUnit&)>;
    // recyclerCall names the driver call whose answer is scripted. The operation must return that
    // same answer.
    struct Case {
        const char* name;
        Operation operation;
        const char* recyclerCall;
        bool answer;
        std::vector<std::string> calls;
        bool countCleared;
        std::uint32_t amount;  // 99: not asked for
    };
    // Shared by the encash and payBack lambdas through their reference capture, and set again for
    // each row.
    std::uint32_t amount = 0;
    const Operation open = [](CNoteUnit& u) { return u.Open(); };
    const Operation close = [](CNoteUnit& u) { return u.Close(); };
    const Operation encash = [&](CNoteUnit& u) { return u.Encash(&amount); };
    const Operation payBack = [&](CNoteUnit& u) { return u.PayBack(&amount); };
    const Operation giveBack = [](CNoteUnit& u) { return u.SequestreGiveBack(); };
    // Refusals differ by operation. Close puts the light off even when refused, and encash reports
    // "oos" either way but keeps the note count on a refusal. A refused payback still clears the
    // count and writes amount 0, whereas a refused give-back leaves the count at 3.
    const Case cases[] = {
        {"open", open, "BNA_StartPayment", true, {"light on"}, false, 99},
        {"open refused", open, "BNA_StartPayment", false, {}, false, 99},
        {"close refused", close, "BNA_Cancel", false, {"light off"}, false, 99},
        {"encash", encash, "BNA_StopPayment", true, {"oos"}, true, 0},
        {"encash refused", encash, "BNA_StopPayment", false, {"oos"}, false, 0},
        {"payback", payBack, "BNA_Return", true, {}, true, 30},
        {"payback refused", payBack, "BNA_Return", false, {}, true, 0},
        {"give-back", giveBack, "BNA_Return", true, {}, true, 99},
        {"give-back refused", giveBack, "BNA_Return", false, {}, false, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingNoteHost host;
        CRororoduzPaymentRecord payment;
        // Starts at 3 so that a count set back to 0 can be told from one left alone.
        payment.Set(&RororoduzPaymentState::txNoteCount, 3u);
        CNoteUnit unit(host, payment);
        auto recycler = std::make_shared<CFakeBNA6>();
        recycler->Script().SetResult(c.recyclerCall, c.answer);
        // The 30 must reach the caller in the accepted payback row only; a refused payback gives
        // 0.
        recycler->SetPaybackAmount(30);
        unit.SetRecycler(recycler);
        // Reset before the operation, so a row that asks for no amount still finds 99 afterwards.
        amount = 99;
        EXPECT_EQ(c.operation(unit), c.answer);
        // Exactly one driver call: a retry after a refusal would fail here.
        EXPECT_EQ(recycler->Script().Count(c.recyclerCall), 1);
        EXPECT_EQ(host.calls, c.calls);
        EXPECT_EQ(payment.Get(&RororoduzPaymentState::txNoteCount), c.countCleared ? 0u : 3u);
        EXPECT_EQ(amount, c.amount);
    }
}

// With no driver set, the recycler operations return false and a dispenser command reports
// Disconnected. Once a dispenser is set, the same command reaches it and brings an answer.
TEST(NoteUnit, WithoutDriversNothingGoesOut) {
    RecordingNoteHost host;
    CRororoduzPaymentRecord payment;
    CNoteUnit unit(host, payment);
    EXPECT_FALSE(unit.IsRecyclerConnected());
    EXPECT_FALSE(unit.Open());
    EXPECT_FALSE(unit.Close());
    EXPECT_EQ(unit.DispenserCommand([](IBNA_F56& f56) { return f56.SendEjectBack(); }).status,
              EDriverStatus::Disconnected);

    auto dispenser = std::make_unique<CFakeBNA_F56>();
    // Taken before the move, as the unique_ptr is empty afterwards. The pointer is good for as
    // long as the unit keeps the dispenser.
    CFakeBNA_F56* const fake = dispenser.get();
    unit.SetDispenser(std::move(dispenser));
    EXPECT_TRUE(unit.DispenserCommand([](IBNA_F56& f56) { return f56.SendEjectBack(); }).answer.has_value());
    EXPECT_EQ(fake->Script().Count("SendEjectBack"), 1);
}

}  // namespace
