// The element state, ALARM_OUT_OF_SERVICE with its counters, the coin alarms
// loaded from the host and the synthetic alarms, on the fake drivers.
#include <cstring>
#include <list>
#include <utility>

#include "rororoduz/src/coinhopper/CCoinHopper.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/CashCodes.h"
#include "tests/rororoduz/BoxFixture.h"

namespace {

// Drives the peripheral with fake modules and a recording host, then compares three results: the
// numbered words of the element state, the alarm changes sent to the host and the host's counters.
// Most tests start from Healthy(), break one condition, run an Update method and read the outcome.
// In the words, 8 stands for in service, 16 for out of service, and 0x1000 is added for a
// disconnected module. Host alarms are loaded with UpdateCoinAlarms before UpdateGlobalState
// computes the words from them.
constexpr std::uint32_t kNotImplemented = 0x8000200b;

class DeviceState : public BoxFixture {
protected:
    // A coin module and recycler that answer, a till with an identifier, no box holding anything.
    CRororoduzPeriph& Healthy() {
        CRororoduzPeriph& periph = Periph();
        // The value just has to differ from 0, because an identifier of 0 takes the coin side out
        // of service.
        periph.Boxes().Till()->SetHopperID(7);
        // The counting tests read these two counters back from the host, so they are declared
        // before a rule can raise the alarm.
        m_host.DeclareVariable(kPeriph, "CNT_OUT_OF_SERVICE");
        m_host.DeclareVariable(kPeriph, "AVL_OUT_OF_SERVICE");
        return periph;
    }
    std::uint32_t Word(std::size_t index) { return Periph().ElementStateWord(index); }
    std::vector<std::string> OutOfService() const { return AlarmChanges("ALARM_OUT_OF_SERVICE"); }
    // Keeps the operations on one alarm in the order they reached the host. Comparing the whole
    // list therefore also catches a repeated SetAlarm or ClearAlarm, which a check of the final
    // state would miss.
    std::vector<std::string> AlarmChanges(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& call : m_host.AlarmChanges()) {
            if (call.name == name) out.push_back(call.operation);
        }
        return out;
    }
};

TEST_F(DeviceState, CoinCardAcceptAndRefundWords) {
    CRororoduzPeriph& periph = Healthy();
    periph.UpdateGlobalState();
    EXPECT_EQ(Word(2), 8u);
    EXPECT_EQ(Word(17), 8u);
    // Refund is out of service although both modules answer, since Healthy() leaves every change
    // box empty.
    EXPECT_EQ(Word(19), 16u);
    EXPECT_TRUE(Traced("UpdateGlobalState", "CoinCard=InService , CoinAccept=InService , Refund=OutOfService "));

    // Any one of the six change boxes holding an item makes change possible.
    CHopperBase* changeBoxes[] = {periph.Boxes().Vault(0),       periph.Boxes().Vault(1),
                                  periph.Boxes().Hopper(0),      periph.Boxes().Hopper(1),
                                  periph.Boxes().BNDispenser(0), periph.Boxes().BNDispenser(1)};
    for (CHopperBase* box : changeBoxes) {
        box->SetNbItem(1, false);
        periph.UpdateGlobalState();
        EXPECT_EQ(Word(19), 8u);
        // Emptying the box again means the next pass depends on its own box alone; otherwise the
        // first box would keep refund in service for all six.
        box->SetNbItem(0, false);
    }

    // A till without identifier, then a disconnected module, take the coin side out.
    periph.Boxes().Till()->SetHopperID(0);
    periph.UpdateGlobalState();
    EXPECT_EQ(Word(2), 16u);
    EXPECT_EQ(Word(17), 16u);
    // With the identifier restored, the disconnection is the one remaining cause for the next two
    // words.
    periph.Boxes().Till()->SetHopperID(7);
    m_factory.ESM2500()->SetDisconnected(true);
    periph.UpdateGlobalState();
    // 0x1010 is out of service (0x10) plus disconnected (0x1000). Word 17 gets no such flag and
    // stays at plain 16.
    EXPECT_EQ(Word(2), 0x1010u);
    EXPECT_EQ(Word(17), 16u);
    EXPECT_TRUE(Traced("UpdateGlobalState",
                       "CoinCard=OutOfService Disconnected , CoinAccept=OutOfService , Refund=OutOfService "));
}

