/*
 * Drives a test pass of the coin or bank-note acceptor as a state machine fed from two sides:
 * cash-service events go through OnCashEvent, and operator answers go through the screen handlers
 * listed in ScreenRoutes. BeginCoin or BeginNote has to run first, because it sets the kind and
 * function that later steps use to choose screens and failure states. Commands to the cash service
 * return at once with accepted or refused, and a later event moves the test on. The state itself
 * is kept by the host, so steps call Enter or Settle and then read State() back to learn whether
 * the previous step failed. The return flag, the inserted-money flag and the coin counts carry
 * information from one event to the next.
 */
#include "Appli/src/maintenance/devicetests/AcceptanceTest.h"

#include <algorithm>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/automaton/ISubAutomaton.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/cash/ICashAcceptanceTest.h"
#include "Services/cash/IMaintenanceCash.h"

namespace {
constexpr std::int16_t kChangeModuleMinorError = 70;
constexpr std::int16_t kAcceptorAlarm = 70;
constexpr int kCoinKind = 1;
constexpr int kNoteKind = 2;
constexpr int kWaitStep = 1;
constexpr int kMoneyStep = 2;
constexpr int kOpenStep = 3;
// Two blocks, coins then notes, each made of 50 values followed by one count: 2 * (50 + 1) = 102
// words.
constexpr std::size_t kMeansWords = 102;
constexpr std::size_t kMeansPerKind = 50;
constexpr const char* kCashEvent = "In TreatAllRororoduzEvtDuringCoinAndNoteTest";

// "v1 v2 ..." of the first values of one kind of the payment means.
std::string MeansText(const std::int32_t* words, std::size_t first) {
    std::string text;
    // The count sits right behind its 50 values, so it is word 50 for first = 0 and word 101 for
    // first = 51. A negative count is raised to 0 before the cast, as it would otherwise turn into
    // a huge unsigned number and list all 50 values.
    const auto count = static_cast<std::size_t>(std::max<std::int32_t>(0, words[first + kMeansPerKind]));
    // A count above 50 is cut to 50, which keeps the loop from running into the count word and the
    // next block.
    for (std::size_t i = 0; i < std::min(count, kMeansPerKind); ++i) {
        if (!text.empty()) text += " ";
        text += std::to_string(words[first + i]);
    }
    return text;
}
}  // namespace

void AcceptanceTest::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

// Without a host the state reads as 0 and the moves in Enter and Settle are dropped.
int AcceptanceTest::State() const { return m_ports.host != nullptr ? m_ports.host->State() : 0; }

void AcceptanceTest::Enter(int state) {
    if (m_ports.host != nullptr) m_ports.host->Enter(state);
}

void AcceptanceTest::Settle(int state) {
    if (m_ports.host != nullptr) m_ports.host->Settle(state);
}

void AcceptanceTest::BeginCoin() {
    m_returnPressed = false;
    m_moneyInserted = false;
    // A test started from the menu must test the acceptor again; the flag left by an earlier
    // payback would make InitializeCoin skip that.
    m_restarted = false;
    Settle(STATE_MAINTENANCE_COIN_TEST);
    // The function has to be set before ShowWait, which shows nothing for a value other than the
    // two test functions.
    m_function = kCoinFunction;
    m_kind = kCoinTest;
    ShowWait();
    // Comes last because it moves the state on, to the init state when the command is accepted or
    // to the failure state when it is refused.
    InitializeCoin();
}

void AcceptanceTest::BeginNote() {
    m_returnPressed = false;
    Settle(STATE_MAINTENANCE_NOTE_TEST);
    m_function = kNoteFunction;
    m_kind = kNoteTest;
    ShowWait();
    // InitializeNote's result can be dropped here: it traces a null cash port itself, and a
    // refused test has already moved the state to the note failure.
    if (m_ports.applicationCash != nullptr)
        (void)InitializeNote();
    else
        Trace(CTrace::kError, "In BeginNoteTest - m_pRororoduz => NULL Pointer");
}

