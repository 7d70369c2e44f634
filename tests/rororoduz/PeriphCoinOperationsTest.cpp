// The coin module operations over the fake module driver: each command's
// answers, the encash into the coin box and the coin refunds.
#include <map>
#include <string>
#include <vector>

#include "rororoduz/src/coinhopper/CCoinHopper.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/CashCodes.h"
#include "tests/rororoduz/BoxFixture.h"

namespace {

// Runs the coin module's open, close, pay back, encash, refund and status against a fake driver,
// starting from known box counts. A table pairs an operation with a way the module may respond and
// lists the result, alarms, counts and commands expected; further tests follow the arithmetic of
// encash and refund. Encash works from totals: the coin box count in the answer less the till's
// counter is what was gained. A refund has two steps, prepare and release, and adds what an
// earlier prepare had set aside. The payment state carries the inserted and prepared amounts
// between these operations.
constexpr std::int32_t kDollar = 10;  // coin type 1, first coin type
constexpr std::int32_t kFifty = 5;    // coin type 0, second coin type
constexpr std::int32_t kDollarWeight = 8;
constexpr std::int32_t kFiftyWeight = 6;

using Calls = std::vector<std::string>;

class CoinOperations : public BoxFixture {
protected:
    void SetUp() override {
        CRororoduzPeriph& periph = Periph();
        // Sixteen entries of 0, so a coin type that gets no value below is worth nothing and
        // weighs nothing.
        periph.GetCurrency()->m_Coins.assign(16, 0);
        periph.GetCurrency()->m_Weights.assign(16, 0);
        periph.GetCurrency()->m_Coins[1] = kDollar;
        periph.GetCurrency()->m_Coins[0] = kFifty;
        periph.GetCurrency()->m_Weights[1] = kDollarWeight;
        periph.GetCurrency()->m_Weights[0] = kFiftyWeight;
        // Recycler 1 and change hopper 1 hold type 1, the second ones type 0. The module's first
        // coin is therefore the one with the higher type index, which matters when reading the
        // TILL_TYPE counters.
        periph.Boxes().Vault(0)->SetItemType(1);
        periph.Boxes().Vault(1)->SetItemType(0);
        periph.Boxes().Vault(0)->SetNbItem(50, false);
        periph.Boxes().Vault(1)->SetNbItem(40, false);
        periph.Boxes().Hopper(0)->SetItemType(1);
        periph.Boxes().Hopper(1)->SetItemType(0);
        periph.Boxes().Hopper(0)->SetNbItem(20, false);
        periph.Boxes().Hopper(1)->SetNbItem(30, false);
        m_host.DeclareVariable(kPeriph, "TILL_TYPE_0_COINS", 0);
        // An encash answer of 120 coins counts against this 100 as a gain of 20.
        m_host.DeclareVariable(kPeriph, "TILL_TYPE_1_COINS", 100);
        m_host.DeclareVariable(kPeriph, "COIN_TILL_AMOUNT", 0);
        // Four inserted coins worth 35, that is 3 x 10 + 5. A successful pay back or encash sets
        // the coin count to 0.
        periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.txCoinAmount = 35; });
        periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.txCoinCount = 4; });
    }

    CFakeESM2500& Module() { return *m_factory.ESM2500(); }
    std::int32_t Var(const std::string& name) const { return m_host.Variable(kPeriph, name); }
    bool Alarm(const std::string& name) { return Periph().GetAlarmState(name); }
    // The module's failure went to the device error report.
    bool ErrorReported() const { return !Traces("RaiseCHSErrorCode").empty() || !AutoEvents(3501).empty(); }
    // The coins put out of recyclers 1 and 2, which the module gives apart from its answer.
    void CoinsOut(std::int16_t first, std::int16_t second) {
        CHSCoinOutputInfo output;
        output.count[0] = first;
        output.count[1] = second;
        Module().SetCoinOutputInfo(output);
    }

    // The encash answer: 120 coins of the first type in the coin box, recyclers unchanged.
    static CHSEvent EncashAnswer(std::uint32_t result = E_RESULT_SUCCESS) {
        CHSEvent answer;
        answer.type = CHS_EVENT_ENCASH_TO_COINBOX;
        answer.result = result;
        // A total and not a gain: with 100 in the till's counter it means 20 new coins, or 200.
        answer.boxCoinCount[0] = 120;
        // The same counts as in SetUp, so taking them over changes nothing in the table rows.
        answer.hopper[0].coinCount = 50;
        answer.hopper[1].coinCount = 40;
        return answer;
    }
    // The prepare answer of three coins of the first type taken from recycler 1.
    static CHSEvent PrepareAnswer(std::uint32_t result = E_RESULT_SUCCESS) {
        CHSEvent answer;
        answer.type = CHS_EVENT_PREPARE_REFUND;
        answer.result = result;
        // 50 less the three coins; the other stores keep their counts from SetUp.
        answer.hopper[0].coinCount = 47;
        answer.hopper[1].coinCount = 40;
        answer.hopper[2].coinCount = 20;
        answer.hopper[3].coinCount = 30;
        return answer;
    }
};