TEST_F(DeviceState, CoinAlarmsComeFromTheHost) {
    CRororoduzPeriph& periph = Healthy();
    m_host.SetHostAlarm(kPeriph, "ALARM_COIN_SELECTOR", true);
    m_host.SetHostAlarm(kPeriph, "ALARM_COIN_DISCONNECTED", true);
    periph.UpdateCoinAlarms();
    periph.UpdateGlobalState();
    EXPECT_EQ(Word(3), 0x1u);
    // The host's ALARM_COIN_DISCONNECTED reaches the alarm cache but does not touch this word. The
    // disconnected flag follows the module itself, which still answers here.
    EXPECT_EQ(Word(2), 8u);
    EXPECT_EQ(Word(17), 16u);  // the selector alone stops acceptance
    EXPECT_TRUE(periph.GetAlarmState("ALARM_COIN_DISCONNECTED"));

    m_host.SetHostAlarm(kPeriph, "ALARM_COIN_SELECTOR", false);
    m_host.SetHostAlarm(kPeriph, "ALARM_COIN_SEQUESTRE", true);
    m_host.SetHostAlarm(kPeriph, "ALARM_COIN_DISCONNECTED", false);
    periph.UpdateCoinAlarms();
    periph.UpdateGlobalState();
    // The selector's bit 0x1 is gone and 0x100 has taken its place, so the word follows the
    // current alarms and does not accumulate old ones.
    EXPECT_EQ(Word(3), 0x100u);
    // Unlike the selector alarm, this one takes the whole coin card out of service, not just
    // acceptance.
    EXPECT_EQ(Word(2), 16u);
    EXPECT_FALSE(periph.GetAlarmState("ALARM_COIN_DISCONNECTED"));
}

TEST_F(DeviceState, GetElementStateSendsTheWholeRecord) {
    CRororoduzPeriph& periph = Healthy();
    // These two cached alarms produce word 1 below: 0x10 for out of service and 0x1000 for
    // disconnected, together 0x1010.
    periph.SetAlarm("ALARM_OUT_OF_SERVICE");
    periph.SetAlarm("ALARM_DISCONNECTED");
    EXPECT_EQ(periph.GetElementState(), 0u);
    const auto events = AutoEvents(cash::EVT_ELEMENT_STATE);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].xfsCommand, 1309u);
    // The record is 21 words of 4 bytes, 84 in all. The assertion stops the test before the copy
    // could read past a shorter record.
    ASSERT_EQ(events[0].data.size(), 84u);
    std::uint32_t w[21];
    std::memcpy(w, events[0].data.data(), sizeof w);
    EXPECT_EQ(w[0], 0u);
    EXPECT_EQ(w[1], 0x1010u);
    EXPECT_EQ(w[4], kNotImplemented);  // the till
    EXPECT_EQ(w[5], 8u);
    EXPECT_EQ(w[7], kNotImplemented);  // the two recyclers
    EXPECT_EQ(w[8], kNotImplemented);
    EXPECT_EQ(w[18], 8u);
    for (std::size_t i : {13u, 14u, 15u, 16u, 20u}) EXPECT_EQ(w[i], 0u) << i;
}