// Signals value 0 on alarm 70, the same number that an ACCEPT_PAYMENT event with result 1 raises
// with value 1, so an accepted coin command takes that alarm back.
void AcceptanceTest::ClearChangeModuleMinorError() {
    if (m_ports.alarms == nullptr) return;
    Trace(CTrace::kInfo, "ReInit of CHS - Ack minor error on chs()");
    m_ports.alarms->Signal(kChangeModuleMinorError, 0);
}

void AcceptanceTest::ShowWait() {
    if (m_function != kCoinFunction && m_function != kNoteFunction) return;
    if (m_ports.screens == nullptr) return;
    m_ports.screens->SendWait(m_function);
    if (m_function == kNoteFunction)
        m_ports.screens->ShowNoteTest(kWaitStep, 0);
    else
        m_ports.screens->ShowCoinTest(kWaitStep, 0, 0);
}

// Shared frame of the coin commands: the callback runs only with a cash service and returns 0 for
// accepted. The name is used for the traces alone.
void AcceptanceTest::CoinCommand(const char* name, const std::function<int(ICashAcceptanceTest&)>& command) {
    int result = AUTOMATON_FAILED;
    if (m_ports.cash == nullptr)
        Trace(CTrace::kError, AutomatonText("In %s() - NULL POINTER ON RORORODUZ !!!  - %d", name, AUTOMATON_FAILED));
    else
        result = command(*m_ports.cash);
    // A refused command is a failed test, whether or not the acceptor was tested before.
    if (result != 0) {
        Trace(CTrace::kError, AutomatonText("In %s() - Selector failure - %d", name, result));
        FailCoin();
        return;
    }
    // Accepted means only that the command was taken. The coin test waits in this state, where
    // OnWaitScreen answers the operator, until an event such as CHS_TESTCOIN or
    // CHS_OPENCOINACCEPTOR reports the outcome.
    Enter(STATE_MAINTENANCE_COIN_TEST_INIT);
}

void AcceptanceTest::InitializeCoin() {
    CoinCommand("InitializeCoinTest", [this](ICashAcceptanceTest& cash) {
        // Done on every pass, a restarted one included, and before the early return below. Its
        // result is ignored, so a failure to clear the alarm does not stop the test.
        if (m_ports.maintenanceCash != nullptr) (void)m_ports.maintenanceCash->ClearAlarmRefundFailed();
        // After a pay-back the acceptor was tested already.
        if (m_restarted) return 0;
        const int result = cash.TestCoinAcceptor();
        if (result == 0) ClearChangeModuleMinorError();
        return result;
    });
}

// Called for key 1 on the coin test screen. The state goes back to the coin init state until
// CHS_OPENCOINACCEPTOR settles it as running.
void AcceptanceTest::OpenCoinAcceptor() {
    CoinCommand("OpenCoinAcceptor", [this](ICashAcceptanceTest& cash) {
        const int result = cash.OpenCoinAcceptor();
        if (result == 0) ClearChangeModuleMinorError();
        return result;
    });
}

// The result tells whether the cash service is there, not whether the test started: a refused
// TestBNAcceptor also returns true and shows up as the note failure state.
bool AcceptanceTest::InitializeNote() {
    ICashAcceptanceTest* const cash = m_ports.cash;
    if (cash == nullptr) {
        Trace(CTrace::kError, "In InitializeBNATest() - NULL POINTER ON RORORODUZ !!! ");
        return false;
    }
    // The list is set before the acceptor's test is requested. This port is optional here and its
    // result is not checked.
    if (m_ports.applicationCash != nullptr) (void)m_ports.applicationCash->SetBillsAcceptationList({});
    if (cash->TestBNAcceptor() != 0) {
        FailNote();
        return true;
    }
    Enter(STATE_MAINTENANCE_NOTE_TEST_INIT);
    return true;
}

void AcceptanceTest::ShowCoinAcceptorOpen() {
    // Checked because the call can come from a delayed callback: with another function current,
    // the coin screen is not drawn.
    if (m_function != kCoinFunction || m_ports.screens == nullptr) return;
    m_ports.screens->SendCoinAcceptorOpen();
    m_ports.screens->ShowCoinTest(kOpenStep, 0, 0);
}

