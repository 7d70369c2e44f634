// The cash payment on the real cash service: the cash library with its board
// stand-in, its coin module on the coin module simulator's serial line. Coins
// go in through the simulator's control socket; the service's events reach
// the payment as the sales would hand them on.
#include <gtest/gtest.h>

#if defined(RORORODUZ_LIBRARY) && defined(DIO_LIBRARY) && defined(KIV_ESM2500SIM)

#include <filesystem>

#include "Appli/src/application/links/CashPaymentApplicationLink.h"
#include "tests/Appli/CashPaymentSupport.h"
#ifndef KIV_SIMCASH_LIBRARY
// Takes the build's SIMCASH_LIBRARY when no KIV_SIMCASH_LIBRARY is given, and does so ahead of the
// support headers included below.
#define KIV_SIMCASH_LIBRARY SIMCASH_LIBRARY
#endif
#include "KivBase/IComponentFactory.h"
#include "mmi/MMICodes.h"
#include "tests/CashService/RororoduzTestSupport.h"
#include "tests/support/Esm2500Sim.h"
#include "tests/support/TestRoot.h"

namespace {

using namespace std::chrono_literals;
using P = CRororoduzPayment;
constexpr int kCom = 1;
constexpr int kTillSerialCounter = 366;

// The service's answers and automatic events, kept for the test's thread.
class Recorder : public IComponent {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    int OnEvent(const CKIVEvent& event) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
        // The arrival of the refund preparation is kept apart from the list, so it is still known
        // after Take has emptied the events.
        if (event.GetUserType() == RORORODUZ_EVT_USERTYPE_PREPARE_REFUND) m_prepared = true;
        return 0;
    }
    // Moves the list out under the lock and leaves an empty one. Each event is thus handed over
    // once, in order of arrival, and is processed without holding the lock.
    std::vector<CKIVEvent> Take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_events, {});
    }
    bool Prepared() {
        std::lock_guard lock(m_mutex);
        return m_prepared;
    }

private:
    std::mutex m_mutex;
    std::vector<CKIVEvent> m_events;
    bool m_prepared = false;
};

class CashPaymentOnCashLibrary : public cashtest::CashPaymentFixture {
protected:
    // Builds the chain from the bottom up: files and settings, counters, dispatcher with its
    // subscriptions, coin module simulator, service, and last the payment. The subscriptions come
    // before the service starts, so that none of its early events is missed.
    void SetUp() override {
        CContextFile::SetNormalPath("..\\Data\\Context");
        CContextFile::SetBackupPath("D:\\KIV\\Data");
        const std::filesystem::path bin = m_root.Path() / "bin";
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(m_root.Path() / "D" / "KIV" / "log");
        // Both libraries are placed side by side in the test's own bin directory, which is where
        // the DllPath written below points.
        for (const char* library : {RORORODUZ_LIBRARY, DIO_LIBRARY}) {
            const std::filesystem::path from(library);
            std::filesystem::copy_file(from, bin / from.filename(), std::filesystem::copy_options::overwrite_existing);
        }
        m_root.WriteFile("Data/Parameters/Rororoduz.ini",
                         "[RORORODUZ_MODULE]\nTraceLevel=5\nDllPath=" + (bin / "libRororoduz_Brenlo.so").string() +
                             "\n[Rororoduz]\nBNA_Available=0\n");
        m_counters.Start();
        ASSERT_EQ(m_counters.SetValue(kTillSerialCounter, 77, false), 0);  // the coin box is identified
        // The alarm, counter and servitude components are registered under their numbers before
        // the service starts.
        m_mode.components[ALARM_COMP] = &m_alarms;
        m_mode.components[MAINTENANCE_COUNTER_COMP] = &m_counters;
        m_mode.components[SERVITUDE_COMP] = &m_servitude;
        CDispatcher::GetInstance().Start();
        for (EEventType type : {AUTO_EVENT, RETURN_EVENT})
            CDispatcher::GetInstance().Subscribe(RORORODUZ_COMP, type, &m_events);
        m_module = std::make_unique<testsupport::Esm2500Sim>(KIV_ESM2500SIM, kCom);
        m_service = MakeOwned<CRororoduz>();
        m_service->SetTiming({2000ms, 100ms});
        ASSERT_EQ(m_service->Start(), 0);
        // Goes on only after the simulator has counted more than five polls, which shows that the
        // service and the coin module are talking.
        ASSERT_TRUE(testsupport::WaitFor([&] { return m_module->Number("polls") > 5; }, 60s));
        m_cash = MakeCashPaymentCash(*m_service);
        MakeOnService();
    }
    // Takes things down from the user to the used: the payment calls the service and the service
    // publishes through the dispatcher, so the dispatcher stops last.
    void TearDown() override {
        payment.reset();
        if (m_service) m_service->Stop();
        m_service.reset();
        CDispatcher::GetInstance().Stop();
    }
    // Replaces the fixture's scripted cash with the real service. No simulated clock is handed
    // over here, so moving tick would not steer this payment.
    void MakeOnService() {
        CRororoduzPayment::Links links;
        links.application = &app;
        links.transaction = &tx;
        links.holdQueue = &hold;
        links.trace = &trace;
        links.resolve = [this] { return CashPaymentComponents{&bridge, m_cash.get(), &receipts, &alarms}; };
        payment = std::make_unique<CRororoduzPayment>(links);
        ASSERT_EQ(payment->Activate(), AUTOMATON_OK);
    }
    // Hands the service's events to the payment, on this thread, until `done`.
    bool Follow(const std::function<bool()>& done) {
        // The condition is looked at after a whole batch has been fed, so it must be one that
        // lasts; a state passed through in the middle of a batch can go unnoticed.
        return testsupport::WaitFor(
            [&] {
                for (const CKIVEvent& event : m_events.Take()) (void)Feed(event);
                return done();
            },
            60s);
    }
    // Opens the acceptance once the coin module is in service (refused until then); the
    // acceptance has started when the service says so.
    void Accept(std::uint32_t amount) {
        ASSERT_EQ(m_service->AcceptPayment(amount, 60), 0);
        bool started = false;
        ASSERT_TRUE(testsupport::WaitFor(
            [&] {
                // Events taken here are not fed to the payment. The tests therefore open the
                // acceptance first and start the payment afterwards, so that it sees the
                // insertions that follow.
                for (const CKIVEvent& event : m_events.Take()) {
                    if (event.GetUserType() == RORORODUZ_EVT_USERTYPE_ACCEPTED_PAYMENT) started = true;
                    // Status 0 is the refusal: the request is made again each time, until the coin
                    // module is ready to take it.
                    if (event.GetUserType() == RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT && event.GetStatus() == 0)
                        (void)m_service->AcceptPayment(amount, 60);
                }
                // Both conditions are needed: the service has announced the start, and the
                // simulated acceptor is physically open for a coin.
                return started && m_module->Control("counts").ends_with("acceptor open");
            },
            60s));
    }
    void Coin(int value) {
        // The acceptor may be closed for a while, for example between two coins, so the coin is
        // dropped in only once it reports open again.
        ASSERT_TRUE(testsupport::WaitFor([&] { return m_module->Control("counts").ends_with("acceptor open"); }, 60s));
        m_module->Set("coin " + std::to_string(value));
    }