TEST_F(DeviceState, OutOfServiceRules) {
    // Each row disconnects the modules as flagged and may cache one alarm. Without note-only mode,
    // losing the coin side is enough to go out of service. In note-only mode that loss is
    // tolerated until the recycler is down too or ALARM_NO_COIN_CHANGE is set. With coin payment
    // disabled, losing the recycler is enough.
    const struct {
        const char* name;
        bool noteOnly;
        bool coinDown;
        bool recyclerDown;
        const char* alarm;  // set in the cache besides
        bool outOfService;
    } cases[] = {
        {"coin side down", false, true, false, nullptr, true},
        {"note only, coin side down alone", true, true, false, nullptr, false},
        {"note only, both down", true, true, true, nullptr, true},
        {"note only, coin down and no coin change", true, true, false, "ALARM_NO_COIN_CHANGE", true},
        {"coin payment disabled, recycler down", false, false, true, "ALARM_SYNTH_COIN_PAYMENT_DISABLE", true},
        {"all working", false, false, false, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropping the peripheral gives each row a new one, so an alarm cached by an earlier row
        // cannot decide this one.
        m_periph.reset();
        CRororoduzPeriph& periph = Healthy();
        m_host.SetConfig(kPeriph, "ModeNoteOnly", c.noteOnly ? "1" : "0");
        // The mode has to be set in the host's configuration before this call, which loads it into
        // the new peripheral.
        periph.LoadConfig();
        // Both flags are written in every pass, false included, so no row inherits a disconnection
        // from the one before.
        m_factory.ESM2500()->SetDisconnected(c.coinDown);
        m_factory.BNA6()->SetDisconnected(c.recyclerDown);
        if (c.alarm) periph.SetAlarm(c.alarm);
        periph.UpdateOutOfServiceAlarm();
        EXPECT_EQ(periph.GetAlarmState("ALARM_OUT_OF_SERVICE"), c.outOfService);
    }
}

TEST_F(DeviceState, OutOfServiceIsRaisedAndCountedOncePerPeriod) {
    CRororoduzPeriph& periph = Healthy();
    m_factory.ESM2500()->SetDisconnected(true);
    periph.UpdateOutOfServiceAlarm();
    periph.UpdateOutOfServiceAlarm();
    // Two evaluations of the same fault give one SetAlarm and one count, while the reason is
    // traced both times. The host is told about the change of state, not about each evaluation.
    EXPECT_EQ(OutOfService(), std::vector<std::string>{"SetAlarm"});
    EXPECT_EQ(m_host.Variable(kPeriph, "CNT_OUT_OF_SERVICE"), 1);
    EXPECT_EQ(m_host.Variable(kPeriph, "AVL_OUT_OF_SERVICE"), 1);
    EXPECT_EQ(Traces("Rororoduz driver OOS"), (std::vector<std::string>(2, "CHS is dead or disconnected")));

    m_factory.ESM2500()->SetDisconnected(false);
    periph.UpdateOutOfServiceAlarm();
    periph.UpdateOutOfServiceAlarm();
    EXPECT_EQ(OutOfService(), (std::vector<std::string>{"SetAlarm", "ClearAlarm"}));
    // Returning to service leaves the count alone; it grows when a period starts, not when it
    // ends.
    EXPECT_EQ(m_host.Variable(kPeriph, "CNT_OUT_OF_SERVICE"), 1);
}

TEST_F(DeviceState, TheCoinSideRuleRaisesAndCountsToo) {
    CRororoduzPeriph& periph = Healthy();
    periph.SetAlarm("ALARM_COIN_OUTOFSERVICE");
    // This narrower rule reacts to the cached coin alarm while both modules are still connected,
    // and shares the alarm and counters with UpdateOutOfServiceAlarm.
    periph.UpdateFidOOSAlarm();
    EXPECT_EQ(OutOfService(), std::vector<std::string>{"SetAlarm"});
    EXPECT_EQ(m_host.Variable(kPeriph, "CNT_OUT_OF_SERVICE"), 1);
    EXPECT_EQ(m_host.Variable(kPeriph, "AVL_OUT_OF_SERVICE"), 1);
    EXPECT_EQ(Traces("UpdateFidOOSAlarm"), std::vector<std::string>{"CHS OOS"});
    // The whole rule then finds the period already counted.
    periph.UpdateOutOfServiceAlarm();
    EXPECT_EQ(m_host.Variable(kPeriph, "CNT_OUT_OF_SERVICE"), 1);
    periph.ClearAlarm("ALARM_COIN_OUTOFSERVICE");
    periph.UpdateFidOOSAlarm();
    EXPECT_EQ(OutOfService(), (std::vector<std::string>{"SetAlarm", "ClearAlarm"}));
}

TEST_F(DeviceState, NothingChangesBeforeTheStart) {
    // Built directly and not started, unlike the peripheral the other tests use.
    auto periph = std::make_unique<CRororoduzPeriph>(kPeriph, "RORORODUZ", &m_host, &m_factory);
    m_factory.ESM2500()->SetDisconnected(true);
    periph->UpdateOutOfServiceAlarm();
    periph->UpdateFidOOSAlarm();
    EXPECT_TRUE(OutOfService().empty());
    // The start gates the alarm changes, not the state: the word already shows the module out of
    // service and disconnected.
    EXPECT_EQ(periph->ElementStateWord(2), 0x1010u);
}

TEST_F(DeviceState, SyntheticAlarms) {
    CRororoduzPeriph& periph = Healthy();
    periph.UpdateFakeAlarm("ALARM_SYNTH_BNA_DISABLE", true);
    periph.UpdateFakeAlarm("ALARM_SYNTH_BNA_DISABLE", true);
    periph.UpdateFakeAlarm("ALARM_SYNTH_BNA_DISABLE", false);
    // Three calls give two changes, because repeating the value true sends nothing.
    EXPECT_EQ(AlarmChanges("ALARM_SYNTH_BNA_DISABLE"), (std::vector<std::string>{"SetAlarm", "ClearAlarm"}));

    // A name outside the synthetic alarms is refused and traced, so this method cannot raise the
    // real out-of-service alarm past its own rules.
    periph.UpdateFakeAlarm("ALARM_OUT_OF_SERVICE", true);
    EXPECT_TRUE(OutOfService().empty());
    EXPECT_EQ(Traces("UpdateFakeAlarm - errorincorrect alarm name"), std::vector<std::string>{"ALARM_OUT_OF_SERVICE"});
}

TEST_F(DeviceState, ClearAlarmRefundFailedClearsTheDispenserError) {
    CRororoduzPeriph& periph = Healthy();
    // Without the alarm set, the call does nothing and the host gets no device error event.
    periph.ClearAlarmRefundFailed();
    EXPECT_TRUE(AutoEvents(cash::EVT_DEVICE_ERROR).empty());

    periph.SetAlarm("ALARM_REFUND_FAILED");
    periph.ClearAlarmRefundFailed();
    EXPECT_FALSE(periph.GetAlarmState("ALARM_REFUND_FAILED"));
    EXPECT_TRUE(Traced("ClearAlarmRefundFailed", "Clear Alarm Refund Failed"));
    const auto errors = AutoEvents(cash::EVT_DEVICE_ERROR);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].data[0], 3);  // the bill dispenser
    EXPECT_EQ(errors[0].data[4], 0);  // cleared
    EXPECT_EQ(errors[1].data[0], 1);  // then the coin module
    EXPECT_EQ(errors[1].data[4], 0);
}