// Treats money of either kind during either test. The amount is shown only when the kind fits the
// test, yet the state follows the kind: a note of 20 during the coin test gives a warning and
// still enters NOTE_TEST_RUNNING. Two events also call it with amount 0 to bring up the money
// screen before anything is inserted.
void AcceptanceTest::Insert(int kind, int amount, int coins10, int coins5) {
    const bool noteTest = NoteTest();
    const char* const testName = noteTest ? "NOTE" : "COIN";
    // Set for amount 0 as well, so once the coin acceptor has opened, a successful ACCEPT_PAYMENT
    // in the running state asks for a payback.
    m_moneyInserted = true;
    if (m_ports.host != nullptr) m_ports.host->RelaunchAgentTimer(noteTest ? kNoteFunction : kCoinFunction);
    if ((!noteTest && kind == kCoinKind) || (noteTest && kind == kNoteKind)) {
        if (m_ports.screens != nullptr) m_ports.screens->SendInserted(m_function, amount, noteTest);
        Trace(CTrace::kInfo, AutomatonText("TreatAllRororoduzEvtDuringCoinAndNoteTest: %s Test - inserted amount = %d",
                                           testName, amount));
        if (m_ports.screens != nullptr) {
            // Kind and test agree in this branch, so the kind alone is enough to pick the screen.
            if (kind == kCoinKind)
                m_ports.screens->ShowCoinTest(kMoneyStep, coins10, coins5);
            else
                m_ports.screens->ShowNoteTest(kMoneyStep, amount);
        }
    } else {
        Trace(CTrace::kWarning, AutomatonText("In TreatMoneyInsertion -  %s Inserted During %s Test, amount = %d",
                                              kind == kCoinKind ? "COIN" : "NOTE", testName, amount));
    }
    // The money moves the state, whatever the test.
    if (kind == kCoinKind) {
        Enter(STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING);
        Trace(CTrace::kInfo, "TreatMoneyInsertion() -  STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING");
    } else {
        Enter(STATE_MAINTENANCE_NOTE_TEST_RUNNING);
        Trace(CTrace::kInfo, "TreatMoneyInsertion() - STATE_MAINTENANCE_NOTE_TEST_RUNNING");
    }
}

// Redraws the money screen without moving the state, relaunching the agent's timer or marking
// money as inserted. Called with zeros, it resets the display after a note was given back.
void AcceptanceTest::ShowInserted(int amount, int coins10, int coins5) {
    if (m_ports.screens == nullptr) return;
    m_ports.screens->SendInserted(m_function, amount, NoteTest());
    if (NoteTest())
        m_ports.screens->ShowNoteTest(kMoneyStep, amount);
    else
        m_ports.screens->ShowCoinTest(kMoneyStep, coins10, coins5);
}

void AcceptanceTest::Deny() {
    // A missing cash service counts as a failure here, whereas EndCoin, EndNote and GiveNoteBack
    // take it as success.
    const int result = m_ports.cash != nullptr ? m_ports.cash->DenyPayment(0, 0) : AUTOMATON_FAILED;
    // A deny that failed leaves the test in its failure state.
    if (result != 0) {
        Fail();
        return;
    }
    Enter(STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING);
}

// Chooses by the kind of the test, not by the kind of money last inserted.
void AcceptanceTest::Fail() { NoteTest() ? FailNote() : FailCoin(); }

void AcceptanceTest::FailCoin() {
    if (m_ports.screens != nullptr) m_ports.screens->ShowError(kCoinFunction);
    Enter(STATE_MAINTENANCE_COIN_TEST_FAILURE);
}

void AcceptanceTest::FailNote() {
    if (m_ports.screens != nullptr) m_ports.screens->ShowError(kNoteFunction);
    Enter(STATE_MAINTENANCE_NOTE_TEST_FAILURE);
}

// Closes the escrow and starts the coin counts again from 0. The operator's key 1 passes reopen =
// true to go on testing; leaving the screen passes false.
void AcceptanceTest::EndCoin(bool reopen) {
    m_coins10 = 0;
    m_coins5 = 0;
    // Without a cash service there is nothing to close, so the result is 0 and the state stays on
    // the running side.
    const int result = m_ports.cash != nullptr ? m_ports.cash->MaintenanceCloseEscrow(reopen) : 0;
    Enter(result != 0 ? STATE_MAINTENANCE_COIN_TEST_FAILURE : STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING);
}

