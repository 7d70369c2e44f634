// The QR-code and hopper-board automatons' results go into the running
// payment automaton, whose notifications come back to the host as events.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/Event.h"
#include "rororoduz/src/AutomatonNotification.h"
#include "Services/Inta/CashCodes.h"
#include "tests/rororoduz/BoxFixture.h"
#include "tests/rororoduz/PaymentAutomatonFixture.h"

namespace {

using namespace std::chrono_literals;
using paymenttest::FakeDevice;

// A real payment automaton runs on three fake devices, and device results are injected at the
// peripheral's own entry points rather than into the automaton. The automaton works
// asynchronously, so the tests wait for a completion, a state or a device command before they look
// at the host's record. The peripheral owns the automaton while this fixture owns the devices.
// That is why the automaton is installed before it is started, and stopped and removed before the
// devices go.
class PeriphForwardedResults : public BoxFixture {
protected:
    PeriphForwardedResults() {
        // The folder named in the devices' log paths, made under the test root before the
        // automaton starts.
        std::filesystem::create_directories(m_root.Path() / "D/KIV/log");
        CRororoduzPeriph& periph = Periph();
        m_auto = new CRororoduzAutomaton(&periph, &m_coins, &m_notes, &m_qr, nullptr);
        // Ownership passes to the peripheral here. m_auto stays a plain pointer, valid until the
        // destructor replaces the automaton.
        periph.ReplacePaymentAutomaton(rororoduzautomatons::Owned<CRororoduzAutomaton>(m_auto));
        m_auto->StartAutomaton();
    }
    ~PeriphForwardedResults() override {
        // This cannot be left to the base class: the members of this class, the devices among
        // them, are destroyed before the base and its peripheral, so the automaton would outlive
        // what it drives.
        m_auto->StopAutomaton();
        Periph().ReplacePaymentAutomaton(nullptr);  // deleted before the fake devices it drives
    }

    // The host's events from `mark` on, payment means left out: (return?, type, command).
    std::vector<std::vector<std::uint32_t>> EventsSince(std::size_t mark) const {
        std::vector<std::vector<std::uint32_t>> out;
        const auto events = m_host.Events();
        for (std::size_t i = mark; i < events.size(); ++i) {
            // Only the automatic event is skipped; a completion stays in the list whatever its
            // type number is.
            if (!events[i].isReturn && events[i].eventType == cash::EVT_PAYMENT_MEANS) continue;
            out.push_back({events[i].isReturn ? 1u : 0u, events[i].eventType, events[i].xfsCommand});
        }
        return out;
    }
    // Looks through the whole record from the start of the test and ignores the completion's type.
    // A second wait for the same command would end at once on the old completion, and a failed
    // command ends the wait too, so the caller checks the type afterwards.
    bool WaitReturn(std::uint32_t command) {
        return testsupport::WaitFor(
            [&] {
                for (const auto& event : m_host.Events())
                    if (event.isReturn && event.xfsCommand == command) return true;
                return false;
            },
            60s);
    }

