// The built cash library's payment road as the host sees it, on the coin
// module simulator and the recycler's control library stand-in: a QR-code
// payment started, paid and ended, its encash, and a payment-means query; a
// coin sale and a note sale with their encash.
// The library reads its test-only settings once, when loaded: one test a process.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CashPayloads.h"
#include "Services/Inta/CPayloadReader.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ICmdAcceptor.h"
#include "sim/control/ControlClient.h"
#include "tests/rororoduz/LoadedLibraryFixture.h"
#include "tests/support/CashPayloadBytes.h"
#include "tests/support/Esm2500Sim.h"

namespace {

using namespace std::chrono_literals;
using testsupport::LoadedLibrary;
using testsupport::WaitFor;

// One event as the host got it: return or automatic, its type, its command.
struct Seen {
    bool isReturn;
    std::uint32_t eventType;
    std::uint32_t command;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << (s.isReturn ? "return " : "auto ") << s.eventType << "/" << s.command;
}

// A payment paid in full as the host sees it: the payment means announced for the
// amount due, the start, the payment and the means it leaves, the end.
const std::vector<Seen> kPaidPayment = {{false, cash::EVT_PAYMENT_MEANS, cash::CMD_GET_PAYMENT_MEANS},
                                        {false, cash::EVT_PAYMENT_STARTED, cash::CMD_ACCEPT_PAYMENT},
                                        {false, cash::EVT_MONEY_INSERTED, cash::CMD_ACCEPT_PAYMENT},
                                        {false, cash::EVT_PAYMENT_MEANS, cash::CMD_GET_PAYMENT_MEANS},
                                        {false, cash::EVT_TRANSACTION_END, cash::CMD_ACCEPT_PAYMENT},
                                        {true, 1, cash::CMD_ACCEPT_PAYMENT}};

class LoadedLibraryPayment : public LoadedLibrary {
protected:
    // The payment's, encash's and payment means' events from `mark` on; the
    // devices' own reports left out.
    std::vector<Seen> SeenSince(std::size_t mark) const {
        std::vector<Seen> seen;
        const auto events = m_host.Events();
        for (std::size_t i = mark; i < events.size(); ++i) {
            const std::uint32_t command = events[i].xfsCommand;
            if (command != cash::CMD_ACCEPT_PAYMENT && command != cash::CMD_ENCASH && command != cash::CMD_PAYBACK &&
                command != cash::CMD_GET_PAYMENT_MEANS)
                continue;
            seen.push_back({events[i].isReturn, events[i].eventType, command});
        }
        return seen;
    }
    testsupport::CRecordingHost::Event FirstAuto(std::uint32_t eventType, std::size_t mark) const {
        const auto events = m_host.Events();
        for (std::size_t i = mark; i < events.size(); ++i)
            if (!events[i].isReturn && events[i].eventType == eventType) return events[i];
        ADD_FAILURE() << "no " << eventType;
        return {};
    }
    // The money insertion report of the first 1604 from `mark` on; none when its size is not the report's.
    std::optional<cash::RororoduzMoneyInsertion> Insertion(std::size_t mark) const {
        const auto paid = FirstAuto(cash::EVT_MONEY_INSERTED, mark);
        return cash::CPayloadReader(paid.data.data(), paid.data.size()).ReadExact<cash::RororoduzMoneyInsertion>();
    }
    // The payment report of the first 1605 from `mark` on and the money it lists; none when either is unreadable.
    struct PaymentEnd {
        cash::RororoduzPaymentReport report;
        std::vector<cash::RororoduzMoneyEntry> money;
    };
    std::optional<PaymentEnd> TransactionEnd(std::size_t mark) const {
        const auto end = FirstAuto(cash::EVT_TRANSACTION_END, mark);
        const cash::CPayloadReader reader(end.data.data(), end.data.size());
        const auto report = reader.Read<cash::RororoduzPaymentReport>();
        if (!report) return std::nullopt;
        auto money = reader.List<cash::RororoduzMoneyEntry>(report->money);
        if (!money) return std::nullopt;
        return PaymentEnd{*report, std::move(*money)};
    }
    // 1601 from `mark` on: the payment takes money from here on.
    bool PaymentStarted(std::size_t mark) const {
        return WaitFor(
            [&] {
                const auto seen = SeenSince(mark);
                return std::find(seen.begin(), seen.end(),
                                 Seen{false, cash::EVT_PAYMENT_STARTED, cash::CMD_ACCEPT_PAYMENT}) != seen.end();
            },
            60s);
    }
};

TEST_F(LoadedLibraryPayment, AQrCodePaymentItsEncashAndAPaymentMeansQuery) {
    constexpr int kCom = 6;
    testsupport::Esm2500Sim module(KIV_ESM2500SIM, kCom);
    m_host.SetConfig("Rororoduz", "CnfCoinPortNumber", std::to_string(kCom));
    Load(false, 1);
    ASSERT_EQ(m_cash->Start(&m_host, &m_host), INTA_RESULT_OK);
    auto* acceptor = dynamic_cast<ICmdAcceptor*>(m_cash);
    ASSERT_NE(acceptor, nullptr);
    using cash::CMD_ACCEPT_PAYMENT;

    std::size_t mark = m_host.Events().size();
    ASSERT_EQ(acceptor->AcceptPayment(30, 60, 4), INTA_RESULT_OK);
    ASSERT_TRUE(PaymentStarted(mark));
    ASSERT_EQ(acceptor->QrCodePaymentDone(30), INTA_RESULT_OK);
    ASSERT_TRUE(WaitReturn(CMD_ACCEPT_PAYMENT, mark));
    EXPECT_EQ(SeenSince(mark), kPaidPayment);
    const auto insertion = Insertion(mark);
    ASSERT_TRUE(insertion);
    EXPECT_EQ(insertion->kind, cash::MONEY_KIND_QRCODE);
    EXPECT_EQ(insertion->value, 30u);
    EXPECT_EQ(insertion->remaining, 0);
    EXPECT_EQ(insertion->accepted, 1);
    const auto end = TransactionEnd(mark);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->report.price, 30u);
    EXPECT_EQ(end->report.inserted, 30u);
    EXPECT_EQ(end->report.changePossible, 1);
    EXPECT_TRUE(end->money.empty());  // a QR-code payment is no piece of money