void AcceptanceTest::EndNote() {
    const int result = m_ports.cash != nullptr ? m_ports.cash->MaintenanceCloseAcceptor() : 0;
    Enter(result != 0 ? STATE_MAINTENANCE_NOTE_TEST_FAILURE : STATE_MAINTENANCE_NOTE_TEST_RUNNING);
}

// Callers read State() afterwards: it is the note failure state when MoneyatOutlet returned
// nonzero, and NOTE_TEST_RUNNING otherwise.
void AcceptanceTest::GiveNoteBack(bool reopen) {
    const int result = m_ports.cash != nullptr ? m_ports.cash->MoneyatOutlet(reopen) : 0;
    Enter(result != 0 ? STATE_MAINTENANCE_NOTE_TEST_FAILURE : STATE_MAINTENANCE_NOTE_TEST_RUNNING);
}

// Draws the menu if asked and hands back the next state as a step; it does not move the state
// itself. With showMenu false the current screen stays up.
MaintenanceStep AcceptanceTest::BackToMenu(bool showMenu) {
    if (showMenu && m_ports.screens != nullptr) m_ports.screens->ShowTestMenu();
    return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
}

MaintenanceStep AcceptanceTest::OnCashEvent(const CKIVEvent& event) {
    // Leaves before any event is handled, which is what allows the ACCEPT_PAYMENT branch to call
    // Payback without testing the pointer.
    if (m_ports.maintenanceCash == nullptr) return MaintenanceStep::Stay();
    // The event status is nonzero for success, the reverse of the cash commands and the Get calls
    // below, where 0 means success.
    const bool success = event.GetStatus() != 0;
    const bool noteTest = NoteTest();
    const char* const name = kCashEvent;
    switch (event.GetUserType()) {
        case RORORODUZ_EVT_USERTYPE_ACCEPTED_PAYMENT:
            Trace(CTrace::kInfo, AutomatonText("%s : Accepted Payment rcv = acceptor open", name));
            Trace(CTrace::kInfo, AutomatonText("%s : AutoEvent Accepted Payment", name));
            if (m_ports.screens != nullptr)
                m_ports.screens->ShowAcceptorOpened(noteTest ? kNoteFunction : kCoinFunction, m_kind);
            // The operator pressed return while the test was still waiting. OnWaitScreen only
            // noted it, so the payment is denied now that the acceptor is open, and the flag is
            // consumed to keep it from ending a later pass.
            if (m_returnPressed) {
                Trace(CTrace::kInfo, AutomatonText("%s - Return button clicked", name));
                m_returnPressed = false;
                Deny();
                return BackToMenu();
            }
            Settle(STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING);
            Trace(CTrace::kInfo, AutomatonText("%s : acceptor open, cell $$$ displayed ", name));
            break;
        case RORORODUZ_EVT_USERTYPE_COIN_INSERTION: {
            Trace(CTrace::kInfo, AutomatonText("%s : coin or bill insertion", name));
            std::int32_t kind = 0;
            std::int32_t value = 0;
            std::uint8_t accepted = 0;
            // A tag that cannot be read or money that was not accepted ends the case before the
            // counts, the flag or the state change.
            if (event.GetLong(RORORODUZ_EVT_TAG_PAYMENT_MEAN_TYPE, kind) != 0 ||
                event.GetLong(RORORODUZ_EVT_TAG_MONEY_VALUE, value) != 0 ||
                event.GetByte(RORORODUZ_EVT_TAG_MONEY_IS_ACCEPTED, accepted) != 0 || accepted == 0)
                break;
            if (value == 10) ++m_coins10;
            if (value == 5) ++m_coins5;
            // The money inserted is given back at the end of the acceptance.
            m_moneyInserted = true;
            Insert(kind, value, m_coins10, m_coins5);
            Trace(CTrace::kInfo, "In TreatAllMMIAll - RORORODUZ_EVT_USERTYPE_COIN_INSERTION");
            // Insert has just moved the state by the kind of money, so this tells a coin from a
            // note. Coins stay until the operator presses key 1 or leaves; a note is closed in and
            // given back at once.
            if (State() == STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING) {
                Trace(CTrace::kInfo,
                      "In TreatAllMMIAll - RORORODUZ_EVT_USERTYPE_COIN_INSERTION - "
                      "STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING - EndCoinTest");
            } else {
                Trace(CTrace::kInfo,
                      "In TreatAllMMIAll - RORORODUZ_EVT_USERTYPE_COIN_INSERTION - STATE_MAINTENANCE_NOTE_TEST_RUNNING "
                      "- EndBNTest");
                // The note goes back only once the acceptor is closed; a failed step ends the test.
                EndNote();
                // EndNote and GiveNoteBack report failure through the state alone, so it is read
                // again after each one. After both succeed, the amount on the screen goes back to
                // 0.
                if (State() != STATE_MAINTENANCE_NOTE_TEST_FAILURE) GiveNoteBack(true);
                if (State() != STATE_MAINTENANCE_NOTE_TEST_FAILURE) ShowInserted(0, 0, 0);
            }
            break;
        }
        case RORORODUZ_EVT_USERTYPE_USER_PAYMENT_TIMEOUT:
            Trace(CTrace::kInfo, AutomatonText("%s - PAYMENT_TIMEOUT received.", name));
            break;
        case RORORODUZ_EVT_USERTYPE_DENIED_PAYMENT:
            Trace(CTrace::kInfo, AutomatonText("%s - DENIED_PAYMENT received.", name));
            break;
        case RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT:
            Trace(CTrace::kInfo, AutomatonText("%s - PAYMENT_REPORT received.", name));
            break;
        case RORORODUZ_EVT_USERTYPE_CANCELED_PAYMENT:
            Trace(CTrace::kInfo, AutomatonText("%s - CANCELED_PAYMENT received.", name));
            break;
        case RORORODUZ_EVT_USERTYPE_INSERTION_FAILURE:
            Trace(CTrace::kInfo, AutomatonText("%s - insertion failed =>stop test + error msg ", name));
            Fail();
            break;
        case RORORODUZ_EVT_USERTYPE_PAYMENT_MEANS: {
            // Zeroed so that a count the read does not fill is 0 and its list comes out empty.
            std::int32_t words[kMeansWords] = {};
            if (event.GetData(RORORODUZ_EVT_TAG_PAYMENT_MEANS_LIST, words, sizeof words) != 0) {
                Trace(CTrace::kError, AutomatonText("%s - Error to get payment means", name));
                break;
            }
            // The coin block starts at word 0 and the note block at word 51, just behind the coin
            // count.
            Trace(CTrace::kInfo,
                  AutomatonText("%s - List of Payment authorized :\n\t List of coins accepted (%s) - "
                                "bills accepted (%s)",
                                name, MeansText(words, 0).c_str(), MeansText(words, kMeansPerKind + 1).c_str()));
            break;
        }
        case RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT: {
            std::uint8_t acceptError = 0;
            // The alarm depends on the result byte alone, whatever the event's status or the
            // test's state. An unreadable byte raises none.
            if (event.GetByte(RORORODUZ_EVT_TAG_RESULT, acceptError) == 0 && acceptError == 1 &&
                m_ports.alarms != nullptr)
                m_ports.alarms->Signal(kAcceptorAlarm, 1);
            const int state = State();
            if (state == STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING) {
                if (!success) {
                    Trace(CTrace::kError, AutomatonText("%s - Failed AcceptPayment Return event => Abort Test", name));
                    Fail();
                } else if (m_moneyInserted) {
                    // Accepted, the payback is answered by a PAYBACK event, which restarts or ends
                    // the test; refused, the test fails right here.
                    if (m_ports.maintenanceCash->Payback() != 0) Fail();
                } else {
                    // When the host reports a failed operation the menu is not drawn, so the
                    // screen already showing stays while the state still goes to the menu
                    // selection.
                    return BackToMenu(m_ports.host == nullptr || !m_ports.host->OperationFailed());
                }
            } else if (state == STATE_MAINTENANCE_NOTE_TEST_INIT || state == STATE_MAINTENANCE_COIN_TEST_INIT) {
                // A success changes nothing yet: the test leaves its init state on other events,
                // such as ACCEPTED_PAYMENT or the acceptor's own test result.
                if (!success) {
                    Trace(CTrace::kError, AutomatonText("%s - Failed AcceptPayment Return event => Abort Test", name));
                    Fail();
                }
            } else {
                Trace(CTrace::kInfo, AutomatonText("%s - Check State in fiduciary test ", name));
            }
            break;
        }
        case RORORODUZ_EVT_USERTYPE_PAYBACK:
            // Cleared before the state and status are looked at, so a failed or late payback also
            // stops the next ACCEPT_PAYMENT from asking for another, unless more money is
            // inserted.
            m_moneyInserted = false;
            if (State() != STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING) {
                Trace(CTrace::kInfo, AutomatonText("%s -  No TRT  ", name));
            } else if (!success) {
                Trace(CTrace::kError, AutomatonText("%s - PAYBACK evt rcv with failed status => Display Error", name));
                Fail();
            } else if (m_returnPressed) {
                m_returnPressed = false;
                Trace(CTrace::kInfo, AutomatonText("%s - PAYBACK evt rcv + Return button pressed => TEST END", name));
                return BackToMenu();
            } else {
                Trace(CTrace::kInfo, AutomatonText("%s - PAYBACK OK", name));
                // Runs after OnCashEvent has returned, hence the captures by value. The kind is
                // read at that later time while noteTest dates from the event: if a note test
                // replaced a coin test during the pause, neither branch fits and only the trace is
                // written.
                const auto again = [this, noteTest, name] {
                    if (m_kind == kCoinTest) {
                        // Makes InitializeCoin skip the acceptor's test and go straight to the
                        // init state. It stays set until BeginCoin.
                        m_restarted = true;
                        InitializeCoin();
                    } else if (noteTest) {
                        (void)InitializeNote();
                    } else {
                        Trace(CTrace::kError, AutomatonText("%s - Pb on fiduciary test ", name));
                    }
                };
                // The pause is 3000 ms unless set otherwise, and the thread is not held, so other
                // events can be treated before the new pass. Without a host there is no new pass.
                if (m_ports.host != nullptr) m_ports.host->AfterPause(m_pauses.payback, again);
            }
            break;
        case RORORODUZ_EVT_USERTYPE_CHS_TESTCOIN:
            if (!success) {
                FailCoin();
                break;
            }
            // The state stays COIN_TEST_INIT during the pause, 5000 ms by default, so OnWaitScreen
            // still answers the operator. Afterwards COIN_TEST is settled, where key 1 opens the
            // acceptor.
            if (m_ports.host != nullptr)
                m_ports.host->AfterPause(m_pauses.coinAcceptor, [this] {
                    ShowCoinAcceptorOpen();
                    Settle(STATE_MAINTENANCE_COIN_TEST);
                });
            break;
        case RORORODUZ_EVT_USERTYPE_BNA_TEST_BANKNOTE:
            Trace(CTrace::kInfo,
                  AutomatonText("RORORODUZ_EVT_USERTYPE_BNA_TEST_BANKNOTE- l_evtStatus is call with : %d",
                                static_cast<int>(event.GetStatus())));
            if (!success) {
                FailNote();
                break;
            }
            // Amount 0 brings up the note money screen before a note is in. Insert only enters the
            // running state; the Settle after it also sets the next state.
            Insert(kNoteKind, 0, 0, 0);
            Settle(STATE_MAINTENANCE_NOTE_TEST_RUNNING);
            break;
        case RORORODUZ_EVT_USERTYPE_CHS_CLOSE_ESCROW:
            if (!success) {
                FailCoin();
                break;
            }
            // The round is over and the test returns to COIN_TEST, so key 1 is needed again before
            // more coins are taken.
            ShowCoinAcceptorOpen();
            Settle(STATE_MAINTENANCE_COIN_TEST);
            break;
        case RORORODUZ_EVT_USERTYPE_BNA_CLOSE_ACCEPTOR:
            if (!success) {
                FailNote();
                break;
            }
            Settle(STATE_MAINTENANCE_NOTE_TEST_RUNNING);
            break;
        case RORORODUZ_EVT_USERTYPE_MONEY_AT_OUTLET:
            GiveNoteBack(true);
            // A failed return keeps its state; going on would redraw the money screen and settle
            // the test as running again.
            if (State() == STATE_MAINTENANCE_NOTE_TEST_FAILURE) break;
            ShowInserted(0, 0, 0);
            Settle(STATE_MAINTENANCE_NOTE_TEST_RUNNING);
            break;
        case RORORODUZ_EVT_USERTYPE_COIN_MODULE_EVENT: {
            // The coin module reports the coins the test's open acceptor took in as their running value;
            // a value below the last one started again from this coin.
            std::int32_t takenIn = 0;
            if (noteTest || event.GetLong(RORORODUZ_EVT_TAG_EVENT_DATA, takenIn) != 0) break;
            const std::int32_t last = m_coinModuleTakenIn;
            // Reports of 10, 15 and then 5 give coins of 10, 5 and 5: 10 - 0, 15 - 10, and 5
            // itself because it lies below 15. That makes one coin of 10 and two of 5.
            const std::int32_t value = takenIn >= last ? takenIn - last : takenIn;
            m_coinModuleTakenIn = takenIn;
            if (value == 10) ++m_coins10;
            if (value == 5) ++m_coins5;
            // A repeated running value gives 0 and is no new coin, so it neither relaunches the
            // timer nor marks money as inserted.
            if (value <= 0) break;
            m_moneyInserted = true;
            Insert(kCoinKind, value, m_coins10, m_coins5);
            break;
        }
        case RORORODUZ_EVT_USERTYPE_CHS_OPENCOINACCEPTOR:
            if (!success) {
                FailCoin();
                break;
            }
            // The running value counts from the opening, so the first report afterwards is taken
            // as a whole coin value.
            m_coinModuleTakenIn = 0;
            Insert(kCoinKind, 0, 0, 0);
            Settle(STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING);
            break;
        default:
            break;
    }
    return MaintenanceStep::Stay();
}