// ---- One table over the module's answers ----

enum class Op { Open, Close, PayBack, Encash, Refund, Status };
// Refused and NoAnswer arrive as an answer with a failing result, NotSent makes the driver call
// itself fail. On the main command of an operation the first two go to the device error report,
// NotSent does not.
enum class Reply { Success, Refused, NoAnswer, NotSent };

// One row: the operation, the command whose reply is scripted and the state expected afterwards.
// What a row leaves alone keeps its value from SetUp, such as 4 inserted coins and 50 in recycler
// 1.
struct AnswerCase {
    const char* name;
    Op op;
    const char* command;  // the command whose answer the row scripts
    // Has to be the event type belonging to the command, because the scripted answer is kept under
    // it; otherwise the row's refusal would not reach the command.
    std::uint32_t type;
    Reply reply;
    bool result;
    bool error;  // reported to the device error report
    // 0 for a failed operation and for those that give no amount.
    std::uint32_t amount;
    // After an open this is false just when the acceptor command was answered with a failure. A
    // command that was not sent, or a transaction that did not start, leaves it true.
    bool acceptorOpen;  // m_bCoinAcceptorOpen afterwards
    // Raised when the prepare of a refund or the status could not be sent; the other commands that
    // fail to go out leave it alone.
    bool disconnected;  // ALARM_COIN_DISCONNECTED afterwards
    // Raised by a status answered with a failure, be it a refusal or a missing answer.
    bool outOfService;  // ALARM_COIN_OUTOFSERVICE afterwards
    // 0 once the coins were paid back or encashed, otherwise still 4.
    std::uint32_t txCount;
    // 47 as soon as the counts of the prepare were taken over, even if the release then fails. A
    // prepare without an answer leaves 50, although the scripted event says 47.
    std::int32_t vault0;
    // The full list in order, so an extra or repeated command fails the row.
    Calls calls;
};

