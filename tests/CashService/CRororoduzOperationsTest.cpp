// The forwarded cash operations: guards, busy retries, interpretation and
// the call the library saw.
#include <functional>

#include "Services/Inta/EIntaResult.h"
#include "tests/CashService/RororoduzTestSupport.h"

using namespace cashtest;

namespace {

class CashOperations : public CashServiceTest {};

// One forwarded operation: the call on the service and the exact text that the library's call log
// must then hold.
struct Row {
    const char* operation;  // the library's operation, as its call log names it
    std::function<int(CRororoduz&)> call;
    const char* seen;
};

// Shared by the started and the unstarted test. Several rows pin down arguments that change on the
// way: box 5 of MoveIntoBox arrives as 4, CHS_SingleFunc_EnCash(9) arrives as 0, PutIntoService
// gains a final 0 and IsAllowtoDump a leading 1. Booleans are logged as 1 or 0.
const Row kRows[] = {
    {"Encash", [](CRororoduz& s) { return s.Encash(); }, "Encash()"},
    {"PayBack", [](CRororoduz& s) { return s.Payback(); }, "PayBack()"},
    {"Refund", [](CRororoduz& s) { return s.Refund(70); }, "Refund(70)"},
    {"PrepareRefund", [](CRororoduz& s) { return s.PrepareRefund(30); }, "PrepareRefund(30)"},
    {"GetPaymentMeans", [](CRororoduz& s) { return s.GetPaymentMeans(0); }, "GetPaymentMeans(0)"},
    {"DrumsFilling", [](CRororoduz& s) { return s.StartDrumsFilling(); }, "DrumsFilling()"},
    {"GetPeripheralModuleStatus", [](CRororoduz& s) { return s.GetPeripheralModuleStatus(2); },
     "GetPeripheralModuleStatus(2)"},
    {"MoneyatOutlet", [](CRororoduz& s) { return s.MoneyatOutlet(true); }, "MoneyatOutlet(1)"},
    {"SingleFuncEnCash", [](CRororoduz& s) { return s.CHS_SingleFunc_EnCash(9); }, "SingleFuncEnCash(0)"},
    {"TestFunction", [](CRororoduz& s) { return s.TestFunction(1, 2, 3); }, "TestFunction(1,2,3)"},
    {"BNA_Maint_Retract", [](CRororoduz& s) { return s.KIV_BNA_Maint_Retrack(); }, "BNA_Maint_Retract()"},
    {"UpdateBNRFrmw", [](CRororoduz& s) { return s.KIV_BNA_UpdateFirmware("D:\\fw\\bnr.bin"); },
     "UpdateBNRFrmw(D:\\fw\\bnr.bin)"},
    {"MoveIntoBox", [](CRororoduz& s) { return s.MoveIntoBox(5, 2, 40); }, "MoveIntoBox(4,2,40)"},
    {"PutIntoService", [](CRororoduz& s) { return s.PutIntoService(2, 77, 3, 100); }, "PutIntoService(2,77,3,100,0)"},
    {"IsAllowtoDump", [](CRororoduz& s) { return s.IsAllowtoDump(6); }, "IsAllowtoDump(1,6)"},  // the coin till
    {"AcceptOpenning", [](CRororoduz& s) { return s.BoxSecuAcceptOpening(0); }, "AcceptOpenning(0)"},
    {"StartDIOSignal", [](CRororoduz& s) { return s.StartDIOSignal(3, true); }, "StartDIOSignal(3,1)"},
    {"TestDioFunction", [](CRororoduz& s) { return s.TestDioFunction(2, false); }, "TestDioFunction(2,0)"},
};

}  // namespace

TEST_F(CashOperations, EachRowReachesItsLibraryCallAndAnswers0) {
    CRororoduz& service = Started();
    for (const Row& row : kRows) {
        // The log is emptied for each row, so the comparison proves that the operation made this
        // one call and no other.
        m_sim->ClearCalls();
        // TestDioFunction's library answers 1 for a board function that worked.
        const int expected = std::string(row.operation) == "TestDioFunction" ? 3 : 0;
        EXPECT_EQ(row.call(service), expected) << row.operation;
        EXPECT_EQ(Calls(), std::vector<std::string>{row.seen}) << row.operation;
    }
}

TEST_F(CashOperations, BeforeStartEveryGuardRefusesWithoutACall) {
    // 7 is the answer of an operation whose interface is not there yet. It comes from the service
    // itself, as the empty call log at the end shows.
    for (const Row& row : kRows) EXPECT_EQ(row.call(Service()), 7) << row.operation;
    EXPECT_EQ(Service().ResetAR(true), 7);
    EXPECT_EQ(Service().ReinitCHS(), 7);
    // These two do not report the missing start: the list is accepted with 0, and passenger
    // detection simply reads as false.
    EXPECT_EQ(Service().SetBillsAcceptationList({1, 2}), 0);
    EXPECT_FALSE(Service().GetPassengerDetection());
    EXPECT_TRUE(Calls().empty());
}