// ---- the agent's answers ----------------------------------------------------------

std::span<const ScreenRoute<AcceptanceTest>> AcceptanceTest::ScreenRoutes() {
    // Static, so the returned span stays valid after the call. The init, failure and running
    // states of both tests share handlers, and those that must tell the tests apart read State().
    static constexpr ScreenRoute<AcceptanceTest> kRoutes[] = {
        {STATE_MAINTENANCE_COIN_TEST, &AcceptanceTest::OnCoinScreen},
        {STATE_MAINTENANCE_NOTE_TEST_INIT, &AcceptanceTest::OnWaitScreen},
        {STATE_MAINTENANCE_COIN_TEST_INIT, &AcceptanceTest::OnWaitScreen},
        {STATE_MAINTENANCE_NOTE_TEST_FAILURE, &AcceptanceTest::OnFailureScreen},
        {STATE_MAINTENANCE_COIN_TEST_FAILURE, &AcceptanceTest::OnFailureScreen},
        {STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING, &AcceptanceTest::OnRunningScreen},
        {STATE_MAINTENANCE_NOTE_TEST_RUNNING, &AcceptanceTest::OnRunningScreen},
    };
    return kRoutes;
}

MaintenanceStep AcceptanceTest::OnCoinScreen(const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_TEST_CASH_WAIT:
            Trace(CTrace::kPrintf, "TreatAllMMIAll - acknowledge E_TEST_CASH_WAIT");
            return MaintenanceStep::Stay();
        case MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD):
            // Key 1 opens the acceptor and waits for its event; another number leaves the test for
            // the menu.
            if (KeyedNumber(screen.typed) == 1) {
                OpenCoinAcceptor();
                return MaintenanceStep::Stay();
            }
            return BackToMenu();
        case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
            return BackToMenu();
        default:
            return MaintenanceStep::Stay();
    }
}

