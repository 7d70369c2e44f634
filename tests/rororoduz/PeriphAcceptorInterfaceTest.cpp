// The acceptor entry points: each command reaches its handler on the thread
// the dispatch gives it, a refused precondition passes nothing, and the
// operations that answer at once answer before they return.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "rororoduz/src/chsautomaton/CCHSAutomaton.h"
#include "Services/Inta/CashCodes.h"
#include "tests/rororoduz/PaymentRoadFixture.h"

namespace {

using namespace periphtest;
using Auto = CRororoduzAutomaton;

class PeriphAcceptorInterface : public PaymentRoadFixture {};

// Runs every row against one started peripheral and compares the steps noted for that call, in
// order and with their thread. A direct command has to be complete when its call returns, while a
// queued one is awaited to its end before the next row begins.
TEST_F(PeriphAcceptorInterface, EachCommandReachesItsHandlerOnItsThread) {
    CRororoduzPeriph& periph = Started();
    struct Case {
        const char* name;
        std::function<std::uint32_t()> call;
        // Expected as the value of each step note the call leaves.
        std::uint32_t code;
        const char* handler;  // the handler's first trace: key and text
        const char* handlerText;
        // True when the main thread runs the command, false when the calling thread does.
        bool queued;
        bool dispatched = true;  // passes the dispatch; else its row's handler is run directly
    };
    const Case cases[] = {
        {"AcceptExtraction", [&] { return periph.AcceptExtraction(); }, cash::CMD_ACCEPT_EXTRACTION,
         "TreatAcceptExtraction", "Begin", false},
        {"DenyExtraction", [&] { return periph.DenyExtraction(); }, cash::CMD_DENY_EXTRACTION, "TreatDenyExtraction",
         "Begin", false},
        {"DenyPayment", [&] { return periph.DenyPayment(10, 5); }, cash::CMD_DENY_PAYMENT, "TreatDenyPayment", "In",
         false},
        {"ResetMaintenanceCounters", [&] { return periph.ResetMaintenanceCounters("CNT_X"); },
         cash::CMD_RESET_MAINTENANCE_COUNTERS, "TreatResetMaintenanceCounters", "Begin", false},
        {"GetPeripheralModuleStatus", [&] { return periph.GetPeripheralModuleStatus(1); }, cash::CMD_GET_MODULE_STATUS,
         "TreatGetPeripheralModuleStatus", "Begin", false, false},
        {"Encash", [&] { return periph.Encash(); }, cash::CMD_ENCASH, "TreatEncash", "In", true},
        {"PayBack", [&] { return periph.PayBack(); }, cash::CMD_PAYBACK, "TreatPayBack", "In", true},
        {"Refund", [&] { return periph.Refund(0); }, cash::CMD_REFUND, "TreatRefund", "In", true},
        {"SuperviseHoppers", [&] { return periph.SuperviseHoppers(true); }, cash::CMD_SUPERVISE,
         "TreatSuperviseHoppers", "In", true},
    };
    const std::thread::id caller = std::this_thread::get_id();
    // Traces are counted over the whole test, so the expected ends are measured from this starting
    // count.
    const int endsBefore = Traces("ThreadGlobalFid", "End of exec async cmd");
    int queued = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Notes of earlier rows stay in the list; this index marks where those of the present call
        // begin.
        const std::size_t from = m_steps.Notes().size();
        // The command steps of this call: "passed", "handed over" and "run", each with its thread.
        const auto steps = [&] {
            std::vector<std::pair<RororoduzStep, bool>> taken;
            // A fresh copy on each call, since the main thread may add notes while the wait below
            // repeats the lambda.
            const auto notes = m_steps.Notes();
            for (auto note = notes.begin() + static_cast<std::ptrdiff_t>(from); note != notes.end(); ++note) {
                const bool command = note->step == RororoduzStep::CommandPassed ||
                                     note->step == RororoduzStep::CommandHandedOver ||
                                     note->step == RororoduzStep::CommandRun;
                if (command) {
                    // A note with another code would mean that a different command ran during this
                    // row.
                    EXPECT_EQ(note->value, c.code);
                    // The flag is true when the step was noted on the test's own thread.
                    taken.emplace_back(note->step, note->thread == caller);
                }
            }
            return taken;
        };
        using Taken = std::vector<std::pair<RororoduzStep, bool>>;
        EXPECT_EQ(c.call(), INTA_RESULT_OK);
        if (!c.queued) {
            // Run on the caller's thread: done before the call returned, nothing handed over.
            EXPECT_EQ(Traces(c.handler, c.handlerText), 1);
            // AcceptExtraction, for example, must give passed and run, both on this thread.
            // GetPeripheralModuleStatus is the row with dispatched false and must give run alone.
            EXPECT_EQ(steps(), c.dispatched
                                   ? (Taken{{RororoduzStep::CommandPassed, true}, {RororoduzStep::CommandRun, true}})
                                   : (Taken{{RororoduzStep::CommandRun, true}}));
            continue;
        }
        // Handed to the main thread, which runs it after taking it.
        ASSERT_TRUE(testsupport::WaitFor([&] { return steps().size() >= 3; }, 60s));
        // Encash, for example, is passed and handed over on this thread, then run on another,
        // hence the false in the last pair.
        EXPECT_EQ(steps(), (Taken{{RororoduzStep::CommandPassed, true},
                                  {RororoduzStep::CommandHandedOver, true},
                                  {RororoduzStep::CommandRun, false}}));
        ASSERT_TRUE(WaitTrace(c.handler, c.handlerText));
        // Holding the next row back until this command has ended keeps its notes out of that row's
        // slice and leaves the handler free. Encash, the first queued row, waits for endsBefore +
        // 1 and SuperviseHoppers, the fourth, for endsBefore + 4.
        EXPECT_TRUE(WaitTrace("ThreadGlobalFid", "End of exec async cmd", endsBefore + ++queued));
    }
    // Every queued command ran once, by its EXEC_ name.
    for (const char* name : {"EXEC_AC_ENCASH", "EXEC_AC_PAYBACK", "EXEC_AC_REFUND", "EXEC_AC_SUPERVISE"}) {
        EXPECT_TRUE(WaitTrace("TreateAsycCmd", name)) << name;
    }
    // Read after the ends of the queued commands were awaited, so no later command can still add
    // to the count.
    EXPECT_EQ(Traces("TreatExecuteCmd", "Not Treat Cmd"), 0);
}