TEST_F(CashOperations, LocalOperationsOfAStartedServiceCallNothing) {
    CRororoduz& service = Started();
    EXPECT_EQ(service.ResetAR(false), 0);
    EXPECT_EQ(service.UnLockCHSDoor(), 0);
    // Answers 7 before the start and 0 after it, without a library call in either case.
    EXPECT_EQ(service.ReinitCHS(), 0);
    EXPECT_EQ(service.SetBillsAcceptationList({}), 0);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(CashOperations, BusyLibraryRetryCountsAndInterpretation) {
    CRororoduz& service = Started();
    struct Case {
        const char* operation;
        std::function<int(CRororoduz&)> call;
        const char* seen;
        // Counts every attempt, the first included: 31 is one call and 30 repeats, 30 is the total
        // of a loop of 30, and 1 means that busy is not retried at all.
        std::size_t calls;
    } cases[] = {
        {"Encash", [](CRororoduz& s) { return s.Encash(); }, "Encash()", 31},                                     // R1
        {"ResetRecycler", [](CRororoduz& s) { return s.ResetRecycler(true, false); }, "ResetRecycler(1,0)", 30},  // R2
        {"IsAllowtoDump", [](CRororoduz& s) { return s.IsAllowtoDump(0); }, "IsAllowtoDump(1,0)", 1},             // R4
        {"AcceptOpenning", [](CRororoduz& s) { return s.BoxSecuAcceptOpening(0); }, "AcceptOpenning(0)", 30},
    };
    for (const auto& c : cases) {
        m_sim->ClearCalls();
        // A count of -1 makes the library give this answer to every attempt, so the loop runs to
        // its limit.
        m_sim->Script(c.operation, INTA_RESULT_BUSY, -1);
        // Running out of attempts looks the same to the caller for each operation, whatever its
        // limit.
        EXPECT_EQ(c.call(service), 3) << c.operation;
        EXPECT_EQ(CountOf(c.seen), c.calls) << c.operation;
        // Takes the busy answer away again before the next case.
        m_sim->Script(c.operation, 0, 0);
    }
    // Busy a few times, then accepted.
    m_sim->ClearCalls();
    // Four busy answers and then an accepted one make five calls.
    m_sim->Script("Refund", INTA_RESULT_BUSY, 4);
    EXPECT_EQ(service.Refund(5), 0);
    EXPECT_EQ(CountOf("Refund(5)"), 5u);
    // Any other refusal ends the loop at once.
    m_sim->ClearCalls();
    m_sim->Script("Payback", INTA_RESULT_NOT_LOCKED, -1);
    m_sim->Script("PayBack", INTA_RESULT_NOT_LOCKED, -1);
    // A refusal other than busy gives the caller the same 3 as an exhausted loop; only the single
    // logged call tells them apart.
    EXPECT_EQ(service.Payback(), 3);
    EXPECT_EQ(CountOf("PayBack()"), 1u);
}

TEST_F(CashOperations, DenyPaymentRetriesBusyAndXfsTimeOut111Times) {
    CRororoduz& service = Started();
    // Both answers mean "try again" here, and each alone uses up the full 111 attempts, the first
    // one included.
    for (std::uint32_t answer : {INTA_RESULT_XFS_TIMEOUT, INTA_RESULT_BUSY}) {
        m_sim->ClearCalls();
        m_sim->Script("DenyPayment", answer, -1);
        EXPECT_EQ(service.DenyPayment(100, 5), 3);
        EXPECT_EQ(CountOf("DenyPayment(100,5)"), 111u);
    }
    m_sim->Script("DenyPayment", 0, 0);
    EXPECT_EQ(service.DenyPayment(100, 5), 0);
}

TEST_F(CashOperations, QueuedCommandNotTakenInTimeIsAFailure) {
    CRororoduz& service = Started();
    // Shortens the wait for the command to be taken. With the command thread held, the time runs
    // out and Encash answers 3.
    m_sim->SetTakeTimeout(20ms);
    m_sim->HoldCommandThread(true);
    EXPECT_EQ(service.Encash(), 3);
    // Lets the command thread run again, so that it is not still held when the fixture is taken
    // down.
    m_sim->HoldCommandThread(false);
}

TEST_F(CashOperations, AfterStopTheAcceptorIsGoneAndTheOtherInterfacesAreNotStarted) {
    CRororoduz& service = Started();
    ASSERT_EQ(service.Stop(), 0);
    // Drops whatever the start and the stop logged, so the empty log at the end speaks only for
    // the refused calls.
    m_sim->ClearCalls();
    // A stopped service refuses with the same 7 as one that was never started, for the acceptor as
    // well as for the drums, hoppers, doors and board functions.
    EXPECT_EQ(service.Encash(), 7);
    EXPECT_EQ(service.CountCoinDrums(), 7);
    EXPECT_EQ(service.TestCoinAcceptor(), 7);
    EXPECT_EQ(service.Hopper_DenyExtraction(1), 7);
    EXPECT_EQ(service.BoxSecuGetDoorsStatus(), 7);
    EXPECT_EQ(service.TestDioFunction(1, true), 7);
    EXPECT_TRUE(Calls().empty());
}