// GoogleTest finds this function through the argument's type, so it has to stay in the namespace
// of that type. A failing row is then shown by its name.
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class CoinAnswers : public CoinOperations, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(CoinAnswers, ResultsAlarmsAndCounts) {
    const AnswerCase& c = GetParam();
    CRororoduzPeriph& periph = Periph();
    // Good answers for both commands come first, kept side by side by their types. The switch
    // below then replaces the one the row is about.
    Module().SetAnswer(EncashAnswer());
    Module().SetAnswer(PrepareAnswer());
    CoinsOut(3, 0);
    switch (c.reply) {
        case Reply::Success:
            break;
        case Reply::Refused:
        case Reply::NoAnswer: {
            const std::uint32_t result = c.reply == Reply::Refused ? E_RESULT_REFUSED : E_RESULT_NO_ANSWER;
            // A failing answer still carries its counts, so the rows can show whether these are
            // used: those of a refused prepare are, those of a prepare without an answer are not.
            CHSEvent answer = c.type == CHS_EVENT_ENCASH_TO_COINBOX ? EncashAnswer(result)
                              : c.type == CHS_EVENT_PREPARE_REFUND  ? PrepareAnswer(result)
                                                                    : CHSEvent{};
            // Needed for the plain event, which was not given a type; the other two get the value
            // they already hold.
            answer.type = c.type;
            answer.result = result;
            Module().SetAnswer(answer);
            break;
        }
        case Reply::NotSent:
            Module().Script().SetResult(c.command, false);
            break;
    }

    // Not 0, so an operation that fails without writing the amount would show 77 against the
    // expected 0.
    std::uint32_t amount = 77;
    std::map<std::uint32_t, std::uint32_t> pieces;
    // Matches the three coins of CoinsOut() and the 47 left in the prepare answer.
    const std::uint32_t coins[2] = {3, 0};
    bool result = false;
    switch (c.op) {
        case Op::Open:
            result = periph.RealModeCoinOpen(false);
            break;
        case Op::Close:
            result = periph.RealModeCoinClose();
            // Close hands back no amount, so the variable is set to the 0 of its rows; status and
            // open do the same.
            amount = 0;
            break;
        case Op::PayBack:
            result = periph.RealModeCoinPayBack(&amount, &pieces);
            break;
        case Op::Encash:
            result = periph.RealModeCoinEncash(&amount);
            break;
        case Op::Refund:
            result = periph.RealModeCoinRefund(coins, &amount, &pieces);
            break;
        case Op::Status:
            result = periph.RefreshCoinModuleStatus(0);
            amount = 0;
            break;
    }
    if (c.op == Op::Open) amount = 0;

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(ErrorReported(), c.error);
    EXPECT_EQ(amount, c.amount);
    EXPECT_EQ(periph.IsCoinAcceptorOpen(), c.acceptorOpen);
    EXPECT_EQ(Alarm("ALARM_COIN_DISCONNECTED"), c.disconnected);
    EXPECT_EQ(Alarm("ALARM_COIN_OUTOFSERVICE"), c.outOfService);
    EXPECT_EQ(periph.PaymentState().txCoinCount, c.txCount);
    EXPECT_EQ(periph.Boxes().Vault(0)->GetNbItem(), c.vault0);
    EXPECT_EQ(Module().Script().Calls(), c.calls);
    // Only an encash the module accepted books the coin box.
    const bool booked = c.op == Op::Encash && c.result;
    // An encash whose closing transaction control was refused is booked too, since the coins are
    // in the box by then.
    EXPECT_EQ(Var("TILL_TYPE_1_COINS"), booked ? 120 : 100);
    EXPECT_EQ(Var("COIN_TILL_AMOUNT"), booked ? 200 : 0);
    EXPECT_EQ(periph.Boxes().Till()->GetNbItem(), booked ? 20 : 0);
    // A refund counts its coins only when they left the module.
    EXPECT_EQ(pieces, (c.op == Op::Refund && c.result ? std::map<std::uint32_t, std::uint32_t>{{10, 3}}
                                                      : std::map<std::uint32_t, std::uint32_t>{}));
}

// The transaction is started before the acceptor is opened. If it does not start, the list ends
// there and the acceptor gets no command.
const Calls kOpen = {"SendTransactionControl(0)", "SendOpenAccepter()"};
const Calls kTransaction = {"SendTransactionControl(0)"};
const Calls kClose = {"SendCloseAccepter()"};
const Calls kCancel = {"SendCancelPay()"};
// The closing transaction control follows an encash that succeeded; after a failed one the
// transaction is not closed and the shorter list applies.
const Calls kEncash = {"SendEncashToCoinbox()", "SendTransactionControl(1)"};
const Calls kEncashOnly = {"SendEncashToCoinbox()"};
// The release follows a prepare that was accepted; after a refused one the list ends with the
// prepare, even when coins came out.
const Calls kRefund = {"SendPrepareRefund(3, 0)", "SendReleaseRefund()"};
const Calls kPrepare = {"SendPrepareRefund(3, 0)"};
const Calls kStatus = {"SendStatus()"};