// Each row sets up its obstacle, makes the call and checks that the refusal comes back as the
// return code, with no step passed and no completion sent to the host. The rows share one
// peripheral and nothing undoes an arrangement, so the tag control and the coin module stay
// disconnected for the rows after them. Keep that in mind when adding or reordering rows.
TEST_F(PeriphAcceptorInterface, ARefusedPreconditionPassesNothing) {
    CRororoduzPeriph& periph = Started();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<std::uint32_t()> call;
        const char* refusal;  // traced under the operation's name; null for none
        std::uint32_t command;
    };
    const Case cases[] = {
        {"SuperviseHoppers", [&] { m_factory.TagControl()->SetConnected(false); },
         [&] { return periph.SuperviseHoppers(true); }, "ERROR - Hopper card is disconnected", cash::CMD_SUPERVISE},
        {"ResetMaintenanceCounters", [] {}, [&] { return periph.ResetMaintenanceCounters(""); }, nullptr, 902},
        {"CountCoinDrums", [&] { m_factory.ESM2500()->SetDisconnected(true); }, [&] { return periph.CountCoinDrums(); },
         "Failure because disconnected", cash::CMD_COUNT_COIN_DRUMS},
        {"DrumsFilling", [&] { periph.SetAlarm("ALARM_COIN_OUTOFSERVICE"); }, [&] { return periph.DrumsFilling(); },
         "Command impossible in this state", cash::CMD_DRUMS_FILLING},
        {"StopDrumsFilling", [] {}, [&] { return periph.StopDrumsFilling(); },
         "This function is not start so we cannot stop it", cash::CMD_DRUMS_FILLING},
        {"GetPeripheralModuleStatus", [] {}, [&] { return periph.GetPeripheralModuleStatus(3); }, "ERROR type...",
         cash::CMD_GET_MODULE_STATUS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Taken after the arrangement, so that only the call itself can change the count.
        const int passed = m_steps.Count(RororoduzStep::CommandPassed);
        EXPECT_EQ(c.call(), INTA_RESULT_PERIPHERAL_FAILURE);
        if (c.refusal) {
            EXPECT_EQ(Traces(c.name, c.refusal), 1);
        }
        EXPECT_EQ(m_steps.Count(RororoduzStep::CommandPassed), passed);
        // DrumsFilling and StopDrumsFilling share one command code, so this check covers
        // completions of both.
        EXPECT_TRUE(Of(c.command, true).empty());
    }
    // These are totals for the whole test, so start-up and the arrangements must not hand over or
    // run a command either.
    EXPECT_EQ(m_steps.Count(RororoduzStep::CommandHandedOver), 0);
    EXPECT_EQ(m_steps.Count(RororoduzStep::CommandRun), 0);
    // The coin automaton was not asked whether a replenishment runs while its module was out of service.
    EXPECT_FALSE(periph.CoinAutomaton()->IsRecyclerReplenishment());
}