MaintenanceStep AcceptanceTest::OnWaitScreen(const MMIScreenEvent& screen) {
    const bool coin = State() == STATE_MAINTENANCE_COIN_TEST_INIT;
    switch (screen.code) {
        case E_TEST_PERIPH:
            Trace(CTrace::kDebug, "TreatAllMMIAll - Coin or NoteTest = click the RETURN button !");
            ShowWait();
            // The return is put off rather than carried out: the wait screen is shown again and
            // the flag makes the next ACCEPTED_PAYMENT deny the payment and go to the menu.
            // E_INFO_ACTION_RETURN below leaves at once instead.
            m_returnPressed = true;
            return MaintenanceStep::Stay();
        case E_INFO_ACTION_RETURN:
            Trace(CTrace::kDebug, AutomatonText(coin ? "TreatAllMMIAll - STATE_MAINTENANCE_COIN_TEST. "
                                                       "E_INFO_ACTION_RETURN command - %d"
                                                     : "TreatAllMMIAll - STATE_MAINTENANCE_NOTE_TEST. "
                                                       "E_INFO_ACTION_RETURN command - %d",
                                                static_cast<int>(screen.code)));
            return BackToMenu();
        case E_TEST_PERIPH_MENU:
            Trace(CTrace::kPrintf, "TreatAllMMIAll - acknowledge E_TEST_PERIPH_MENU");
            return MaintenanceStep::Stay();
        case E_TEST_CASH_WAIT:
            Trace(CTrace::kPrintf, "TreatAllMMIAll - acknowledge E_TEST_CASH_WAIT");
            return MaintenanceStep::Stay();
        case E_TEST_CASH_INSERTED:
            Trace(CTrace::kPrintf, "TreatAllMMIAll - acknowledge E_TEST_CASH_INSERTED");
            return MaintenanceStep::Stay();
        default:
            Trace(CTrace::kWarning,
                  AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_COIN_TEST or STATE_MAINTENANCE_NOTE_TEST. "
                                "UnHandled evtUserType (cf arg) - %d",
                                static_cast<int>(screen.code)));
            return MaintenanceStep::Stay();
    }
}

