// The coin module unit through its own interface: a recording host in place of
// the cash peripheral, the scriptable coin module driver and a payment record.
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rororoduz/src/coinmoduleunit/CCoinModuleUnit.h"
#include "rororoduz/src/fiduciaryperiph/RororoduzPaymentState.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CashPayloads.h"
#include "sim/cashdevices/CFakeESM2500.h"

namespace {

// What the unit asked of its host, in order: "auto 3501 <text>", "set ALARM_X", "clear ALARM_X",
// "entry open", "entry close", "stores <c0> <c1>", "recyclers", "encash <box0> <box1>".
class RecordingCoinHost final : public ICoinModuleHost {
public:
    // Only a device error payload of exactly the record's size is decoded into raised flag and
    // text; other events leave just their number. The strnlen bounds the text when it fills its
    // whole array without a terminator.
    std::uint32_t RaiseAutoEvent(std::int32_t event, std::int32_t, const void* data, std::int32_t length) override {
        std::string call = "auto " + std::to_string(event);
        if (event == cash::EVT_DEVICE_ERROR && length == sizeof(cash::RororoduzDeviceError)) {
            cash::RororoduzDeviceError record;
            std::memcpy(&record, data, sizeof record);
            call += " " + std::to_string(record.raised) + " " +
                    std::string(record.text, strnlen(record.text, sizeof record.text));
        }
        calls.push_back(call);
        return 0;
    }
    std::uint32_t RaiseReturnEvent(std::int32_t event, std::int32_t, const void*, std::int32_t) override {
        calls.push_back("return " + std::to_string(event));
        return 0;
    }
    // Alarm queries leave no entry in calls, so the expected sequences hold only what the unit
    // changed or raised.
    bool GetAlarmState(const std::string& alarmName) override { return alarms.count(alarmName) != 0; }
    void SetAlarm(const std::string& alarmName) override {
        alarms.insert(alarmName);
        calls.push_back("set " + alarmName);
    }
    void ClearAlarm(const std::string& alarmName) override {
        alarms.erase(alarmName);
        calls.push_back("clear " + alarmName);
    }
    void Log(const std::string&, const std::string&, const char*, std::int32_t) override {}
    std::optional<bool> OpenCoinEntry() override {
        calls.push_back("entry open");
        return true;
    }
    bool CloseCoinEntry() override {
        calls.push_back("entry close");
        return true;
    }
    void TakeStoreCounts(const CHSEvent& answer) override {
        calls.push_back("stores " + std::to_string(answer.hopper[0].coinCount) + " " +
                        std::to_string(answer.hopper[1].coinCount));
    }
    void UpdateRecyclerValue() override { calls.push_back("recyclers"); }
    void BookCoinBoxEncash(const CHSEvent& answer, std::uint32_t* amount) override {
        calls.push_back("encash " + std::to_string(answer.boxCoinCount[0]) + " " +
                        std::to_string(answer.boxCoinCount[1]));
        // A caller may pass null for the amount; the 70 is a fixed figure that does not depend on
        // the counts in the answer.
        if (amount) *amount = 70;
    }
    // Store 0 holds coins worth 10 and every other store coins worth 5; the refund amounts
    // expected below follow from these two values.
    std::uint32_t StoreCoinValue(int store) override { return store == 0 ? 10 : 5; }

    std::vector<std::string> calls;
    std::set<std::string> alarms;
};

class CoinModuleUnit : public ::testing::Test {
protected:
    CoinModuleUnit() {
        // The raw pointer is taken before the move, since driver is null afterwards. The unit owns
        // the fake; the test only scripts it and reads its calls through module.
        auto driver = std::make_unique<CFakeESM2500>();
        module = driver.get();
        unit.SetDriver(std::move(driver));
    }

    // Scripts the fake's answer of the given type. Exactly four error bytes are copied, so error
    // must point to at least four; the default ones show up in a device error as the text
    // 01020304.
    void Answer(std::uint32_t type, std::uint32_t result, const char* error = "\x01\x02\x03\x04") {
        CHSEvent answer;
        answer.type = type;
        answer.result = result;
        std::memcpy(answer.errorReport, error, 4);
        module->SetAnswer(answer);
    }

