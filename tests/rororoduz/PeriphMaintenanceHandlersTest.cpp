// The maintenance and test commands on the fake drivers.
#include <atomic>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "rororoduz/src/coinhopper/CCoinHopper.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_billtrashbox/CBillTrashBoxFidiciary.h"
#include "rororoduz/src/rororoduz_bnahopper/CHopperBNA.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "rororoduz/src/tdhopper/CTDHopperFidiciary.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"
#include "tests/rororoduz/BoxFixture.h"

namespace {

// The maintenance handlers are called directly, and each test checks what they leave behind: the
// return value, the completion sent to the host, the driver calls, the traces and the acceptor
// state. Maintenance() prepares the peripheral with counting shutter and light functions, and
// Mark() sets the point from which completions and traces count. Those functions are plain ones
// without a context, so their counters live at file level. Failures are produced by a refused
// answer, a driver call that cannot be sent or a driver left out.
std::atomic<int> g_coinShutterClosed{0};
std::atomic<int> g_coinLightOff{0};
std::atomic<int> g_bnaLightOff{0};
// The comma operator counts the call and then returns true, so the shutter step succeeds in these
// tests.
bool CloseCoinShutter() { return ++g_coinShutterClosed, true; }
bool CoinLightOff() { return ++g_coinLightOff, true; }
bool BnaLightOff() { return ++g_bnaLightOff, true; }

// The type picks the coin module command whose answer is refused; the handlers take the result 3
// as an error.
CHSEvent Refused(std::uint32_t type) {
    CHSEvent answer;
    answer.type = type;
    answer.result = 3;
    return answer;
}

class PeriphMaintenanceTest : public BoxFixture {
protected:
    PeriphMaintenanceTest() {
        // The counters outlive the fixture, which is built anew for each test, so they would
        // otherwise carry over.
        g_coinShutterClosed = 0;
        g_coinLightOff = 0;
        g_bnaLightOff = 0;
    }
    // Has to be called again after m_periph.reset(), since the shutter and light functions belong
    // to one peripheral and a new one does not have them yet.
    CRororoduzPeriph& Maintenance() {
        CRororoduzPeriph& periph = Periph();
        periph.SetDioEntry(&DioEntryPoints::SendCloseCHSShutter, CloseCoinShutter);
        periph.SetDioEntry(&DioEntryPoints::SendOffCHSLight, CoinLightOff);
        periph.SetDioEntry(&DioEntryPoints::SendOffBnaLight, BnaLightOff);
        // Called for its effect alone; the result is dropped.
        PaymentAutomaton();
        return periph;
    }
    // From here on the completions and traces below count.
    void Mark() {
        // The marks are positions in the host's record, which keeps growing when the peripheral is
        // replaced. Without a call both are 0, and the whole test counts.
        m_eventMark = m_host.Events().size();
        m_logMark = m_host.LogLines().size();
    }
    // The completions of the command since the mark (1 success, 2 failure).
    std::vector<std::uint32_t> Completions(std::uint32_t command) const {
        // The types are kept in order, so comparing the list also proves how many completions were
        // sent.
        std::vector<std::uint32_t> types;
        const auto events = m_host.Events();
        for (std::size_t i = m_eventMark; i < events.size(); ++i) {
            if (events[i].isReturn && events[i].xfsCommand == command) types.push_back(events[i].eventType);
        }
        return types;
    }
    bool TracedSinceMark(const std::string& function, const std::string& text) const {
        const auto lines = m_host.LogLines();
        for (std::size_t i = m_logMark; i < lines.size(); ++i) {
            if (lines[i].key == function && lines[i].text == text) return true;
        }
        return false;
    }
    CFakeDeviceScript& Coin() { return m_factory.ESM2500()->Script(); }
    // A coin module error raised to the host (event 3501) since the mark.
    bool CoinErrorRaised() const {
        const auto events = m_host.Events();
        for (std::size_t i = m_eventMark; i < events.size(); ++i) {
            const auto& e = events[i];
            // The size is tested before the bytes are read. Byte 0 is the device and byte 4 tells
            // raised (1) from cleared (0), so a cleared error does not count.
            if (!e.isReturn && e.eventType == cash::EVT_DEVICE_ERROR && e.data.size() > 4 && e.data[0] == 1 &&
                e.data[4] == 1) {
                return true;
            }
        }
        return false;
    }

