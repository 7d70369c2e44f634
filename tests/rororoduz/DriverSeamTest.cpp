/*
 * Checks the driver factory from two sides: the plain factory hands out drivers that behave as
 * absent devices, and the fake factory hands out drivers whose answers a test scripts. Commands go
 * through the driver returned by a Create call, while the fake's accessor reaches the same object
 * to set answers and read the call log. Outcomes are checked both in the returned status and in
 * the stored record fetched afterwards.
 */
#include <gtest/gtest.h>

#include "rororoduz/include/IRororoduzDriverFactory.h"
#include "sim/cashdevices/CFakeDriverFactory.h"

namespace {

TEST(AbsentDrivers, FailEveryStartAndSendWithTheNoAnswerResult) {
    IRororoduzDriverFactory factory;
    auto coins = factory.CreateESM2500(nullptr);
    EXPECT_FALSE(coins->Start(1, 9600));
    EXPECT_TRUE(coins->IsDisconnected());
    EXPECT_EQ(coins->SendInit(1).status, EDriverStatus::Disconnected);
    const CHSCommandOutcome prepared = coins->SendPrepareRefund(2, 3);
    EXPECT_EQ(prepared.status, EDriverStatus::Disconnected);
    EXPECT_FALSE(prepared.Answered());
    CHSEvent answer;
    // Seeded with 0 so the check after the call shows that the driver wrote the no-answer result
    // itself.
    answer.result = 0;
    coins->GetCHSEventAnswer(CHS_EVENT_PREPARE_REFUND, &answer);
    EXPECT_EQ(answer.type, CHS_EVENT_PREPARE_REFUND);
    EXPECT_EQ(answer.result, E_RESULT_NO_ANSWER);

    auto notes = factory.CreateBNA6();
    EXPECT_FALSE(notes->BNA_Start());
    EXPECT_FALSE(notes->BNA_StartPayment());
    EXPECT_TRUE(notes->IsDisconnected());
    // The note value lookup needs no device: it still works after BNA_Start has failed, and index
    // 7 yields 0 instead of an error.
    EXPECT_EQ(notes->GetNoteValue(6), 1000u);
    EXPECT_EQ(notes->GetNoteValue(7), 0u);

    auto dispenser = factory.CreateBNA_F56(nullptr);
    EXPECT_FALSE(dispenser->Start(10, 9600, 1, 1, 1));
    EXPECT_FALSE(dispenser->SendBillCount(1, 0, 3, 3, 2, 2));
    F56CommandResult result;
    dispenser->GetCommandResult(&result);
    // A failed count still leaves a record, stamped with kind 2 for the count; a failed eject is
    // stamped 5.
    EXPECT_EQ(result.kind, 2u);
    EXPECT_EQ(result.errorCode, F56_ERROR_NO_ANSWER);
    EXPECT_FALSE(dispenser->SendEjectBack());
    EXPECT_TRUE(dispenser->IsEjectBackFailed());
    EXPECT_TRUE(dispenser->IsDisconnected());

    auto tags = factory.CreateTagControl(nullptr);
    EXPECT_FALSE(tags->Start(7, 9600));
    const TagCommandOutcome tag = tags->SendReadTag(1, true);
    EXPECT_EQ(tag.status, EDriverStatus::Disconnected);
    EXPECT_FALSE(tag.answer);
    EXPECT_TRUE(tags->IsDisconnected());

    auto hoppers = factory.CreateHopperDispenser();
    // No Start precedes this send, and the outcome is still Disconnected.
    const TagCommandOutcome distributed = hoppers->SendDistributeItem(1, 5);
    EXPECT_EQ(distributed.status, EDriverStatus::Disconnected);
    EXPECT_FALSE(distributed.answer);
}

// Copies the type out of the event during the callback, so no event pointer is kept.
struct RecordingCoinResp : ICHSResp {
    void OnCHSResponse(const CHSEvent* event) override { types.push_back(event->type); }
    std::vector<std::uint32_t> types;
};

TEST(FakeESM2500, StoresTheScriptedAnswerOrANoAnswerRecord) {
    CFakeDriverFactory factory;
    RecordingCoinResp resp;
    auto driver = factory.CreateESM2500(&resp);
    // Taken after CreateESM2500, since it refers to the driver just created.
    CFakeESM2500& fake = *factory.ESM2500();

    CHSEvent refused;
    refused.type = CHS_EVENT_OPEN_ACCEPTER;
    refused.result = E_RESULT_REFUSED;
    fake.SetAnswer(refused);
    // A false result makes the send time out, which stores a no-answer record under that command's
    // type.
    fake.Script().SetResult("SendCloseAccepter", false);

    const CHSCommandOutcome opened = driver->SendOpenAccepter();
    EXPECT_EQ(opened.status, EDriverStatus::Refused);
    ASSERT_TRUE(opened.Answered());
    EXPECT_EQ(opened.answer->result, E_RESULT_REFUSED);
    EXPECT_EQ(driver->SendTransactionControl(1).status, EDriverStatus::Ok);
    EXPECT_EQ(driver->SendCloseAccepter().status, EDriverStatus::TimedOut);
    CHSEvent open, control, close, never;
    driver->GetCHSEventAnswer(CHS_EVENT_OPEN_ACCEPTER, &open);
    driver->GetCHSEventAnswer(CHS_EVENT_TRANSACTION_CONTROL, &control);
    driver->GetCHSEventAnswer(CHS_EVENT_CLOSE_ACCEPTER, &close);
    driver->GetCHSEventAnswer(CHS_EVENT_CANCEL_PAY, &never);
    EXPECT_EQ(open.result, E_RESULT_REFUSED);
    EXPECT_EQ(control.result, E_RESULT_SUCCESS);
    EXPECT_EQ(close.result, E_RESULT_NO_ANSWER);
    // Nothing was sent for this type yet, so the caller's record keeps type 0.
    EXPECT_EQ(never.type, 0u);

    fake.SetDisconnected(true);
    EXPECT_EQ(driver->SendCancelPay().status, EDriverStatus::Disconnected);
    driver->GetCHSEventAnswer(CHS_EVENT_CANCEL_PAY, &never);
    // Unlike a timeout, a send on a disconnected driver stores no record, though the call is still
    // logged below.
    EXPECT_EQ(never.type, 0u);
    EXPECT_EQ(fake.Script().Calls(), (std::vector<std::string>{"SendOpenAccepter()", "SendTransactionControl(1)",
                                                               "SendCloseAccepter()", "SendCancelPay()"}));

    CHSEvent coin;
    coin.type = CHS_EVENT_COIN_INSERT;
    fake.RaiseResponse(coin);
    EXPECT_EQ(resp.types, std::vector<std::uint32_t>{CHS_EVENT_COIN_INSERT});
}

TEST(FakeBNA_F56, LeavesTheScriptedRecordOrNoAnswer) {
    CFakeDriverFactory factory;
    auto driver = factory.CreateBNA_F56(nullptr);
    CFakeBNA_F56& fake = *factory.BNA_F56();
    F56CommandResult counted;
    counted.positive = 1;
    counted.dispensed1 = 2;
    fake.SetCommandResult(counted);

    EXPECT_TRUE(driver->SendBillCount(2, 0, 3, 3, 2, 2));
    F56CommandResult out;
    driver->GetCommandResult(&out);
    // The scripted record never set a kind; it reads back as 2 after SendBillCount.
    EXPECT_EQ(out.kind, 2u);
    EXPECT_EQ(out.dispensed1, 2);

    fake.Script().SetResult("SendEjectBack", false);
    EXPECT_FALSE(driver->SendEjectBack());
    // The failed eject must replace the count's record, or the old dispensed numbers would pass
    // for its answer.
    driver->GetCommandResult(&out);
    EXPECT_EQ(out.kind, 5u);
    EXPECT_EQ(out.errorCode, F56_ERROR_NO_ANSWER);
    EXPECT_TRUE(driver->IsEjectBackFailed());
    // SetReady clears the eject failure left by the previous command.
    driver->SetReady(0);
    EXPECT_FALSE(driver->IsEjectBackFailed());
    EXPECT_EQ(fake.Script().Count("SendBillCount"), 1);
}

}  // namespace