    // The host and the payment record are declared before the unit because it is built from them,
    // and members are destroyed in reverse order, so both outlive it.
    RecordingCoinHost host;
    CRororoduzPaymentRecord payment;
    CCoinModuleUnit unit{host, payment};
    CFakeESM2500* module = nullptr;
};

TEST_F(CoinModuleUnit, OpenInATransactionOpensTheEntryAndARefusalReportsTheModulesError) {
    // Opening takes two commands in this order, transaction control and then the acceptor; the
    // host is asked to open the coin entry as well.
    ASSERT_TRUE(unit.Open(false));
    EXPECT_TRUE(unit.IsAcceptorOpen());
    EXPECT_EQ(module->Script().Calls(), (std::vector<std::string>{"SendTransactionControl(0)", "SendOpenAccepter()"}));
    EXPECT_EQ(host.calls, std::vector<std::string>{"entry open"});

    // Emptied so that the next expectation proves the refused opening asks for no coin entry and
    // raises just the error.
    host.calls.clear();
    Answer(CHS_EVENT_OPEN_ACCEPTER, 7);
    EXPECT_FALSE(unit.Open(true));
    EXPECT_FALSE(unit.IsAcceptorOpen());
    EXPECT_EQ(host.calls, std::vector<std::string>{"auto 3501 1 01020304"});
}

// A prepare refused after paying part: the stores are taken over, what left the module is paid
// (with the coins an earlier prepare set aside), the error goes out, nothing is released.
TEST_F(CoinModuleUnit, APrepareRefusedAfterPayingPartPaysWhatLeftTheModule) {
    // State left by an earlier prepare: two coins of 10 set aside, worth 20 together.
    payment.Update([](RororoduzPaymentState& p) {
        p.coinRefundPieces[10] = 2;
        p.coinPreparedAmount = 20;
    });
    CHSEvent refused;
    refused.type = CHS_EVENT_PREPARE_REFUND;
    // The refusal still carries the store contents, 40 and 30, which the host must take over
    // because coins have left the stores.
    refused.result = 7;
    refused.hopper[0].coinCount = 40;
    refused.hopper[1].coinCount = 30;
    module->SetAnswer(refused);
    // What really left the module: one coin of store 0 and three of store 1, short of the two and
    // four asked for below.
    CHSCoinOutputInfo output;
    output.count[0] = 1;
    output.count[1] = 3;
    module->SetCoinOutputInfo(output);

    std::uint32_t amount = 0;
    std::map<std::uint32_t, std::uint32_t> pieces;
    const std::uint32_t coins[2] = {2, 4};
    EXPECT_TRUE(unit.Refund(coins, &amount, &pieces));
    // 1 x 10 + 3 x 5 = 25 paid now, plus the 20 set aside before, gives 45. The pieces merge
    // likewise: 1 + 2 = 3 coins of 10, and 3 coins of 5.
    EXPECT_EQ(amount, 1u * 10 + 3u * 5 + 20);
    EXPECT_EQ(pieces, (std::map<std::uint32_t, std::uint32_t>{{10, 3}, {5, 3}}));
    // The store counts come before the error and the recycler value after it. The error text is
    // all zeros because this answer's report bytes were left at their defaults.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"stores 40 30", "auto 3501 1 00000000", "recyclers"}));
    EXPECT_EQ(module->Script().Count("SendReleaseRefund"), 0);

    // Nothing paid: the refusal is a failure.
    module->SetCoinOutputInfo({});
    // Only the output counts changed since the first call, so the paid coins alone decide between
    // success and failure.
    EXPECT_FALSE(unit.Refund(coins, &amount, &pieces));
}

// The rows run in order on one unit and one host, so each starts from the alarms of the row
// before: the refusal must replace the disconnection alarm, and the last row must clear what is
// left.
TEST_F(CoinModuleUnit, AStatusRefreshKeepsTheDisconnectionAndOutOfServiceAlarms) {
    struct Case {
        const char* name;
        bool silent;
        std::uint32_t result;
        bool ok;
        std::set<std::string> alarms;
    };
    const Case cases[] = {
        {"silent", true, 0, false, {"ALARM_COIN_DISCONNECTED"}},
        {"refused", false, 7, false, {"ALARM_COIN_OUTOFSERVICE"}},
        {"well again", false, 0, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in both directions, so the second row also ends the silence of the first.
        module->SetDisconnected(c.silent);
        // The silent row scripts a successful result, so its failure can only come from the
        // missing answer.
        Answer(CHS_EVENT_STUTAS, c.result);
        EXPECT_EQ(unit.RefreshStatus(), c.ok);
        EXPECT_EQ(host.alarms, c.alarms);
    }
}

TEST_F(CoinModuleUnit, ErrorReportsAndTheirClearing) {
    CHSEvent silent;
    silent.type = CHS_EVENT_STUTAS;
    silent.result = E_RESULT_NO_ANSWER;
    // Non-zero bytes on purpose: if the unit passed them on, they would appear in the recorded
    // text.
    std::memcpy(silent.errorReport, "\xAB\xCD\xEF\x01", 4);
    unit.RaiseErrorCode(silent);  // no answer: raised without the module's bytes
    CHSEvent fine;
    fine.result = E_RESULT_SUCCESS;
    unit.RaiseErrorCode(fine);  // success: nothing to report
    // While this alarm stands, clearing the error raises nothing; once it is gone, the same call
    // raises the event with its flag at 0.
    host.alarms.insert("ALARM_REFUND_FAILED");
    unit.ClearErrorCode();  // still failed: not cleared
    host.alarms.clear();
    unit.ClearErrorCode();
    // Both texts are empty, hence the trailing space after the raised flag. Four calls yield two
    // events: the success and the blocked clearing add none.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"auto 3501 1 ", "auto 3501 0 "}));
}

TEST_F(CoinModuleUnit, WithoutADriverNothingGoesOutAndTheRefundRaisesTheDisconnection) {
    unit.EndDriver();
    EXPECT_FALSE(unit.IsConnected());
    CHSEvent answer;
    // Command takes the sending function and the answer type to wait for; with the driver gone it
    // reports the disconnection through its status.
    EXPECT_EQ(unit.Command([](IESM2500& m) { return m.SendStatus(); }, CHS_EVENT_STUTAS, answer).status,
              EDriverStatus::Disconnected);
    const std::uint32_t coins[2] = {1, 0};
    // The amount and the pieces are optional outputs, passed as null here. The set expected below
    // holds one alarm, so a missing driver raises the disconnection and no separate refund
    // failure.
    EXPECT_FALSE(unit.Refund(coins, nullptr, nullptr));
    EXPECT_EQ(host.alarms, std::set<std::string>{"ALARM_COIN_DISCONNECTED"});
}

}  // namespace