    std::size_t m_eventMark = 0;
    std::size_t m_logMark = 0;
};

TEST_F(PeriphMaintenanceTest, CloseEscrowTable) {
    // The table shows the handler's order. A close that fails, whether unsent or refused, stops it
    // before the pay transaction is cancelled. A failed cancel gives completion 2 as well. The
    // reopen comes last, so when it fails the close and the cancel have already been done.
    struct Case {
        const char* name;
        bool reopen;
        const char* failing;       // the coin module command answered with an error
        const char* notSent;       // the coin module command that cannot be sent
        bool cancelSent;           // the pay transaction cancelled
        bool errorRaised;          // an answer error reported
        std::uint32_t completion;  // 1319's completion
        const char* text;          // traced under the handler's name
    };
    const Case cases[] = {
        {"closed", false, nullptr, nullptr, true, false, 1, "RealModeCoinClose"},
        {"closed and reopened", true, nullptr, nullptr, true, false, 1, "RealModeCoinOpen"},
        {"reopen fails", true, nullptr, "SendTransactionControl", true, false, 2, "!RealModeCoinOpen"},
        {"close answered with an error", false, "close", nullptr, false, true, 2, "Error"},
        {"close not sent", false, nullptr, "SendCloseAccepter", false, false, 2, "Error"},
        {"cancel answered with an error", false, "cancel", nullptr, true, true, 2, "Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new peripheral for each case: the call counts of 1 below, and the answers and failures
        // set for one case, must not reach the next.
        m_periph.reset();
        CRororoduzPeriph& periph = Maintenance();
        Mark();
        // The peripheral is new but this counter is not, so it is reset by hand.
        g_coinShutterClosed = 0;
        // The handler has to start from open acceptors, or the check at the end of the loop could
        // not tell closed from untouched.
        periph.SetAcceptorsOpen(true);
        if (c.failing) {
            // Compared as a std::string, because two char pointers would compare addresses and not
            // the text.
            m_factory.ESM2500()->SetAnswer(
                Refused(std::string(c.failing) == "close" ? CHS_EVENT_CLOSE_ACCEPTER : CHS_EVENT_CANCEL_PAY));
        }
        if (c.notSent) Coin().SetResult(c.notSent, false);

        const std::uint32_t result = periph.TreatMaintenanceCloseEscrow(c.reopen);
        // The caller and the host must hear the same verdict: OK goes with completion 1, the
        // failure with 2.
        EXPECT_EQ(result, c.completion == 1 ? INTA_RESULT_OK : INTA_RESULT_PERIPHERAL_FAILURE);
        EXPECT_EQ(Completions(cash::CMD_CLOSE_ESCROW), std::vector<std::uint32_t>{c.completion});
        // The shutter is closed once in all six cases, also when the coin module fails.
        EXPECT_EQ(g_coinShutterClosed.load(), 1);
        EXPECT_EQ(Coin().Count("SendCloseAccepter"), 1);
        EXPECT_EQ(Coin().Count("SendCancelPay"), c.cancelSent ? 1 : 0);
        EXPECT_EQ(CoinErrorRaised(), c.errorRaised);
        EXPECT_TRUE(TracedSinceMark("TreatMaintenanceCloseEscrow", c.text));
        EXPECT_TRUE(TracedSinceMark("TreatMaintenanceCloseEscrow",
                                    c.reopen ? "function called with: 1" : "function called with: 0"));
        // Only a close without a reopen leaves the acceptors closed for the main thread.
        EXPECT_EQ(periph.AreAcceptorsOpen(), !(c.completion == 1 && !c.reopen));
    }

    m_periph.reset();
    // Placed between the reset and Maintenance(), so that the new peripheral is built without this
    // driver.
    m_factory.Omit(FakeDriver::ESM2500);
    CRororoduzPeriph& periph = Maintenance();
    Mark();
    EXPECT_EQ(periph.TreatMaintenanceCloseEscrow(false), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(Completions(cash::CMD_CLOSE_ESCROW), std::vector<std::uint32_t>{2});
}

TEST_F(PeriphMaintenanceTest, CloseAcceptorGivesTheNotesBackOrFails) {
    CRororoduzPeriph& periph = Maintenance();
    CFakeDeviceScript& recycler = m_factory.BNA6()->Script();
    periph.SetAcceptorsOpen(true);
    // The recycler cannot give the notes back. The cancel has still been sent, but the light stays
    // on and the acceptors count as open.
    recycler.SetResult("BNA_Return", false);
    EXPECT_EQ(periph.TreatMaintenanceCloseAcceptor(), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(recycler.Count("BNA_Cancel"), 1);
    EXPECT_EQ(g_bnaLightOff.load(), 0);
    EXPECT_TRUE(periph.AreAcceptorsOpen());
    EXPECT_EQ(Completions(cash::CMD_CLOSE_ACCEPTOR), std::vector<std::uint32_t>{2});

    recycler.SetResult("BNA_Return", true);
    // A failed close can simply be repeated: this second call completes what the first could not.
    EXPECT_EQ(periph.TreatMaintenanceCloseAcceptor(), INTA_RESULT_OK);
    EXPECT_EQ(g_bnaLightOff.load(), 1);
    EXPECT_FALSE(periph.AreAcceptorsOpen());
    // No Mark in this test, so the failure from above is still the first entry.
    EXPECT_EQ(Completions(cash::CMD_CLOSE_ACCEPTOR), (std::vector<std::uint32_t>{2, 1}));
    EXPECT_TRUE(Traced("In TreatMaintenanceCloseAcceptor", "SendCancelPay"));
}

TEST_F(PeriphMaintenanceTest, MoneyAtOutletBothWays) {
    CRororoduzPeriph& periph = Maintenance();
    // Building the peripheral may already have called the recycler, so the calls are compared with
    // this count and not with 0.
    const std::size_t recyclerCalls = m_factory.BNA6()->Script().Calls().size();
    EXPECT_EQ(periph.TreatMoneyatOutlet(false), INTA_RESULT_OK);
    EXPECT_EQ(m_factory.BNA6()->Script().Calls().size(), recyclerCalls);
    EXPECT_EQ(Completions(cash::CMD_MONEY_AT_OUTLET), std::vector<std::uint32_t>{1});

    // The recycler does not start again.
    m_factory.BNA6()->Script().SetResult("BNA_StartPayment", false);
    EXPECT_EQ(periph.TreatMoneyatOutlet(true), INTA_RESULT_PERIPHERAL_FAILURE);
    // Two traces for one failure: the first names the step, the second the handler's verdict.
    EXPECT_TRUE(Traced("TreatMoneyatOutlet", "!RealModebanknoteClose"));
    EXPECT_TRUE(Traced("TreatMoneyatOutlet", "Error"));
    EXPECT_EQ(Completions(cash::CMD_MONEY_AT_OUTLET), (std::vector<std::uint32_t>{1, 2}));

    m_factory.BNA6()->Script().SetResult("BNA_StartPayment", true);
    // The failure before leaves nothing behind that would block the next attempt.
    EXPECT_EQ(periph.TreatMoneyatOutlet(true), INTA_RESULT_OK);
    EXPECT_TRUE(periph.AreAcceptorsOpen());
    EXPECT_EQ(Completions(cash::CMD_MONEY_AT_OUTLET), (std::vector<std::uint32_t>{1, 2, 1}));
}

TEST_F(PeriphMaintenanceTest, CoinTestReinitialisesTheModule) {
    CRororoduzPeriph& periph = Maintenance();
    // The settings refused: the test still passes, the error is reported.
    m_factory.ESM2500()->SetAnswer(Refused(CHS_EVENT_SET_PARAMETER));
    // The verdict hangs on the initialisation: refused settings give completion 1 and an error
    // event, a refused initialisation gives completion 2.
    EXPECT_EQ(periph.TreatTestCoinAcceptor(), INTA_RESULT_OK);
    EXPECT_EQ(Completions(cash::CMD_TEST_COIN), std::vector<std::uint32_t>{1});
    EXPECT_EQ(Coin().Count("SendInit"), 1);
    EXPECT_EQ(Coin().Count("SendParameterSetting"), 1);
    EXPECT_TRUE(Traced("SendParameterSetting", "Failed"));
    EXPECT_TRUE(CoinErrorRaised());

    // The initialisation refused: the settings still go out.
    m_factory.ESM2500()->SetAnswer(Refused(CHS_EVENT_INIT));
    EXPECT_EQ(periph.TreatTestCoinAcceptor(), INTA_RESULT_PERIPHERAL_FAILURE);
    // The second test sent them again although the initialisation had failed, hence 2.
    EXPECT_EQ(Coin().Count("SendParameterSetting"), 2);
    EXPECT_EQ(Completions(cash::CMD_TEST_COIN), (std::vector<std::uint32_t>{1, 2}));

    // Without a coin module driver.
    m_periph.reset();
    m_factory.Omit(FakeDriver::ESM2500);
    // The host still holds the completions 1 and 2 of the first part; the mark leaves them out of
    // the last check.
    Mark();
    EXPECT_EQ(Maintenance().TreatTestCoinAcceptor(), INTA_RESULT_PERIPHERAL_FAILURE);
    // Fails as well, but sends no completion for the coin test command, so the list below has one
    // entry and not two.
    EXPECT_EQ(Maintenance().TreatReInitChs(), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(Completions(cash::CMD_TEST_COIN), (std::vector<std::uint32_t>{2}));
}

TEST_F(PeriphMaintenanceTest, OpenCoinAcceptorCountsMaintenanceCoinsFromZero) {
    CRororoduzPeriph& periph = Maintenance();
    // A sale left its counters and amount behind.
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.lastCoinInsertInfo = {3, 0, 0, 0}; });
    // If this 30 survived the opening, the single coin of 10 below would be reported as 40.
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.txCoinAmount = 30; });
    EXPECT_EQ(periph.TreatOpenCoinAcceptor(), INTA_RESULT_OK);
    EXPECT_TRUE(periph.IsCoinAcceptorOpen());
    EXPECT_EQ(Completions(cash::CMD_OPEN_COIN_ACCEPTOR), std::vector<std::uint32_t>{1});

    CHSEvent report;
    report.type = CHS_EVENT_COIN_INSERT;
    report.result = E_RESULT_SUCCESS;
    // One coin in the first position, worth 10. If the 3 left in lastCoinInsertInfo stayed, this
    // count of 1 would be set against it and lie below it.
    report.coinInsert[0] = 1;
    m_factory.ESM2500()->RaiseResponse(report);
    // Read straight after the report, as the event is raised within the call.
    const auto coins = AutoEvents(cash::EVT_MAINTENANCE_COIN);
    ASSERT_EQ(coins.size(), 1u);
    std::uint32_t total = 0;
    // The event is a bare 32-bit total; the size is checked before four bytes are copied.
    ASSERT_EQ(coins[0].data.size(), sizeof total);
    std::memcpy(&total, coins[0].data.data(), sizeof total);
    EXPECT_EQ(total, 10u);

    Coin().SetResult("SendOpenAccepter", false);
    EXPECT_EQ(periph.TreatOpenCoinAcceptor(), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(Completions(cash::CMD_OPEN_COIN_ACCEPTOR), (std::vector<std::uint32_t>{1, 2}));
    // A failed opening also ends the maintenance count, so that coins of a later sale are not
    // taken for maintenance coins.
    EXPECT_FALSE(periph.IsMaintenanceCoinCount());
}

TEST_F(PeriphMaintenanceTest, BanknoteTestFailsWithoutAnOpeningRecycler) {
    CRororoduzPeriph& periph = Maintenance();
    // The recycler is there but does not start, which has to end in the same result as the missing
    // driver at the end of the test.
    m_factory.BNA6()->Script().SetResult("BNA_StartPayment", false);
    EXPECT_EQ(periph.TreatTestBanknote(), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_TRUE(Traced("TreatTestBanknote", "Error"));
    EXPECT_TRUE(Traced("TreatTestBanknote -  l_Result == ERROR_FAILURE", "Error"));
    EXPECT_EQ(Completions(cash::CMD_TEST_BNA), (std::vector<std::uint32_t>{2}));
    // The acceptors are marked open only after the recycler has started, so the main thread's
    // polling is not held off by a failed test.
    EXPECT_FALSE(periph.AreAcceptorsOpen());

    m_factory.BNA6()->Script().SetResult("BNA_StartPayment", true);
    EXPECT_EQ(periph.TreatTestBanknote(), INTA_RESULT_OK);
    EXPECT_TRUE(periph.AreAcceptorsOpen());
    EXPECT_EQ(Completions(cash::CMD_TEST_BNA), (std::vector<std::uint32_t>{2, 1}));

    // Without a recycler driver.
    m_periph.reset();
    m_factory.Omit(FakeDriver::BNA6);
    Mark();
    EXPECT_EQ(Maintenance().TreatTestBanknote(), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(Completions(cash::CMD_TEST_BNA), (std::vector<std::uint32_t>{2}));
    // Periph() gives the peripheral that Maintenance() has just built, not a new one.
    EXPECT_FALSE(Periph().AreAcceptorsOpen());
}

TEST_F(PeriphMaintenanceTest, SuperviseHoppersFollowsTheTagReader) {
    CRororoduzPeriph& periph = Maintenance();
    EXPECT_EQ(periph.TreatSuperviseHoppers(true), INTA_RESULT_OK);
    // The script writes the bool as 1.
    EXPECT_EQ(m_factory.TagControl()->Script().Calls().back(), "SetSuperviseHoppers(1)");
    m_factory.TagControl()->Script().SetResult("SetSuperviseHoppers", false);
    // The reader's refusal becomes the command's failure, so the host does not take the
    // supervision as changed.
    EXPECT_EQ(periph.TreatSuperviseHoppers(false), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_TRUE(Traced("TreatSuperviseHoppers", "ERROR set supervise hopper"));
    EXPECT_EQ(Completions(cash::CMD_SUPERVISE), (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(PeriphMaintenanceTest, ExtractionOfTheAgentsBoxesOnly) {
    // The bank note box follows the BNA_Available setting; the other boxes behave alike in both
    // rounds.
    for (const bool recycler : {false, true}) {
        SCOPED_TRACE(recycler);
        m_periph.reset();
        CRororoduzPeriph& periph = Maintenance();
        Mark();
        // The peripheral exists already, so the setting takes effect only through the LoadConfig
        // that follows.
        m_host.SetConfig(kPeriph, "BNA_Available", recycler ? "1" : "0");
        periph.LoadConfig();
        EXPECT_EQ(periph.TreatAcceptExtraction(), INTA_RESULT_OK);
        EXPECT_EQ(periph.Boxes().BankNotes()->IsExtractionAllowed(), recycler);
        // Eight boxes of different classes behind one base pointer, which is why their full
        // headers are included: the conversion needs the complete types.
        const CHopperBase* agentBoxes[] = {periph.Boxes().Till(),         periph.Boxes().Hopper(0),
                                           periph.Boxes().Hopper(1),      periph.Boxes().Vault(0),
                                           periph.Boxes().Vault(1),       periph.Boxes().BNDispenser(0),
                                           periph.Boxes().BNDispenser(1), periph.Boxes().BillTrash()};
        for (std::size_t i = 0; i < std::size(agentBoxes); ++i) {
            // Ends the test before a missing box is dereferenced; the index tells which one it
            // was.
            ASSERT_NE(agentBoxes[i], nullptr) << i;
            EXPECT_TRUE(agentBoxes[i]->IsExtractionAllowed()) << i;
        }
        // Accepting the extraction must not reach the token boxes: they stay locked while the
        // agent's boxes are free.
        for (const CHopperBase* token : periph.Boxes().Tokens()) {
            ASSERT_NE(token, nullptr);
            EXPECT_FALSE(token->IsExtractionAllowed());
        }
        EXPECT_EQ(periph.TreatDenyExtraction(), INTA_RESULT_OK);
        for (std::size_t i = 0; i < std::size(agentBoxes); ++i) EXPECT_FALSE(agentBoxes[i]->IsExtractionAllowed()) << i;
        // The mark matters in the second round, where the first round's lines are still in the
        // log.
        EXPECT_TRUE(TracedSinceMark("TreatDenyExtraction", "Begin"));
        EXPECT_TRUE(TracedSinceMark("TreatDenyExtraction", "End"));
    }
}

TEST_F(PeriphMaintenanceTest, CounterResetIsAnsweredAtOnce) {
    CRororoduzPeriph& periph = Maintenance();
    m_host.DeclareVariable(kPeriph, "CNT_JAM_BNA", 7);
    EXPECT_EQ(periph.TreatResetMaintenanceCounters("CNT_JAM_BNA"), INTA_RESULT_OK);
    // No wait before this check: the counter is 0 and the completion recorded when the handler
    // returns.
    EXPECT_EQ(m_host.Variable(kPeriph, "CNT_JAM_BNA"), 0);
    EXPECT_EQ(Completions(902), std::vector<std::uint32_t>{1});
}

TEST_F(PeriphMaintenanceTest, QueriesGoToThePaymentAutomaton) {
    CRororoduzPeriph& periph = Maintenance();
    EXPECT_EQ(periph.TreatGetPaymentMeans(3), INTA_RESULT_OK);
    // OK means here that the query was passed on. The answer itself comes as a completion, and
    // that one reports a failure below.
    EXPECT_EQ(periph.TreatGetPeripheralModuleStatus(1), INTA_RESULT_OK);
    EXPECT_EQ(PaymentPosts(), (std::vector<std::string>{"SendGetPaymentMeans", "SendStatus"}));
    // No device answers a status request: the host hears so at once.
    const auto events = Events(cash::CMD_GET_MODULE_STATUS);
    // Exactly one answer, and it must exist before events[0] is read.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventType, 2u);
    EXPECT_EQ(events[0].data.size(), 21u);  // the record, then the empty text's NUL
    const auto status = ModuleStatus(events[0]);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->module, 1u);
    // The NUL is in the block but not in the length: 20 bytes of record and 1 for the NUL give 21,
    // with a length of 0.
    EXPECT_EQ(status->status.length, 0u);
}

}  // namespace