// These names fill the type column of the table. TC serves two operations: the transaction an open
// starts and the one an encash closes.
constexpr auto OA = CHS_EVENT_OPEN_ACCEPTER;
constexpr auto TC = CHS_EVENT_TRANSACTION_CONTROL;
constexpr auto CA = CHS_EVENT_CLOSE_ACCEPTER;
constexpr auto CP = CHS_EVENT_CANCEL_PAY;
constexpr auto EN = CHS_EVENT_ENCASH_TO_COINBOX;
constexpr auto PR = CHS_EVENT_PREPARE_REFUND;
constexpr auto RR = CHS_EVENT_RELEASE_REFUND;
constexpr auto ST = CHS_EVENT_STUTAS;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Coin, CoinAnswers, ::testing::Values(
    //         name                      op          command                   type reply            result error amount open  disc   oos    tx vault
    AnswerCase{"open",                   Op::Open,   "SendOpenAccepter",       OA, Reply::Success,  true,  false, 0,   true,  false, false, 4, 50, kOpen},
    AnswerCase{"open_refused",           Op::Open,   "SendOpenAccepter",       OA, Reply::Refused,  false, true,  0,   false, false, false, 4, 50, kOpen},
    AnswerCase{"open_no_answer",         Op::Open,   "SendOpenAccepter",       OA, Reply::NoAnswer, false, true,  0,   false, false, false, 4, 50, kOpen},
    AnswerCase{"open_not_sent",          Op::Open,   "SendOpenAccepter",       OA, Reply::NotSent,  false, false, 0,   true,  false, false, 4, 50, kOpen},
    AnswerCase{"open_no_transaction",    Op::Open,   "SendTransactionControl", TC, Reply::Refused,  false, false, 0,   true,  false, false, 4, 50, kTransaction},
    AnswerCase{"open_transaction_silent",Op::Open,   "SendTransactionControl", TC, Reply::NotSent,  false, false, 0,   true,  false, false, 4, 50, kTransaction},
    AnswerCase{"close",                  Op::Close,  "SendCloseAccepter",      CA, Reply::Success,  true,  false, 0,   false, false, false, 4, 50, kClose},
    AnswerCase{"close_refused",          Op::Close,  "SendCloseAccepter",      CA, Reply::Refused,  false, true,  0,   false, false, false, 4, 50, kClose},
    AnswerCase{"close_no_answer",        Op::Close,  "SendCloseAccepter",      CA, Reply::NoAnswer, false, true,  0,   false, false, false, 4, 50, kClose},
    AnswerCase{"close_not_sent",         Op::Close,  "SendCloseAccepter",      CA, Reply::NotSent,  false, false, 0,   false, false, false, 4, 50, kClose},
    AnswerCase{"payback",                Op::PayBack,"SendCancelPay",          CP, Reply::Success,  true,  false, 35,  false, false, false, 0, 50, kCancel},
    AnswerCase{"payback_refused",        Op::PayBack,"SendCancelPay",          CP, Reply::Refused,  false, true,  0,   false, false, false, 4, 50, kCancel},
    AnswerCase{"payback_no_answer",      Op::PayBack,"SendCancelPay",          CP, Reply::NoAnswer, false, true,  0,   false, false, false, 4, 50, kCancel},
    AnswerCase{"payback_not_sent",       Op::PayBack,"SendCancelPay",          CP, Reply::NotSent,  false, false, 0,   false, false, false, 4, 50, kCancel},
    AnswerCase{"encash",                 Op::Encash, "SendEncashToCoinbox",    EN, Reply::Success,  true,  false, 200, false, false, false, 0, 50, kEncash},
    AnswerCase{"encash_refused",         Op::Encash, "SendEncashToCoinbox",    EN, Reply::Refused,  false, true,  0,   false, false, false, 4, 50, kEncashOnly},
    AnswerCase{"encash_no_answer",       Op::Encash, "SendEncashToCoinbox",    EN, Reply::NoAnswer, false, true,  0,   false, false, false, 4, 50, kEncashOnly},
    AnswerCase{"encash_not_sent",        Op::Encash, "SendEncashToCoinbox",    EN, Reply::NotSent,  false, false, 0,   false, false, false, 4, 50, kEncashOnly},
    // The closing transaction control refused: only traced.
    AnswerCase{"encash_not_closed",      Op::Encash, "SendTransactionControl", TC, Reply::Refused,  true,  false, 200, false, false, false, 0, 50, kEncash},
    AnswerCase{"refund",                 Op::Refund, "SendPrepareRefund",      PR, Reply::Success,  true,  false, 30,  false, false, false, 4, 47, kRefund},
    // Refused after paying three coins: those are refunded, nothing is released.
    AnswerCase{"refund_prepare_refused", Op::Refund, "SendPrepareRefund",      PR, Reply::Refused,  true,  true,  30,  false, false, false, 4, 47, kPrepare},
    AnswerCase{"refund_prepare_no_answer",Op::Refund,"SendPrepareRefund",      PR, Reply::NoAnswer, false, true,  0,   false, false, false, 4, 50, kPrepare},
    AnswerCase{"refund_prepare_not_sent",Op::Refund, "SendPrepareRefund",      PR, Reply::NotSent,  false, false, 0,   false, true,  false, 4, 50, kPrepare},
    AnswerCase{"refund_release_refused", Op::Refund, "SendReleaseRefund",      RR, Reply::Refused,  false, true,  0,   false, false, false, 4, 47, kRefund},
    AnswerCase{"refund_release_no_answer",Op::Refund,"SendReleaseRefund",      RR, Reply::NoAnswer, false, true,  0,   false, false, false, 4, 47, kRefund},
    AnswerCase{"refund_release_not_sent",Op::Refund, "SendReleaseRefund",      RR, Reply::NotSent,  false, false, 0,   false, false, false, 4, 47, kRefund},
    AnswerCase{"status",                 Op::Status, "SendStatus",             ST, Reply::Success,  true,  false, 0,   false, false, false, 4, 50, kStatus},
    AnswerCase{"status_refused",         Op::Status, "SendStatus",             ST, Reply::Refused,  false, true,  0,   false, false, true,  4, 50, kStatus},
    AnswerCase{"status_no_answer",       Op::Status, "SendStatus",             ST, Reply::NoAnswer, false, true,  0,   false, false, true,  4, 50, kStatus},
    AnswerCase{"status_not_sent",        Op::Status, "SendStatus",             ST, Reply::NotSent,  false, false, 0,   false, true,  false, 4, 50, kStatus}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- Encash ----

TEST_F(CoinOperations, EncashBooksWhatTheCoinBoxGainedAndResynchronisesTheRecyclers) {
    CRororoduzPeriph& periph = Periph();
    CHSEvent answer = EncashAnswer();
    answer.boxCoinCount[1] = 0;       // nothing of the second type: left alone
    answer.hopper[0].coinCount = 44;  // recycler 1 differs: taken over
    answer.hopper[1].coinCount = 12;
    answer.hopper[1].removed = 1;  // recycler 2's count not usable
    Module().SetAnswer(answer);
    // The box count of 0 for this type is not read as a loss of nine coins: the counter stays at
    // 9.
    m_host.DeclareVariable(kPeriph, "TILL_TYPE_0_COINS", 9);
    // Compared as a difference, so the check does not depend on what the till weighed before.
    const std::int32_t weightBefore = periph.Boxes().Till()->ActualTillWeight();

    std::uint32_t amount = 0;
    const std::size_t writesBefore = m_host.VariableWrites().size();
    EXPECT_TRUE(periph.RealModeCoinEncash(&amount));
    // 120 - 100 = 20 coins of 10, which is 200.
    EXPECT_EQ(amount, 20u * kDollar);
    // The count and the amount in one write: a power cut leaves both or neither.
    std::vector<std::string> tillWrites;
    const std::vector<std::string> writes = m_host.VariableWrites();
    // Leaves out the writes made before the encash and those that name no till variable.
    for (std::size_t i = writesBefore; i < writes.size(); ++i) {
        if (writes[i].find("TILL_") != std::string::npos) tillWrites.push_back(writes[i]);
    }
    EXPECT_EQ(tillWrites, std::vector<std::string>{"TILL_TYPE_1_COINS=120 COIN_TILL_AMOUNT=200"});
    EXPECT_EQ(Var("TILL_TYPE_1_COINS"), 120);
    EXPECT_EQ(Var("TILL_TYPE_0_COINS"), 9);
    EXPECT_EQ(Var("COIN_TILL_AMOUNT"), 200);
    EXPECT_EQ(periph.Boxes().Till()->GetNbItem(), 20);
    // 20 coins of weight 8 add 160.
    EXPECT_EQ(periph.Boxes().Till()->ActualTillWeight() - weightBefore, 20 * kDollarWeight);
    EXPECT_TRUE(Traced("RealModeCoinEncash", "NbOneDoller[120]Original[100]"));
    EXPECT_EQ(periph.Boxes().Vault(0)->GetNbItem(), 44);
    // The answer says 12 but marks the recycler as removed, so 40 stays.
    EXPECT_EQ(periph.Boxes().Vault(1)->GetNbItem(), 40);

    // Both types, without an out value: booked, but the amount counter is not.
    answer.boxCoinCount[0] = 125;
    // The counters stand at 120 and 9 by now, so the new totals bring 5 and 6 coins, and the till
    // goes from 20 to 31.
    answer.boxCoinCount[1] = 15;
    Module().SetAnswer(answer);
    EXPECT_TRUE(periph.RealModeCoinEncash(nullptr));
    EXPECT_EQ(Var("TILL_TYPE_1_COINS"), 125);
    EXPECT_EQ(Var("TILL_TYPE_0_COINS"), 15);
    // The amount counter moves together with the out value; without one it keeps its 200.
    EXPECT_EQ(Var("COIN_TILL_AMOUNT"), 200);
    EXPECT_EQ(periph.Boxes().Till()->GetNbItem(), 31);
}

TEST_F(CoinOperations, EncashValuesOutsideTheCoinListAreZero) {
    CRororoduzPeriph& periph = Periph();
    // The lists end before type 1, so the index of the coins gained lies outside them and yields
    // neither value nor weight.
    periph.GetCurrency()->m_Coins = {kFifty};  // no value at type 1
    periph.GetCurrency()->m_Weights = {kFiftyWeight};
    Module().SetAnswer(EncashAnswer());
    // Starts at 5 so that the 0 written by the encash can be seen.
    std::uint32_t amount = 5;
    EXPECT_TRUE(periph.RealModeCoinEncash(&amount));
    EXPECT_EQ(amount, 0u);
    EXPECT_EQ(Var("TILL_TYPE_1_COINS"), 120);
    // The coins are still counted; it is their amount and weight that stay 0.
    EXPECT_EQ(periph.Boxes().Till()->GetNbItem(), 20);
    EXPECT_EQ(periph.Boxes().Till()->ActualTillWeight(), 0);
}

TEST_F(CoinOperations, ACoinBoxCountBelowTheTillsEncashesNothing) {
    CRororoduzPeriph& periph = Periph();
    CHSEvent answer = EncashAnswer();
    answer.boxCoinCount[0] = 90;  // the till's counter says 100
    Module().SetAnswer(answer);
    std::uint32_t amount = 5;
    EXPECT_TRUE(periph.RealModeCoinEncash(&amount));
    EXPECT_EQ(amount, 0u);
    EXPECT_EQ(Var("TILL_TYPE_1_COINS"), 90);
    // The counter takes the signed difference, (90 - 100) x 10 = -100, while the amount handed
    // back stops at 0 and the till gains no coins.
    EXPECT_EQ(Var("COIN_TILL_AMOUNT"), -100);
    EXPECT_EQ(periph.Boxes().Till()->GetNbItem(), 0);
}

// ---- Refunds ----

TEST_F(CoinOperations, ARefundOfNothingReleasesWhatWasPreparedOnly) {
    CRororoduzPeriph& periph = Periph();
    // Stands for an earlier prepare of 2 x 10 + 1 x 5 = 25.
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.coinPreparedAmount = 25; });
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.coinRefundPieces = {{kDollar, 2}, {kFifty, 1}}; });
    CoinsOut(2, 1);  // what the earlier prepare set aside
    std::uint32_t amount = 0;
    std::map<std::uint32_t, std::uint32_t> pieces;
    // With both counts at 0 no prepare is sent; the release alone hands out what was set aside.
    const std::uint32_t nothing[2] = {0, 0};
    EXPECT_TRUE(periph.RealModeCoinRefund(nothing, &amount, &pieces));
    EXPECT_EQ(Module().Script().Calls(), Calls{"SendReleaseRefund()"});
    // The prepared amount and pieces are the released coins: not added again.
    EXPECT_EQ(amount, 25u);
    EXPECT_EQ(pieces, (std::map<std::uint32_t, std::uint32_t>{{kDollar, 2}, {kFifty, 1}}));
    // The release takes nothing from the recycler's count, which changes with the answer to a
    // prepare.
    EXPECT_EQ(periph.Boxes().Vault(0)->GetNbItem(), 50);
}