// Builds the peripheral without Started(), so Start is not called. Each refund field first gets a
// value unlike its reset value, as a field that was already 0 or false could not show that
// AcceptPayment cleared it.
TEST_F(PeriphAcceptorInterface, BeforeStartNothingRunsAndAcceptPaymentStillResetsTheRefundState) {
    m_periph = Make(PaymentTimings());
    CRororoduzPeriph& periph = *m_periph;
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.refundRemaining = 7; });
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.prepareRemaining = 7; });
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.refundResult.pieces.push_back({}); });
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.refundResult.refundedAmount = 7; });
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.refundListValid = true; });
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.notesPrepared = true; });
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.coinsPrepared = true; });
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.notePreparedAmount = 7; });
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.coinPreparedAmount = 7; });
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.refundAttempts = 7; });
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.prepareSucceeded = true; });
    // Set like the others but expected to survive, which separates a reset of chosen fields from
    // replacing the whole state.
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.refundSucceeded = true; });

    // The refusal and the reset go together: the call returns not started, yet the fields checked
    // next have been cleared.
    EXPECT_EQ(periph.AcceptPayment(100, 0, 1), INTA_RESULT_NOT_STARTED);
    EXPECT_EQ(periph.PaymentState().refundRemaining, 0u);
    EXPECT_EQ(periph.PaymentState().prepareRemaining, 0u);
    EXPECT_TRUE(periph.PaymentState().refundResult.pieces.empty());
    EXPECT_EQ(periph.PaymentState().refundResult.refundedAmount, 0u);
    EXPECT_FALSE(periph.PaymentState().refundListValid);
    EXPECT_FALSE(periph.PaymentState().notesPrepared);
    EXPECT_FALSE(periph.PaymentState().coinsPrepared);
    EXPECT_EQ(periph.PaymentState().notePreparedAmount, 0u);
    EXPECT_EQ(periph.PaymentState().coinPreparedAmount, 0u);
    EXPECT_EQ(periph.PaymentState().refundAttempts, 0);
    EXPECT_FALSE(periph.PaymentState().prepareSucceeded);
    EXPECT_TRUE(periph.PaymentState().refundSucceeded);  // kept

    EXPECT_EQ(periph.QrCodePaymentDone(100), INTA_RESULT_NOT_STARTED);
    EXPECT_EQ(periph.GetPaymentMeans(0), INTA_RESULT_NOT_STARTED);
    EXPECT_EQ(periph.GetPeripheralModuleStatus(1), INTA_RESULT_NOT_STARTED);
    EXPECT_EQ(periph.DrumsFilling(), INTA_RESULT_NOT_STARTED);
    EXPECT_EQ(periph.Encash(), INTA_RESULT_NOT_STARTED);
    // A refusal before the start reaches the caller as a return code alone, with no event of
    // either kind.
    EXPECT_TRUE(m_host.Events().empty());
    // Released here without Stop, since it was never started; TearDown then finds null and skips
    // its own Stop.
    m_periph.reset();
}

