// The dispenser operations on the simulated dispenser library: the command
// frame (interface, start check, operation code, retry rule, result).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Services/Inta/DispenserCodes.h"
#include "tests/Services/DispenserFixture.h"

namespace {

using namespace dispenser;

// Common base of the operation tests. GoogleTest runs SetUp before each test, also in the derived
// fixtures, which only choose another component id.
class DispenserOperationsTest : public dispensertest::DispenserFixture {
protected:
    explicit DispenserOperationsTest(EComponentId id = CST_DISPENSER_COMP) : DispenserFixture(id) {}
    void SetUp() override {
        StartClean();
        // Starting the service may itself call the library, so the call list is emptied to leave
        // just what the test body causes.
        Sim("clear-calls");
    }
};

// Runs the inherited SetUp with the ticket dispenser as the component.
class TicketOperationsTest : public DispenserOperationsTest {
protected:
    TicketOperationsTest() : DispenserOperationsTest(TFC_DISPENSER_COMP) {}
};

// Runs the inherited SetUp with the contactless dispenser as the component.
class ContactlessOperationsTest : public DispenserOperationsTest {
protected:
    ContactlessOperationsTest() : DispenserOperationsTest(CT_DISPENSER_COMP) {}
};

// One operation with the library call it must make, the command code it leaves behind and the
// number of attempts it makes before giving up.
struct SPlain {
    const char* name;
    // Takes the service as a parameter because the table is built once, and each row is then
    // called several times on the same service.
    std::function<int(CMediaDispenser&)> call;
    const char* slot;  // the simulated call, "<peripheral> <slot> <arguments>"
    int code;          // tag 14 afterwards; -1: unchanged
    int busySends;     // sends made while the library stays busy
};

// Each row is called three times: with the library willing, with it busy throughout, and with it
// answering an error. Adding an operation means adding a row with the peripheral digit, slot name
// and arguments exactly as the simulator lists them.
TEST_F(DispenserOperationsTest, PlainCommandsSendTheirSlotSetTheirCodeAndFollowTheirRetryRule) {
    const std::vector<SPlain> rows = {
        {"AcceptExtraction", [](CMediaDispenser& d) { return d.AcceptExtraction(); }, "0 AcceptExtraction", -1, 31},
        {"DenyExtraction", [](CMediaDispenser& d) { return d.DenyExtraction(); }, "0 DenyExtraction", -1, 31},
        {"PrepareCard", [](CMediaDispenser& d) { return d.PrepareCard(4); }, "0 PrepareCard 4", CMD_PERPARE_CARD, 10},
        {"TestFunction", [](CMediaDispenser& d) { return d.TestFunction(0, 0, 0); }, "0 TestFunction 0 0 0", CMD_TEST,
         31},
        {"DistributeMedia", [](CMediaDispenser& d) { return d.DistributeMedia(1, 3, 1); }, "0 DistributeMedia 1 3 1",
         -1, 100},
        {"RwEjectMedia", [](CMediaDispenser& d) { return d.RwEjectMedia(); }, "0 EjectMedia", CMD_EJECT, 100},
        {"RwKeepCard", [](CMediaDispenser& d) { return d.RwKeepCard(); }, "0 KeepCard", CMD_KEEP, 100},
        {"TrashCard", [](CMediaDispenser& d) { return d.TrashCard(); }, "0 TrashCard", CMD_KEEP, 100},
        {"RwDropToCustomer", [](CMediaDispenser& d) { return d.RwDropToCustomer(); }, "0 DropToCustomer", CMD_EJECT,
         100},
        {"StartTDPolling", [](CMediaDispenser& d) { return d.StartTDPolling(); }, "0 StartTDPolling", -1, 100},
        {"StopTDPolling", [](CMediaDispenser& d) { return d.StopTDPolling(); }, "0 StopTDPolling", -1, 100},
        {"DumpAll", [](CMediaDispenser& d) { return d.DumpAll(); }, "0 DumpAll", -1, 1},
        {"IntaInitialization", [](CMediaDispenser& d) { return d.IntaInitialization(); }, "0 IntaInitialization", -1,
         31},
        {"FillHopper", [](CMediaDispenser& d) { return d.FillHopper(2, 3, 40, 1); }, "2 PutIntoService 2 3 40 0",
         CMD_PUTINTOSERVICE, 100},
        {"Dump", [](CMediaDispenser& d) { return d.Dump(0, 1, 9); }, "1 Dump 1 9", -1, 31},
        {"RwAbortDetection", [](CMediaDispenser& d) { return d.RwAbortDetection(); }, "3 StopDetection", -1, 100},
        {"RwIsCardPresent", [](CMediaDispenser& d) { return d.RwIsCardPresent(); }, "3 IsCardPresent", -1, 100},
        {"StartSupervision", [](CMediaDispenser& d) { return d.StartSupervision(); }, "3 StartSupervision", -1, 100},
        {"StopSupervision", [](CMediaDispenser& d) { return d.StopSupervision(); }, "3 StopSupervision", -1, 100},
        {"GetSamID", [](CMediaDispenser& d) { return d.GetSamID(); }, "3 GetSamID", -1, 100},
        {"GetFirmwareVersion", [](CMediaDispenser& d) { return d.GetFirmwareVersion(); }, "3 GetFirmwareVersion", -1,
         100},
    };
    for (const SPlain& row : rows) {
        // A known code is needed because a row with -1 expects no change, and the code left by the
        // previous row could hide one.
        m_service->RwDetect(0);  // tag 14 = CMD_DETECT before each row
        // Removes the RwDetect call above, so that the list compared below holds the row's own
        // call alone.
        Sim("clear-calls");
        EXPECT_EQ(row.call(*m_service), 0) << row.name;
        EXPECT_EQ(Calls(), (std::vector<std::string>{row.slot})) << row.name;
        EXPECT_EQ(m_service->GetCurrentCommand(), row.code < 0 ? CMD_DETECT : row.code) << row.name;

        // Cuts the slot name out of the text: "2 PutIntoService 2 3 40 0" has its second space at
        // 16, giving 14 characters from position 2. Without arguments find returns npos, and the
        // huge count that results is cut by substr at the end of the string. The peripheral must
        // stay a single digit.
        const std::string slot = std::string(row.slot).substr(2, std::string(row.slot).find(' ', 2) - 2);
        // The 200 busy answers exceed the largest expected number of sends, 100, so no row can
        // succeed by outlasting them.
        Sim(std::string("busy ") + row.slot[0] + " " + slot + " 200");
        Sim("clear-calls");
        EXPECT_EQ(row.call(*m_service), 3) << row.name;
        // This count is the retry rule itself. DumpAll gives up after its single send, PrepareCard
        // after 10, and the other rows after 31 or 100.
        EXPECT_EQ(static_cast<int>(Calls().size()), row.busySends) << row.name;
        // Busy has to be lifted first, or the error answer set next would not be what the
        // operation meets. Both end in the same result, 3.
        Sim(std::string("busy ") + row.slot[0] + " " + slot + " 0");
        Sim(std::string("answer ") + row.slot[0] + " " + slot + " 0x80002001");
        EXPECT_EQ(row.call(*m_service), 3) << row.name;
        // Sets the slot back to answering 0, so the error does not outlive its row.
        Sim(std::string("answer ") + row.slot[0] + " " + slot + " 0");
    }
}

TEST_F(DispenserOperationsTest, TheCardPreparedFlagFollowsPrepareAndEject) {
    EXPECT_FALSE(m_service->IsCardPrepared());
    EXPECT_EQ(m_service->PrepareCard(1), 0);
    EXPECT_TRUE(m_service->IsCardPrepared());
    // Two busy answers and then success make three sends, which is the count checked below. The
    // operation still returns 0, so retries are not visible in its result.
    Sim("busy 0 EjectMedia 2");
    EXPECT_EQ(m_service->RwEjectMedia(), 0);
    EXPECT_EQ(Calls("EjectMedia").size(), 3u);
    EXPECT_FALSE(m_service->IsCardPrepared());
    // The completion names the operation in tag 14.
    CKIVEvent prepared;
    // The completion is a separate event, so the test waits for it instead of expecting it to be
    // there when RwEjectMedia returns. The variable prepared receives the record of the eject.
    ASSERT_TRUE(m_events.WaitFor(RETURN_EVENT, DISPENSER_EVT_USERTYPE_RW_EJECTCARD, &prepared));
    EXPECT_EQ(IntTag(prepared, DISPENSOR_EVT_TAG_COMMAND), CMD_EJECT);
}

TEST_F(DispenserOperationsTest, AfterStopTheOperationsAnswer7AndSendNothing) {
    EXPECT_EQ(m_service->Stop(), 0);
    // Drops whatever Stop itself sent, so the final check speaks for the operations alone.
    Sim("clear-calls");
    EXPECT_EQ(m_service->AcceptExtraction(), 7);
    // The answer of a stopped service depends on the operation: 7 for most here, 5 for
    // PrepareCard, and 3 for FillHopper. Callers cannot test for one common value.
    EXPECT_EQ(m_service->PrepareCard(1), 5);
    EXPECT_EQ(m_service->DistributeMedia(1, 3, 1), 7);
    EXPECT_EQ(m_service->RwEjectMedia(), 7);
    EXPECT_EQ(m_service->StopTDPolling(), 7);
    EXPECT_EQ(m_service->FillHopper(1, 1, 1, 0), 3);
    EXPECT_EQ(m_service->Dump(0, 1, 1), 7);
    EXPECT_EQ(m_service->CancelAsyncCommand(0), 5);
    EXPECT_EQ(m_service->SetHopperContent(false, 1, 1), 5);
    // This one answers 0 even when stopped, so only the empty call list at the end shows that
    // nothing was sent.
    EXPECT_EQ(m_service->ResetRetainedCounters(), 0);
    EXPECT_EQ(m_service->RwDetect(10), 7);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(DispenserOperationsTest, ContainerIndexesOtherThan0Or1NameNoHopper) {
    // A bad index gives the same answers as a stopped service, 3, 7 and 5, so the result does not
    // tell the two cases apart.
    EXPECT_EQ(m_service->FillHopper(1, 1, 1, 2), 3);
    EXPECT_EQ(m_service->FillHopper(1, 1, 1, -1), 3);
    EXPECT_EQ(m_service->Dump(2, 1, 1), 7);
    EXPECT_EQ(m_service->CancelAsyncCommand(5), 5);
    EXPECT_TRUE(Calls().empty());
    // Index 1 is valid and leads to peripheral 2, as the hoppers sit one above their container
    // index. It comes after the check for an empty list because it does send a call.
    EXPECT_EQ(m_service->CancelAsyncCommand(1), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"2 CommandReserved"}));
}