    mark = m_host.Events().size();
    ASSERT_EQ(acceptor->Encash(), INTA_RESULT_OK);
    ASSERT_TRUE(WaitReturn(cash::CMD_ENCASH, mark));
    // QR-code money is never encashed by the library: 1607 of 0, then failure.
    EXPECT_EQ(SeenSince(mark),
              (std::vector<Seen>{{false, cash::EVT_ENCASHED, cash::CMD_ENCASH}, {true, 2, cash::CMD_ENCASH}}));
    EXPECT_EQ(FirstAuto(cash::EVT_ENCASHED, mark).data, (std::vector<std::uint8_t>{0, 0, 0, 0}));

    mark = m_host.Events().size();
    ASSERT_EQ(acceptor->GetPaymentMeans(0), INTA_RESULT_OK);
    ASSERT_TRUE(WaitReturn(cash::CMD_GET_PAYMENT_MEANS, mark));
    // No payment runs: answered at once.
    EXPECT_EQ(SeenSince(mark), (std::vector<Seen>{{false, cash::EVT_PAYMENT_MEANS, cash::CMD_GET_PAYMENT_MEANS},
                                                  {true, 1, cash::CMD_GET_PAYMENT_MEANS}}));
    EXPECT_EQ(FirstAuto(cash::EVT_PAYMENT_MEANS, mark).data, cashbytes::NoPaymentMeans());
    EXPECT_EQ(m_cash->Stop(), INTA_RESULT_OK);
}