TEST_F(PeriphAcceptorInterface, PaymentMeansWhileIdleAreAnsweredBeforeTheCallReturns) {
    CRororoduzPeriph& periph = Started();
    // Start may already have sent events, so the positions are counted from here.
    const std::size_t mark = m_host.Events().size();
    EXPECT_EQ(periph.GetPaymentMeans(0), INTA_RESULT_OK);
    const auto events = m_host.Events();
    // Reading the events at once, without a wait, is what proves the answer came before the
    // return. The test must stop on a wrong size because the indices below rely on two new events.
    ASSERT_EQ(events.size(), mark + 2);
    // The order matters: the payment means come first and the completion closes the command.
    EXPECT_FALSE(events[mark].isReturn);
    EXPECT_EQ(events[mark].eventType, static_cast<std::uint32_t>(cash::EVT_PAYMENT_MEANS));
    EXPECT_EQ(events[mark].xfsCommand, static_cast<std::uint32_t>(cash::CMD_GET_PAYMENT_MEANS));
    EXPECT_TRUE(events[mark + 1].isReturn);
    EXPECT_EQ(events[mark + 1].eventType, 1u);
    EXPECT_EQ(events[mark + 1].xfsCommand, static_cast<std::uint32_t>(cash::CMD_GET_PAYMENT_MEANS));
    // While idle the question does not go through the queued execution, unlike during a payment.
    EXPECT_EQ(Traces("TreateAsycCmd", "EXEC_AC_GETPAYMENTMEANS"), 0);
}

TEST_F(PeriphAcceptorInterface, PaymentMeansDuringAPaymentComeFromTheAutomaton) {
    CRororoduzPeriph& periph = Started();
    // A QR-code payment of one second: the question is answered when it ends.
    ASSERT_EQ(Accept(500, 1, 4), INTA_RESULT_OK);
    // Asking before the payment is running could get the immediate answer of the idle case
    // instead.
    ASSERT_TRUE(WaitState(Auto::RORORODUZ_AUTO_TRANSACTION_RUNNING));
    // The payment may itself have reported its means by now, so the answer has to raise this
    // count.
    const std::size_t means = AutoOf(cash::EVT_PAYMENT_MEANS).size();
    EXPECT_EQ(periph.GetPaymentMeans(0), INTA_RESULT_OK);
    ASSERT_TRUE(WaitCompletions(cash::CMD_GET_PAYMENT_MEANS, 1));
    // The wait accepts one or more completions; this requires exactly one, of type 1.
    EXPECT_EQ(Completions(cash::CMD_GET_PAYMENT_MEANS), std::vector<std::uint32_t>{1});
    EXPECT_GT(AutoOf(cash::EVT_PAYMENT_MEANS).size(), means);
    // One trace shows that the question took the queued path this time.
    EXPECT_EQ(Traces("TreateAsycCmd", "EXEC_AC_GETPAYMENTMEANS"), 1);
}

TEST_F(PeriphAcceptorInterface, TheIntrusionStateCarriesTheMaintenanceMode) {
    CRororoduzPeriph& periph = Started();
    EXPECT_EQ(periph.SetMaintenanceMode(true), INTA_RESULT_OK);
    EXPECT_EQ(periph.SendIntrusionState(), INTA_RESULT_OK);
    // No wait is needed, as the event is sent before SendIntrusionState returns.
    const auto state = AutoOf(cash::EVT_INTRUSION_STATE);
    ASSERT_EQ(state.size(), 1u);
    EXPECT_EQ(state[0].xfsCommand, static_cast<std::uint32_t>(cash::CMD_INTRUSION_STATE));
    // The payload is a single byte, 1 here because maintenance mode was switched on just before.
    EXPECT_EQ(state[0].data, std::vector<std::uint8_t>{1});
    // For these two calls only the return code is checked.
    EXPECT_EQ(periph.StartSoundSignal(1, 2, 3), INTA_RESULT_OK);
    EXPECT_EQ(periph.SwitchScreen(4), INTA_RESULT_OK);
}

}  // namespace