TEST_F(DispenserOperationsTest, RefusedReplaceAndDumpAllStillResetCounter174) {
    m_mode.counters.SetValue(174, 9, true);
    Sim("answer 0 ExecuteReserved 0x80002011");
    EXPECT_EQ(m_service->ReplaceDispenser(), 3);
    EXPECT_EQ(Counter(174), 0);
    // The counter is set to 9 again, since the first half has already brought it to 0 and the
    // second reset would otherwise prove nothing.
    m_mode.counters.SetValue(174, 9, true);
    Sim("answer 0 DumpAll 0x80004001");
    EXPECT_EQ(m_service->DumpAll(), 3);
    EXPECT_EQ(Counter(174), 0);
}

TEST_F(DispenserOperationsTest, HopperContentRetainedCountersAndTheTrashBoxAlarm) {
    // The first argument picks the hopper: true goes to peripheral 2 and false to peripheral 1, as
    // the call list below shows.
    EXPECT_EQ(m_service->SetHopperContent(true, 1234, 50), 0);
    Sim("answer 1 HopperReserved 1");
    // A non-zero answer from the library turns into 5. The refused call still appears in the list,
    // because it was sent before it was refused.
    EXPECT_EQ(m_service->SetHopperContent(false, 1, 2), 5);
    EXPECT_EQ(m_service->ResetRetainedCounters(), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"2 HopperReserved 1234 50", "1 HopperReserved 1 2",
                                                 "0 ResetCounters AVL_RETAINED_0 AVL_RETAINED_1 AVL_RETAINED_2 "
                                                 "AVL_RETAINED_3"}));
    EXPECT_EQ(m_service->RaiseTrashBoxExtractionAlarm(1), 0);
    EXPECT_EQ(m_mode.alarms.Get(CST_DISPENSER_COMP, 54), 1);
}