class LoadedLibraryCoinSale : public LoadedLibraryPayment {
protected:
    static constexpr int kCom = 6;
    testsupport::Esm2500Sim module{KIV_ESM2500SIM, kCom};
    ICmdAcceptor* acceptor = nullptr;

    // Starts the library on the coin module simulator and sells one coin of 10.
    void SellOneCoin() {
        m_host.SetConfig("Rororoduz", "CnfCoinPortNumber", std::to_string(kCom));
        m_host.DeclareVariable("Rororoduz_TillHopper", "Serial_Number_Till", 77);
        Load(false, 1);
        ASSERT_EQ(m_cash->Start(&m_host, &m_host), INTA_RESULT_OK);
        acceptor = dynamic_cast<ICmdAcceptor*>(m_cash);
        ASSERT_NE(acceptor, nullptr);
        ASSERT_TRUE(CoinModuleInService());
        using cash::CMD_ACCEPT_PAYMENT;

        std::size_t mark = m_host.Events().size();
        ASSERT_EQ(acceptor->AcceptPayment(10, 60, 0), INTA_RESULT_OK);
        ASSERT_TRUE(PaymentStarted(mark));
        ASSERT_TRUE(WaitFor([&] { return module.Control("counts").ends_with("acceptor open"); }, 60s));
        module.Set("coin 10");
        ASSERT_TRUE(WaitReturn(CMD_ACCEPT_PAYMENT, mark));
        EXPECT_EQ(SeenSince(mark), kPaidPayment);
        const auto insertion = Insertion(mark);
        ASSERT_TRUE(insertion);
        EXPECT_EQ(insertion->kind, cash::MONEY_KIND_COIN);
        EXPECT_EQ(insertion->value, 10u);
        EXPECT_EQ(insertion->remaining, 0);
        EXPECT_EQ(insertion->accepted, 1);
        const auto end = TransactionEnd(mark);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->report.price, 10u);
        EXPECT_EQ(end->report.inserted, 10u);
        ASSERT_EQ(end->money.size(), 1u);
        EXPECT_EQ(end->money.front().count, 1u);
        EXPECT_EQ(end->money.front().kind, cash::MONEY_KIND_COIN);
        EXPECT_EQ(end->money.front().value, 10u);
    }
};

TEST_F(LoadedLibraryCoinSale, ACoinSaleOnTheCoinModuleSimulatorAndItsEncash) {
    ASSERT_NO_FATAL_FAILURE(SellOneCoin());
    std::size_t mark = m_host.Events().size();
    ASSERT_EQ(acceptor->Encash(), INTA_RESULT_OK);
    ASSERT_TRUE(WaitReturn(cash::CMD_ENCASH, mark));
    // 1607, then success; the coin left the module's escrow.
    EXPECT_EQ(SeenSince(mark),
              (std::vector<Seen>{{false, cash::EVT_ENCASHED, cash::CMD_ENCASH}, {true, 1, cash::CMD_ENCASH}}));
    EXPECT_EQ(FirstAuto(cash::EVT_ENCASHED, mark).data.size(), 4u);
    EXPECT_NE(module.Control("counts").find(" escrow 0 0 "), std::string::npos) << module.Control("counts");
    EXPECT_EQ(m_cash->Stop(), INTA_RESULT_OK);
}

TEST_F(LoadedLibraryCoinSale, APaybackOfTheCoinListsItInItsReport) {
    ASSERT_NO_FATAL_FAILURE(SellOneCoin());
    const std::size_t mark = m_host.Events().size();
    ASSERT_EQ(acceptor->PayBack(), INTA_RESULT_OK);
    ASSERT_TRUE(WaitReturn(cash::CMD_PAYBACK, mark));
    EXPECT_EQ(SeenSince(mark),
              (std::vector<Seen>{{false, cash::EVT_PAYBACK_REPORT, cash::CMD_PAYBACK}, {true, 1, cash::CMD_PAYBACK}}));
    const auto event = FirstAuto(cash::EVT_PAYBACK_REPORT, mark);
    const cash::CPayloadReader reader(event.data.data(), event.data.size());
    const auto report = reader.Read<cash::RororoduzPaybackReport>();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->paidBack, 10u);
    const auto money = reader.List<cash::RororoduzMoneyEntry>(report->money);
    ASSERT_TRUE(money);
    ASSERT_EQ(money->size(), 1u);
    EXPECT_EQ(money->front().kind, cash::MONEY_KIND_COIN);
    EXPECT_EQ(money->front().value, 10u);
    EXPECT_EQ(money->front().count, 1u);
    EXPECT_EQ(m_cash->Stop(), INTA_RESULT_OK);
}