MaintenanceStep AcceptanceTest::OnFailureScreen(const MMIScreenEvent& screen) {
    // A failed test stays on its error screen until the operator returns or escapes; other codes,
    // acknowledgements included, are ignored.
    if (screen.code == E_INFO_ACTION_RETURN || screen.code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) return BackToMenu();
    return MaintenanceStep::Stay();
}

MaintenanceStep AcceptanceTest::OnRunningScreen(const MMIScreenEvent& screen) {
    const bool coin = State() == STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING;
    if (coin && screen.code == MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) {
        // Unlike on the coin test screen, another number is ignored here and does not leave the
        // test.
        if (KeyedNumber(screen.typed) != 1) return MaintenanceStep::Stay();
        // The escrow is closed only once a coin of 10 or 5 was counted. EndCoin zeroes both
        // counts, so a second key 1 before the next such coin stops here too.
        if (m_coins10 == 0 && m_coins5 == 0) {
            Trace(CTrace::kDebug, "STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING - no coin insertion");
            return MaintenanceStep::Stay();
        }
        EndCoin(true);
        if (m_ports.screens != nullptr) m_ports.screens->ShowCoinTest(kWaitStep, 0, 0);
        return MaintenanceStep::Stay();
    }
    // What remains below is leaving the test, by the return button or escape, and it applies to
    // both running states.
    if (screen.code != E_TEST_PERIPH && screen.code != MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD))
        return MaintenanceStep::Stay();
    Trace(CTrace::kDebug, coin
                              ? "TreatAllMMIAll - note test run but RTR cliq"
                              : "In TreatAllMMIAll - STATE_MAINTENANCE_NOTE_TEST_RUNNING - note test run but RTR cliq");
    // Left set for the cash events that follow: an ACCEPTED_PAYMENT or a PAYBACK that finds it
    // ends the test instead of carrying on with another pass.
    m_returnPressed = true;
    if (m_ports.screens != nullptr) m_ports.screens->ShowTestMenu();
    Trace(CTrace::kDebug, coin ? "In TreatAllMMIAll - STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING - EndCoinTest"
                               : "In TreatAllMMIAll - STATE_MAINTENANCE_NOTE_TEST_RUNNING - EndBNTest");
    // The coin escrow is closed without reopening, since no further round follows; the note
    // acceptor has no such choice.
    if (coin)
        EndCoin(false);
    else
        EndNote();
    return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
}