    testsupport::TestRoot m_root;
    cashtest::FakeModeAccess m_mode;
    testsupport::RecordingAlarms m_alarms;
    CMaintenanceCounter m_counters{MAINTENANCE_COUNTER_COMP};
    cashtest::FakeServitude m_servitude;
    Recorder m_events;
    std::unique_ptr<testsupport::Esm2500Sim> m_module;
    OwnedPtr<CRororoduz> m_service;
    std::unique_ptr<ICashPaymentCash> m_cash;
};

TEST_F(CashPaymentOnCashLibrary, TwoCoinsPayTheSaleAndTheUndeliveredTokenIsReturnedOrClaimed) {
    // Two items at 10 make 20 due, which is the amount the acceptance is opened for and what the
    // two coins add up to.
    Basket(10, 2);
    ASSERT_NO_FATAL_FAILURE(Accept(20));
    ASSERT_EQ(payment->StartPayment(), AUTOMATON_OK);
    Coin(10);
    ASSERT_TRUE(Follow([&] { return tx.GetPaidAmount() == 10; }));
    EXPECT_EQ(payment->GetRemainingAmount(), 10);
    Coin(10);
    ASSERT_TRUE(Follow([&] { return State() == P::STATE_IDLE; }));
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0], (std::pair<int, int>{AUTOMATON_EVT_USERTYPE_PAY_END, P::PAYMENT_DONE}));

    // One token delivered: the price of the other is owed. The coin module gives back what its
    // hoppers allow; what it does not give back is claimed.
    Deliver(1);
    // Of the 20 paid, one delivered token keeps 10, so 10 is owed.
    ASSERT_EQ(m_service->PrepareRefund(10), 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_events.Prepared(); }, 60s));
    (void)m_events.Take();
    // The service's answer was taken from the recorder and not fed to the payment, so the
    // transaction is told by hand that the preparation has been answered.
    tx.SetPrepareRefundAnswered(true);
    app.posted.clear();
    ASSERT_EQ(payment->StartRefund(), AUTOMATON_OK);
    ASSERT_TRUE(Follow([&] { return State() == P::STATE_IDLE || State() == P::STATE_RORORODUZ_CLAIM; }));
    // How the 10 is split depends on the hoppers, so the test checks the sum of change and claim
    // and accepts either end state.
    EXPECT_EQ(tx.GetChangeAmount() + tx.GetClaimAmount(), 10);
    if (State() == P::STATE_RORORODUZ_CLAIM) {
        EXPECT_EQ(receipts.log.claims, 1);
        // The claim screen waits for its timer; firing it by hand lets the refund end.
        Timer(P::RORORODUZ_SCREEN_TIMER);
    }
    EXPECT_EQ(State(), P::STATE_IDLE);
    ASSERT_FALSE(Sent().empty());
    EXPECT_EQ(Sent().back().first, AUTOMATON_EVT_USERTYPE_REFUND_END);
}

TEST_F(CashPaymentOnCashLibrary, ACancelAfterOneCoinPaysThatCoinBack) {
    Basket(20, 1);
    ASSERT_NO_FATAL_FAILURE(Accept(20));
    ASSERT_EQ(payment->StartPayment(), AUTOMATON_OK);
    Coin(10);
    ASSERT_TRUE(Follow([&] { return tx.GetPaidAmount() == 10; }));
    // With 10 of 20 inserted money is still due, so the cancel is accepted; the coin then comes
    // back as change and nothing is left to claim.
    Mmi(MMICode(KIVMMI_EVT_USERTYPE_ACTION), KIVMMI_ACTION_CANCEL);
    ASSERT_TRUE(Follow([&] { return State() == P::STATE_IDLE; }));
    EXPECT_EQ(tx.GetChangeAmount(), 10);
    ASSERT_FALSE(Sent().empty());
    EXPECT_EQ(Sent().back(), (std::pair<int, int>{AUTOMATON_EVT_USERTYPE_CANCEL, 0}));
    EXPECT_EQ(tx.GetClaimAmount(), 0);
}

}  // namespace

#endif