// The recycler's control library stand-in lies in the program folder, as the machine's does.
TEST_F(LoadedLibraryPayment, ANoteSaleOnTheRecyclerStandInAndItsEncash) {
    constexpr int kCom = 6;
    testsupport::Esm2500Sim module(KIV_ESM2500SIM, kCom);
    m_host.SetConfig("Rororoduz", "CnfCoinPortNumber", std::to_string(kCom));
    m_host.SetConfig("Rororoduz", "BNA_Available", "1");
    m_host.DeclareVariable("Rororoduz_TillHopper", "Serial_Number_Till", 77);
    m_host.DeclareVariable("Rororoduz", "GLOBAL_AMOUNT", 5000);
    m_host.DeclareVariable("Rororoduz", "BANKNOTE_TILL_AMOUNT", 3000);
    Load(false, 1);
    ASSERT_EQ(m_cash->Start(&m_host, &m_host), INTA_RESULT_OK);
    auto* acceptor = dynamic_cast<ICmdAcceptor*>(m_cash);
    ASSERT_NE(acceptor, nullptr);
    ASSERT_TRUE(CoinModuleInService());
    sim::ControlClient recycler;
    ASSERT_TRUE(recycler.Connect(m_root.Path() / "Run" / "bnr.sock"));
    using cash::CMD_ACCEPT_PAYMENT;

    std::size_t mark = m_host.Events().size();
    ASSERT_EQ(acceptor->AcceptPayment(100, 60, 0), INTA_RESULT_OK);
    ASSERT_TRUE(PaymentStarted(mark));
    // A note of 10 (the recycler counts hundredths, the payment tenths).
    ASSERT_EQ(recycler.Send("note 1000").rfind("ok", 0), 0u);
    ASSERT_TRUE(WaitReturn(CMD_ACCEPT_PAYMENT, mark));
    const auto insertion = Insertion(mark);
    ASSERT_TRUE(insertion);
    EXPECT_EQ(insertion->kind, cash::MONEY_KIND_BANKNOTE);
    EXPECT_EQ(insertion->value, 100u);
    EXPECT_EQ(insertion->remaining, 0);
    EXPECT_EQ(insertion->accepted, 1);

    mark = m_host.Events().size();
    ASSERT_EQ(acceptor->Encash(), INTA_RESULT_OK);
    ASSERT_TRUE(WaitReturn(cash::CMD_ENCASH, mark));
    EXPECT_EQ(SeenSince(mark),
              (std::vector<Seen>{{false, cash::EVT_ENCASHED, cash::CMD_ENCASH}, {true, 1, cash::CMD_ENCASH}}));
    EXPECT_EQ(FirstAuto(cash::EVT_ENCASHED, mark).data.size(), 4u);
    // Both totals count tenths; the cash-in held its note and reported it.
    EXPECT_EQ(m_host.Variable("Rororoduz", "GLOBAL_AMOUNT"), 5100);
    EXPECT_EQ(m_host.Variable("Rororoduz", "BANKNOTE_TILL_AMOUNT"), 3100);
    EXPECT_FALSE(HostAlarm("ALARM_BNA_ENCASH_FAIL"));
    EXPECT_EQ(m_cash->Stop(), INTA_RESULT_OK);
}

}  // namespace
