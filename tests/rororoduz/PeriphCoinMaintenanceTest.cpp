// The coin module's hopper setting, recycler reset and transaction close after
// a failure, and its error reports to the host.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"
#include "tests/rororoduz/BoxFixture.h"

namespace {

// Sets the counts of the coin stores, scripts the module's answers and checks what the peripheral
// sends, books, traces and reports. Counts go out to the module in a hopper setting and come back
// in its answer, where they replace the ones held by the boxes. The transaction close is run over
// a table: it asks for the module's status, books the inserted amount, sends the close and turns
// faults into alarms and device error events. Those events are read back as fixed records, in
// which a flag separates a raise from a clear.
class CoinMaintenance : public BoxFixture {
protected:
    // The records of event 3501 so far.
    std::vector<cash::RororoduzDeviceError> DeviceErrors() const {
        std::vector<cash::RororoduzDeviceError> records;
        for (const auto& event : AutoEvents(cash::EVT_DEVICE_ERROR)) {
            EXPECT_EQ(event.xfsCommand, static_cast<std::uint32_t>(cash::CMD_DEVICE_ERROR));
            cash::RororoduzDeviceError record;
            EXPECT_EQ(event.data.size(), sizeof record);
            // The copy is bounded by the smaller size, so a payload of another length fails the
            // check above without an access past either end.
            std::memcpy(&record, event.data.data(), std::min(event.data.size(), sizeof record));
            records.push_back(record);
        }
        return records;
    }
    // The order is the one in which the counts appear in the hopper setting: the two recyclers,
    // then the two change hoppers.
    void Stores(std::int32_t v0, std::int32_t v1, std::int32_t h0, std::int32_t h1) {
        CRororoduzPeriph& periph = Periph();
        periph.Boxes().Vault(0)->SetNbItem(v0, false);
        periph.Boxes().Vault(1)->SetNbItem(v1, false);
        periph.Boxes().Hopper(0)->SetNbItem(h0, false);
        periph.Boxes().Hopper(1)->SetNbItem(h1, false);
    }
    std::int32_t Count(const CHopperBase* box) const { return box->GetNbItem(); }
    // The array reference fixes the length at four, which the copy below relies on; a caller can
    // pass the bytes as a braced list.
    static CHSEvent Answer(std::uint32_t type, std::uint32_t result, const std::uint8_t (&error)[4]) {
        CHSEvent answer;
        answer.type = type;
        answer.result = result;
        std::memcpy(answer.errorReport, error, 4);
        return answer;
    }
};

TEST_F(CoinMaintenance, ResetRecyclerEmptiesTheChosenOneAndSendsTheCounts) {
    // Four different counts, so a swapped store would show in the command.
    Stores(7, 4, 2, 3);
    // The flags choose the recyclers, here the first. The counts of the other stores go out
    // unchanged together with its 0.
    EXPECT_EQ(Periph().ResetRecycler(true, false), INTA_RESULT_OK);
    EXPECT_EQ(Count(Periph().Boxes().Vault(0)), 0);
    EXPECT_EQ(Count(Periph().Boxes().Vault(1)), 4);
    // The coin box words 4 and 5 stay 0.
    EXPECT_EQ(m_factory.ESM2500()->Script().Calls().back(), "SendHopperSetting(0, 4, 2, 3, 0, 0)");
}

TEST_F(CoinMaintenance, HopperConfSendsTheBoxesAndTakesBackWhatTheModuleCounts) {
    CRororoduzPeriph& periph = Periph();
    periph.GetCurrency()->m_Coins = {5, 10};
    // The till counters become the last two numbers of the setting, the one for 10 before the one
    // for 5.
    m_host.DeclareVariable(kPeriph, "TILL_TYPE_10_COINS", 12);
    m_host.DeclareVariable(kPeriph, "TILL_TYPE_5_COINS", 7);
    Stores(7, 4, 2, 3);
    CHSEvent answer;
    answer.type = CHS_EVENT_HOPPER_SETTING;
    answer.result = E_RESULT_SUCCESS;
    // The four stores cover the cases: 9 replaces 7, the removed one keeps its 4, 5 replaces 2,
    // and a negative count becomes 0.
    answer.hopper[0].coinCount = 9;
    answer.hopper[1].coinCount = 99;
    answer.hopper[1].removed = 1;  // out of its place: its count is not used
    answer.hopper[2].coinCount = 5;
    answer.hopper[3].coinCount = -2;
    m_factory.ESM2500()->SetAnswer(answer);

    const int checks = m_steps.Count(RororoduzStep::CoinChangeChecked);
    periph.SendHopperConf(0, 0);
    // The setting carries the counts as they were before the answer; those of the answer are
    // booked afterwards.
    EXPECT_EQ(m_factory.ESM2500()->Script().Calls().back(), "SendHopperSetting(7, 4, 2, 3, 12, 7)");
    EXPECT_EQ(Count(periph.Boxes().Vault(0)), 9);
    EXPECT_EQ(Count(periph.Boxes().Vault(1)), 4);
    EXPECT_EQ(Count(periph.Boxes().Hopper(0)), 5);
    EXPECT_EQ(Count(periph.Boxes().Hopper(1)), 0);
    EXPECT_TRUE(Traced("SendHopperConf", "Store 3 reported -2 coins: set to 0"));
    // A recycler changed: the change alarms were refreshed.
    EXPECT_GT(m_steps.Count(RororoduzStep::CoinChangeChecked), checks);

    // Unanswered: nothing changes.
    m_factory.ESM2500()->Script().SetResult("SendHopperSetting", false);
    // A count of 1 would show if the answer were used although the send failed.
    answer.hopper[0].coinCount = 1;
    m_factory.ESM2500()->SetAnswer(answer);
    periph.SendHopperConf(0, 0);
    EXPECT_EQ(Count(periph.Boxes().Vault(0)), 9);
    EXPECT_EQ(Count(periph.Boxes().Hopper(0)), 5);
}

// One run of the transaction close: what the module answers to the status and to the close, and
// what has to follow.
struct FinishCase {
    const char* name;
    // False makes the status command itself fail, so neither its result nor its coins arrive.
    bool statusAnswered;
    std::uint32_t statusResult;
    // Used alike in the status answer, the close answer and the machine info.
    std::uint8_t error[4];
    bool alreadyOutOfService;
    bool closeAnswered;
    // 0 is success. A refusal makes the close return a failure, whereas silence does not.
    std::uint32_t closeResult;
    std::uint32_t result;
    bool dead;  // "CHS Dead" with the alarm and its 3501
    // The amount expected in the three counters; 0 also means that no write is expected.
    std::int32_t booked;
    const char* errorText;  // the last 3501's text; null for none
};

constexpr std::uint32_t kFailure = INTA_RESULT_PERIPHERAL_FAILURE;

// The third and fourth bytes decide whether a failed status counts as dead: 11 14 and 11 15 do
// not, 12 00 does. An alarm that is already set suppresses a second report. A refused close
// reports its own bytes, a silent one reports nothing.
const FinishCase kFinishCases[] = {
    {"fault 11 14 is not dead", true, 5, {0, 0, 0x11, 0x14}, false, true, 0, INTA_RESULT_OK, false, 40, nullptr},
    {"fault 11 15 is not dead", true, 5, {0, 0, 0x11, 0x15}, false, true, 0, INTA_RESULT_OK, false, 40, nullptr},
    {"fault 12 00 is dead", true, 5, {0, 0, 0x12, 0}, false, true, 0, INTA_RESULT_OK, true, 40, "00001200"},
    {"dead, alarm already set", true, 5, {0, 0, 0x12, 0}, true, true, 0, INTA_RESULT_OK, false, 40, nullptr},
    {"status in order", true, 0, {0, 0, 0, 0}, false, true, 0, INTA_RESULT_OK, false, 40, nullptr},
    {"status silent books nothing", false, 0, {0, 0, 0, 0}, false, true, 0, INTA_RESULT_OK, false, 0, nullptr},
    {"close refused", true, 0, {0, 0, 0x31, 0x02}, false, true, 5, kFailure, false, 40, "00003102"},
    {"close silent", true, 0, {0, 0, 0, 0}, false, false, 0, INTA_RESULT_OK, false, 40, nullptr},
};

class CoinTransactionFinish : public CoinMaintenance, public ::testing::WithParamInterface<FinishCase> {};

TEST_P(CoinTransactionFinish, BooksClosesAndReports) {
    const FinishCase& c = GetParam();
    CRororoduzPeriph& periph = Periph();
    for (const char* name : {"GLOBAL_AMOUNT", "TOTAL_VALUE_INSERTION", "AMOUNT_COIN_INSERTION"}) {
        m_host.DeclareVariable(kPeriph, name, 0);
    }
    CFakeESM2500& module = *m_factory.ESM2500();
    CHSEvent status = Answer(CHS_EVENT_STUTAS, c.statusResult, c.error);
    // These three and two coins make up the 40 that the rows expect as booked.
    status.coinInsert[0] = 3;
    status.coinInsert[1] = 2;
    module.SetAnswer(status);
    // The first byte goes lowest: {0, 0, 0x31, 0x02} becomes 0x02310000. The last byte is widened
    // before its shift, because a value of 0x80 or more moved up by 24 bits does not fit a signed
    // int.
    module.SetMachineInfo(static_cast<std::uint32_t>(c.error[0] | c.error[1] << 8 | c.error[2] << 16 |
                                                     static_cast<std::uint32_t>(c.error[3]) << 24));
    module.Script().SetResult("SendStatus", c.statusAnswered);
    // Answers are kept by type, so this one stands beside the status answer and does not replace
    // it.
    module.SetAnswer(Answer(CHS_EVENT_TRANSACTION_CONTROL, c.closeResult, c.error));
    module.Script().SetResult("SendTransactionControl", c.closeAnswered);
    if (c.alreadyOutOfService) periph.SetAlarm("ALARM_COIN_OUTOFSERVICE");

    // The number of writes so far marks where those of the close begin.
    const std::size_t writesBefore = m_host.VariableWrites().size();
    EXPECT_EQ(periph.CHSTxnFinish(), c.result);
    // The amounts of the insertion in one write: a power cut leaves all or none.
    const std::vector<std::string> writes = m_host.VariableWrites();
    const std::vector<std::string> booked(writes.begin() + static_cast<std::ptrdiff_t>(writesBefore), writes.end());
    const std::vector<std::string> together{"GLOBAL_AMOUNT=40 TOTAL_VALUE_INSERTION=40 AMOUNT_COIN_INSERTION=40"};
    EXPECT_EQ(booked, c.booked != 0 ? together : std::vector<std::string>{});
    EXPECT_EQ(Traced("CHSTxnFinish", "CHS Dead"), c.dead);
    EXPECT_EQ(periph.GetAlarmState("ALARM_COIN_OUTOFSERVICE"), c.dead || c.alreadyOutOfService);
    // Traced for an answer that carries an error; a silent status brings no answer to judge.
    EXPECT_EQ(Traced("GetCHSEventAnswer", "Failed"), c.statusAnswered && c.statusResult != 0);
    EXPECT_EQ(m_host.Variable(kPeriph, "GLOBAL_AMOUNT"), c.booked);
    EXPECT_EQ(m_host.Variable(kPeriph, "TOTAL_VALUE_INSERTION"), c.booked);
    EXPECT_EQ(m_host.Variable(kPeriph, "AMOUNT_COIN_INSERTION"), c.booked);
    EXPECT_EQ(Traced("CHSTxnFinish", "Send Failed"), !c.closeAnswered);
    const auto errors = DeviceErrors();
    // Fatal on a mismatch, because the first record is read below.
    ASSERT_EQ(errors.size(), c.errorText ? 1u : 0u);
    if (c.errorText) {
        EXPECT_EQ(errors[0].device, 1u);
        EXPECT_EQ(errors[0].raised, 1);
        EXPECT_STREQ(errors[0].text, c.errorText);
    }
    // The close is the last command in every row, also after a dead or a silent status.
    EXPECT_EQ(module.Script().Calls().back(), "SendTransactionControl(1)");
}

INSTANTIATE_TEST_SUITE_P(Cases, CoinTransactionFinish, ::testing::ValuesIn(kFinishCases));

TEST_F(CoinMaintenance, ErrorReportsAsTheHostReadsThem) {
    CRororoduzPeriph& periph = Periph();
    // The three calls differ just in the result: 5 is reported with the bytes as text, a missing
    // answer is reported with an empty text, and success is traced without a report.
    periph.RaiseCHSErrorCode(Answer(CHS_EVENT_PREPARE_REFUND, 5, {0x8A, 0x01, 0x02, 0x03}));
    periph.RaiseCHSErrorCode(Answer(CHS_EVENT_PREPARE_REFUND, E_RESULT_NO_ANSWER, {0x8A, 0x01, 0x02, 0x03}));
    periph.RaiseCHSErrorCode(Answer(CHS_EVENT_PREPARE_REFUND, E_RESULT_SUCCESS, {0x8A, 0x01, 0x02, 0x03}));
    EXPECT_TRUE(Traced("RaiseCHSErrorCode", "CHSEvent[17]isSuccess[5]Error[8A][01][02][03]"));
    EXPECT_TRUE(Traced("RaiseCHSErrorCode", "No Error"));

    // The clear depends on two alarms. It is held back first by the disconnection, then by the
    // failed refund, and goes out at the third call.
    periph.SetAlarm("ALARM_COIN_DISCONNECTED");
    periph.ClearCHSErrorCode();
    EXPECT_TRUE(Traced("ClearCHSErrorCode", "Alarm still There"));
    periph.ClearAlarm("ALARM_COIN_DISCONNECTED");
    periph.SetAlarm("ALARM_REFUND_FAILED");
    periph.ClearCHSErrorCode();
    periph.ClearAlarm("ALARM_REFUND_FAILED");
    periph.ClearCHSErrorCode();

    const auto errors = DeviceErrors();
    // Two raises and one clear; the success and the two clears held back leave no record.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_STREQ(errors[0].text, "8A010203");
    EXPECT_EQ(errors[0].raised, 1);
    EXPECT_STREQ(errors[1].text, "");  // no answer: raised without a text
    EXPECT_EQ(errors[1].raised, 1);
    EXPECT_EQ(errors[2].raised, 0);  // the clear, once both alarms are gone
    EXPECT_STREQ(errors[2].text, "");
    for (const auto& record : errors) EXPECT_EQ(record.device, 1u);
}

TEST_F(CoinMaintenance, DisablePollingSuspendsThePoll) {
    CRororoduzPeriph& periph = Periph();
    // Checked in both directions, so a poll left suspended after the switch back would show.
    periph.SetDisablePolling(true);
    EXPECT_TRUE(periph.IsDevicePollSuspended());
    periph.SetDisablePolling(false);
    EXPECT_FALSE(periph.IsDevicePollSuspended());
}

}  // namespace