    // Declared before the devices because they receive it at construction, and members are built
    // in this order.
    paymenttest::Recorder m_commands;
    FakeDevice<CCHSAutomaton> m_coins{"CHS", m_commands, "D://KIV//log//FakeChs"};
    FakeDevice<CBNAAutomaton> m_notes{"BNA", m_commands, "D://KIV//log//FakeBna"};
    FakeDevice<CQRCODEAutomaton> m_qr{"QR", m_commands, "D://KIV//log//FakeQr"};
    CRororoduzAutomaton* m_auto = nullptr;  // owned by the peripheral
};

TEST_F(PeriphForwardedResults, AQrCodePaymentStartsIsPaidEndsAndIsEncashed) {
    // The QR-code automaton answers each command as a working one does; its
    // encash reports the 30 it holds.
    m_qr.SetAnswer(
        [this](CRororoduzAutomaton*, std::uint32_t command, const std::uint32_t*) {
            AutomatonNotification answer;
            // The answer carries the code of the command it belongs to. Command 2 gets the value
            // 30, the others 0.
            answer.code = command;
            answer.result = 1;
            answer.value = command == 2 ? 30 : 0;
            Periph().OnQRCODEAutomatonNotification(&answer);
        },
        m_auto);

    m_auto->SendStartTransaction(30, 60000, false, false, true);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !AutoEvents(cash::EVT_PAYMENT_STARTED).empty(); }, 60s));
    // The started event alone is not enough: the payment below has to meet a running transaction.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return m_auto->State() == CRororoduzAutomaton::RORORODUZ_AUTO_TRANSACTION_RUNNING; }, 60s));

    AutomatonNotification paid;
    paid.code = 7;
    // In the answers above result is the 1 of a success; for code 7 it is a sum.
    paid.result = 30;  // the amount paid
    Periph().OnQRCODEAutomatonNotification(&paid);
    ASSERT_TRUE(WaitReturn(cash::CMD_ACCEPT_PAYMENT));

    using cash::CMD_ACCEPT_PAYMENT;
    // The completion comes last, and WaitReturn has already seen it, so the list is complete and
    // its order can be compared exactly.
    EXPECT_EQ(EventsSince(0), (std::vector<std::vector<std::uint32_t>>{{0, 1601, CMD_ACCEPT_PAYMENT},
                                                                       {0, 1602, CMD_ACCEPT_PAYMENT},
                                                                       {0, 1605, CMD_ACCEPT_PAYMENT},
                                                                       {1, 1, CMD_ACCEPT_PAYMENT}}));
    const auto insertions = AutoEvents(1602);
    const cash::CPayloadReader insertion(insertions[0].data.data(), insertions[0].data.size());
    // ReadExact suits this record, which has nothing behind it. The end report below carries a
    // list after its fixed part and is read with Read.
    const auto inserted = insertion.ReadExact<cash::RororoduzMoneyInsertion>();
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->kind, cash::MONEY_KIND_QRCODE);
    EXPECT_EQ(inserted->value, 30u);
    EXPECT_EQ(inserted->remaining, 0);
    const auto end = AutoEvents(1605)[0];
    const auto report = cash::CPayloadReader(end.data.data(), end.data.size()).Read<cash::RororoduzPaymentReport>();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->price, 30u);
    EXPECT_EQ(report->inserted, 30u);
    EXPECT_EQ(report->changePossible, 1);

    // Taken once the payment is completed, so that the encash sequence stands alone.
    const std::size_t mark = m_host.Events().size();
    m_auto->SendNoParameterUserEvent(CRororoduzAutomaton::kRequestEncash);
    ASSERT_TRUE(WaitReturn(cash::CMD_ENCASH));
    EXPECT_EQ(EventsSince(mark),
              (std::vector<std::vector<std::uint32_t>>{{0, 1607, cash::CMD_ENCASH}, {1, 1, cash::CMD_ENCASH}}));
    std::uint32_t encashed = 0;
    const auto encash = AutoEvents(1607);
    ASSERT_EQ(encash[0].data.size(), sizeof encashed);
    std::memcpy(&encashed, encash[0].data.data(), sizeof encashed);
    EXPECT_EQ(encashed, 30u);
}

TEST_F(PeriphForwardedResults, AHopperBoardPayoutCountsInTheRunningRefund) {
    m_host.DeclareVariable(kPeriph, "GLOBAL_AMOUNT", 300);
    m_host.DeclareVariable(kPeriph, "REFUNDED_AMOUNT", 0);
    // Four coins of 10 make the 40 to refund.
    const std::uint32_t coins[2] = {4, 0};
    m_auto->SendRefund(coins, true, nullptr, false, 40);
    // The refund must have reached the coin module, or the payout below would not fall into a
    // running refund.
    ASSERT_TRUE(m_commands.WaitCommand("CHS refund 4,0"));

    // The hopper board paid two coins of 10 while the coin module still works.
    AutomatonNotification payout;
    payout.code = 0;
    payout.result = 1;
    payout.value = 20;
    payout.pieces = RororoduzPieceMap{{10, 2}};
    Periph().OnRororoduzCardAutomatonNotification(&payout);
    // Read without waiting, as the host's counters change within the call: 300 - 20 = 280 and 0 +
    // 20 = 20.
    EXPECT_EQ(m_host.Variable(kPeriph, "GLOBAL_AMOUNT"), 280);
    EXPECT_EQ(m_host.Variable(kPeriph, "REFUNDED_AMOUNT"), 20);

    const RororoduzPieceMap rest{{10, 2}};
    // The coin module reports the other half: 20 from the hopper board and 20 here leave 0 of the
    // 40.
    m_auto->SendRefundResult(CRororoduzAutomaton::kDeviceCoins, 0, 20, &rest);
    CRororoduzPeriph& periph = Periph();
    // The rest of the refund state is read only after this flag shows that the result is there.
    ASSERT_TRUE(testsupport::WaitFor([&] { return periph.PaymentState().refundListValid; }, 60s));
    EXPECT_EQ(periph.PaymentState().refundRemaining, 0u);
    EXPECT_TRUE(periph.PaymentState().refundSucceeded);
    // Both reports named two coins of 10; they are merged into one entry with a count of 4.
    ASSERT_EQ(periph.PaymentState().refundResult.pieces.size(), 1u);
    EXPECT_EQ(periph.PaymentState().refundResult.pieces.front().count, 4u);
    EXPECT_EQ(periph.PaymentState().refundResult.pieces.front().value, 10u);
}

}  // namespace