TEST_F(DeviceState, BillRangesAndCoinTypes) {
    using Ranges = std::list<std::pair<std::int32_t, std::int32_t>>;
    // A null text means the list must pass without a trace. Ranges that merely touch are accepted:
    // 10-20 and 20-30 share just the bound 20, while 10-20 and 15-30 overlap from 15 to 20. The
    // order of the list does not matter, and the later index is named first in the message.
    const struct {
        Ranges ranges;
        const char* logged;
    } cases[] = {
        {{{10, 20}, {15, 30}}, "Ranges 1 and 0 intersect. Failure."},
        {{{10, 20}, {20, 30}}, nullptr},
        {{{20, 30}, {10, 20}}, nullptr},
        {{{10, 20}, {10, 15}}, "Ranges 1 and 0 intersect. Failure."},
        {{{20, 10}}, "Range 0 has bad min/max values. Failure."},
        {{{0, 5}, {10, 20}, {30, 40}, {35, 36}}, "Ranges 3 and 2 intersect. Failure."},
    };
    CRororoduzPeriph& periph = Healthy();
    for (const auto& c : cases) {
        // Traces pile up across the rows, so each row is judged by how many lines it adds.
        const std::size_t before = Traces("ValidateRangesForBillsAcceptationList").size();
        periph.ValidateRangesForBillsAcceptationList(c.ranges);
        const auto lines = Traces("ValidateRangesForBillsAcceptationList");
        if (c.logged) {
            ASSERT_EQ(lines.size(), before + 1);
            EXPECT_EQ(lines.back(), c.logged);
        } else {
            EXPECT_EQ(lines.size(), before);
        }
    }
    // The value 10 stands at indexes 1 and 2, and the lookup returns the first. A value not in the
    // list gives -1.
    periph.GetCurrency()->m_Coins = {5, 10, 10};
    EXPECT_EQ(periph.GetCoinTypeFromValue(10), 1);
    EXPECT_EQ(periph.GetCoinTypeFromValue(20), -1);
    EXPECT_FALSE(periph.IsVaultRefillNeeded());  // nothing allows a refill
    // Starting from a non-empty text proves that GetStatusText overwrites its argument.
    std::string text = "x";
    periph.GetStatusText(text);
    EXPECT_EQ(text, "");
}

}  // namespace