TEST_F(DispenserOperationsTest, VersionsKeepSevenCharactersAndTheFirmwareWaitsForItsCompletion) {
    // The buffer is filled with 9 so that a failed request can be seen to leave it alone.
    std::uint8_t firmware[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(m_service->GetRwFirmwareVersion(firmware), 5);
    EXPECT_EQ(firmware[0], 9);
    // The version is taken from this event, and the request after it succeeds with the stored
    // bytes.
    Sim("event return 0 313 1 data 0102030400000000");
    EXPECT_EQ(m_service->GetRwFirmwareVersion(firmware), 0);
    EXPECT_EQ(firmware[3], 4);

    // The text stays empty until SendGetVersion has fetched it, so the order of these three checks
    // matters.
    EXPECT_EQ(m_service->GetVersionText(), "");
    EXPECT_EQ(m_service->SendGetVersion(), 0);
    EXPECT_EQ(m_service->GetVersionText(), "1.00");
}

TEST_F(DispenserOperationsTest, TestDispenserRunsTheTestAndAnswers5OnFailure) {
    DispenserTestRequest request;
    request.firstContainer = 2;
    EXPECT_EQ(m_service->TestDispenser(&request), 0);
    EXPECT_EQ(m_service->GetCurrentCommand(), CMD_TEST);
    Sim("answer 0 TestFunctionRecord 0x80002001");
    // A library error gives 5 here, while the plain commands in the table above answer 3 to the
    // same error code.
    EXPECT_EQ(m_service->TestDispenser(&request), 5);
}

TEST_F(TicketOperationsTest, TheTicketDispenserMapsMediaTypeDestinationAndHopperNumber) {
    // This dispenser refuses the operation without a library call, which is why the list at the
    // end starts with DistributeMedia.
    EXPECT_EQ(m_service->PrepareCard(1), 5);
    EXPECT_EQ(m_service->DistributeMedia(1, 3, 1), 0);
    EXPECT_EQ(m_service->GetCurrentCommand(), CMD_DISTRIBUTE);
    EXPECT_EQ(m_service->FillHopper(2, 5, 10, 1), 0);
    // The media argument 3 arrives as 1, and hopper number 2 arrives as 1 on peripheral 1. The
    // token dispenser passes 1 3 1 unchanged and serves container 1 through peripheral 2.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"0 DistributeMedia 1 1 1", "1 PutIntoService 1 5 10 0"}));
}

TEST_F(ContactlessOperationsTest, TheContactlessDispenserCapsMediaTypeAndDestinationAt1) {
    EXPECT_EQ(m_service->DistributeMedia(1, 0, 0), 0);
    // Both 5 and -1 arrive as 1, while the zeros of the call before stay 0. A plain minimum with 1
    // would let the -1 through.
    EXPECT_EQ(m_service->DistributeMedia(1, 5, -1), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"0 DistributeMedia 1 0 0", "0 DistributeMedia 1 1 1"}));
}

// Derives from DispenserFixture directly, because the SetUp of the operation tests has already
// started the service before a test body could pass its own settings.
class LongVersionTest : public dispensertest::DispenserFixture {
protected:
    LongVersionTest() : DispenserFixture(CST_DISPENSER_COMP) {}
};

TEST_F(LongVersionTest, ATenCharacterVersionGivesItsFirstSeven) {
    StartClean({}, "SimVersions=ABCDEFGHIJ\n");
    Sim("event return 0 313 1 data 0102030405060708");
    EXPECT_EQ(m_service->SendGetVersion(), 0);
    // Ten characters are configured, A to J, and the text ends after G. The cut is silent, as
    // SendGetVersion still answers 0.
    EXPECT_EQ(m_service->GetVersionText(), "ABCDEFG");
}

}  // namespace