TEST_F(CoinOperations, ARefundPreparesItsCountsThenReleasesWithThePreparedCoins) {
    CRororoduzPeriph& periph = Periph();
    // Four coins of 10 from an earlier prepare, to be released along with the three new ones.
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.coinPreparedAmount = 40; });
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.coinRefundPieces = {{kDollar, 4}}; });
    // The shared request of the refund commands is not what is paid.
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.coinRefundRequest[0] = 9; });
    // Unlike the counts passed to the call, so a mix-up would show as 9 in the prepare command.
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.coinRefundRequest[1] = 9; });
    CHSEvent answer = PrepareAnswer();
    answer.hopper[2].coinCount = 12;  // change hopper 1 taken over with its alarms
    answer.hopper[3].coinCount = 1;
    answer.hopper[3].removed = 1;  // change hopper 2's count not usable
    answer.hopper[1].coinCount = 33;
    answer.hopper[1].removed = 1;  // a recycler's count is taken whatever its flag
    Module().SetAnswer(answer);
    CoinsOut(3, 0);
    std::uint32_t amount = 0;
    std::map<std::uint32_t, std::uint32_t> pieces;
    const std::uint32_t coins[2] = {3, 0};
    EXPECT_TRUE(periph.RealModeCoinRefund(coins, &amount, &pieces));
    EXPECT_EQ(Module().Script().Calls(), (Calls{"SendPrepareRefund(3, 0)", "SendReleaseRefund()"}));
    // 30 for the new coins and 40 prepared before make 70.
    EXPECT_EQ(amount, 3u * kDollar + 40u);
    // Pieces of the same value are added up: 3 + 4.
    EXPECT_EQ(pieces, (std::map<std::uint32_t, std::uint32_t>{{kDollar, 7}}));
    EXPECT_EQ(periph.Boxes().Vault(0)->GetNbItem(), 47);
    // The recycler goes from 40 to 33 in spite of its removed flag, whereas change hopper 2 keeps
    // its 30 and ignores the 1.
    EXPECT_EQ(periph.Boxes().Vault(1)->GetNbItem(), 33);
    EXPECT_EQ(periph.Boxes().Hopper(0)->GetNbItem(), 12);
    EXPECT_EQ(periph.Boxes().Hopper(1)->GetNbItem(), 30);
    // Taking over the counts leaves the item types as they were.
    EXPECT_EQ(periph.Boxes().Vault(0)->GetItemType(), 1);
    EXPECT_EQ(periph.Boxes().Vault(1)->GetItemType(), 0);
}

TEST_F(CoinOperations, ARefusedPrepareThatPaidNothingFails) {
    CRororoduzPeriph& periph = Periph();
    Module().SetAnswer(PrepareAnswer(E_RESULT_REFUSED));
    // This separates the case from the refused prepare in the table: there three coins were out
    // and the refund succeeds with 30, here nothing came out and the call fails.
    CoinsOut(0, 0);
    std::uint32_t amount = 0;
    std::map<std::uint32_t, std::uint32_t> pieces;
    const std::uint32_t coins[2] = {0, 2};
    EXPECT_FALSE(periph.RealModeCoinRefund(coins, &amount, &pieces));
    // The two coins asked of recycler 2 get as far as the prepare; no release follows, as nothing
    // is set aside.
    EXPECT_EQ(Module().Script().Calls(), Calls{"SendPrepareRefund(0, 2)"});
    EXPECT_TRUE(pieces.empty());
    EXPECT_EQ(amount, 0u);
    EXPECT_TRUE(ErrorReported());
}

}  // namespace
