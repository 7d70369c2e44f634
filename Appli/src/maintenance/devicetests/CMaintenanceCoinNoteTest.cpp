// The cash service's events while the agent tests the coin or the banknote
// acceptance: the acceptor opening, each insertion, the payback and a new pass.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/cash/IMaintenanceCash.h"

namespace {

// The cash service's user types followed here.
enum : std::int16_t {
    // These numbers must match the user types the events carry; a type without a case in the
    // switch below is ignored.
    kAcceptedPayment = 1,
    kCoinInsertion = 2,
    kUserPaymentTimeout = 3,
    kInsertionFailure = 4,
    kDeniedPayment = 5,
    kPaymentReport = 6,
    kCanceledPayment = 8,
    kPaymentMeans = 11,
    kAcceptPayment = 18,
    kPayback = 21,
    kChsTestCoin = 43,
    kBnaTestBanknote = 44,
    kChsCloseEscrow = 45,
    kBnaCloseAcceptor = 46,
    kMoneyAtOutlet = 47,
    kChsOpenCoinAcceptor = 52,
    kCoinModuleCoin = 62,
};
constexpr std::uint16_t kMoneyKindTag = 1;
constexpr std::uint16_t kMoneyValueTag = 2;
constexpr std::uint16_t kInsertionAcceptedTag = 21;
constexpr std::uint16_t kCoinModuleDataTag = 32;
constexpr int kCoinKind = 1;
constexpr std::uint16_t kPaymentMeansTag = 16;
constexpr std::uint16_t kAcceptErrorTag = 27;
constexpr std::int32_t kAcceptorOpenCommand = 127;
constexpr std::int16_t kAcceptorAlarm = 70;
constexpr int kNotBackToMenu = 5;
// Two blocks of 51 words, coins then bills: 50 values followed by their count. The coin count is
// word 50, the bills start at word 51 and their count is word 101.
constexpr std::size_t kMeansWords = 102;
constexpr std::size_t kMeansPerKind = 50;

// "v1 v2 ..." of the first values of one kind of the payment means.
std::string MeansText(const std::int32_t* words, std::size_t first) {
    std::string text;
    // The count comes from the event, so it is held between 0 and 50: a negative one gives an
    // empty text and one of 60 reads 50 values. With 5 and 10 first and a count of 2 the text is
    // "5 10".
    const auto count = static_cast<std::size_t>(std::max<std::int32_t>(0, words[first + kMeansPerKind]));
    for (std::size_t i = 0; i < std::min(count, kMeansPerKind); ++i) {
        if (!text.empty()) text += " ";
        text += std::to_string(words[first + i]);
    }
    return text;
}

}  // namespace

// Takes one cash event and moves the test on. Moves within the test are written straight into the
// state and answered with kNotBackToMenu; leaving for the menu sets the next state alone and
// answers AUTOMATON_NEXT_STATE, so the caller makes that transition.
int CMaintenanceAutomaton::TreatAllRororoduzEvtDuringCoinAndNoteTest(const CKIVEvent& event) {
    // Without the cash service the event is dropped; this check is also why the payback request
    // below uses the pointer without testing it.
    if (FindComponent<IMaintenanceCash>(RORORODUZ_COMP) == nullptr) return kNotBackToMenu;
    // A non-zero event status means success, the reverse of the event getters and Payback, which
    // return 0 when they succeed.
    const bool success = event.GetStatus() != 0;
    const bool noteTest = m_test.rororoduzTestKind == MaintenanceTestState::kNoteTest;
    // Picks the failure handling by the kind of test, for events shared by coins and notes; events
    // belonging to one device call theirs directly.
    const auto errorTest = [&] { (void)(noteTest ? TreatErrorNoteTest() : TreatErrorCoinTest()); };
    // The next state becomes the menu even when the menu screen is not sent.
    const auto backToMenu = [&](bool showMenu) {
        if (showMenu) (void)ShowMaintenanceTestPeripheralMenu();
        m_nextState = STATE_MAINTENANCE_MENU_SELECTION;
        return AUTOMATON_NEXT_STATE;
    };
    // Sets both states at once, so no transition is left pending after the event.
    const auto moveTo = [&](int state) { m_state = m_nextState = state; };
    const char* const name = "In TreatAllRororoduzEvtDuringCoinAndNoteTest";
    switch (event.GetUserType()) {
        case kAcceptedPayment: {
            Line(CTrace::kInfo, AutomatonText("%s : Accepted Payment rcv = acceptor open", name));
            Line(CTrace::kInfo, AutomatonText("%s : AutoEvent Accepted Payment", name));
            auto message = std::make_unique<MMIMaintMsg>();
            InitMMIMaintMsg(*message);
            message->command = kAcceptorOpenCommand;
            maintmsg::PutInt(*message, maintmsg::kSubCode, noteTest ? 32 : 30);
            maintmsg::PutInt(*message, maintmsg::kValues, m_test.rororoduzTestKind);
            if (m_n.mmi != nullptr) (void)m_n.mmi->SendMaintMsg(message.get());
            // Return may have been pressed before the acceptor opened; it is acted on here, once
            // there is an open acceptance to deny. The flag is cleared first, or it would also end
            // the next test.
            if (m_test.testReturnPressed) {
                Line(CTrace::kInfo, AutomatonText("%s - Return button clicked", name));
                m_test.testReturnPressed = false;
                (void)TreatDeny();
                return backToMenu(true);
            }
            moveTo(STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING);
            Line(CTrace::kInfo, AutomatonText("%s : acceptor open, cell $$$ displayed ", name));
            break;
        }
        case kCoinInsertion: {
            Line(CTrace::kInfo, AutomatonText("%s : coin or bill insertion", name));
            std::int32_t kind = 0;
            std::int32_t value = 0;
            std::uint8_t accepted = 0;
            // A field that cannot be read, or an insertion not accepted, leaves the counts and the
            // money flag untouched.
            if (event.GetLong(kMoneyKindTag, kind) != 0 || event.GetLong(kMoneyValueTag, value) != 0 ||
                event.GetByte(kInsertionAcceptedTag, accepted) != 0 || accepted == 0)
                break;
            // Two values have a counter. Another accepted one, say 20, still reaches the screen
            // and the money flag but changes neither count.
            if (value == 10) ++m_test.testInsertedKind10;
            if (value == 5) ++m_test.testInsertedKind5;
            // The money inserted is given back at the end of the acceptance.
            m_test.testMoneyInserted = true;
            (void)TreatMoneyInsertion(kind, value, m_test.testInsertedKind10, m_test.testInsertedKind5);
            Line(CTrace::kInfo, "In TreatAllMMIAll - RORORODUZ_EVT_USERTYPE_COIN_INSERTION");
            // In this state the insertion is just traced and the acceptance runs on; the money is
            // handled when kAcceptPayment arrives. In other states the insertion ends the note
            // test at once.
            if (m_state == STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING) {
                Line(CTrace::kInfo,
                     "In TreatAllMMIAll - RORORODUZ_EVT_USERTYPE_COIN_INSERTION - "
                     "STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING - EndCoinTest");
            } else {
                Line(CTrace::kInfo,
                     "In TreatAllMMIAll - RORORODUZ_EVT_USERTYPE_COIN_INSERTION - STATE_MAINTENANCE_NOTE_TEST_RUNNING "
                     "- EndBNTest");
                // The note goes back only once the acceptor is closed; a failed step ends the test.
                (void)EndBNTest();
                // The helpers' results are discarded, so the state is read again before each
                // further step to see whether the test has failed meanwhile.
                if (m_state != STATE_MAINTENANCE_NOTE_TEST_FAILURE) (void)ReopenBNAEscrow(1);
                if (m_state != STATE_MAINTENANCE_NOTE_TEST_FAILURE) (void)UpdateMoneyInsertionScreen(2, 0, 0, 0);
            }
            break;
        }
        case kUserPaymentTimeout:
            Line(CTrace::kInfo, AutomatonText("%s - PAYMENT_TIMEOUT received.", name));
            break;
        case kDeniedPayment:
            Line(CTrace::kInfo, AutomatonText("%s - DENIED_PAYMENT received.", name));
            break;
        case kPaymentReport:
            Line(CTrace::kInfo, AutomatonText("%s - PAYMENT_REPORT received.", name));
            break;
        case kCanceledPayment:
            Line(CTrace::kInfo, AutomatonText("%s - CANCELED_PAYMENT received.", name));
            break;
        case kInsertionFailure:
            Line(CTrace::kInfo, AutomatonText("%s - insertion failed =>stop test + error msg ", name));
            errorTest();
            break;
        case kPaymentMeans: {
            // Zeroed and read as 408 bytes, 102 words of four bytes; if the read fails the lists
            // are not traced.
            std::int32_t words[kMeansWords] = {};
            if (event.GetData(kPaymentMeansTag, words, sizeof words) != 0) {
                Line(CTrace::kError, AutomatonText("%s - Error to get payment means", name));
                break;
            }
            Line(CTrace::kInfo,
                 AutomatonText("%s - List of Payment authorized :\n\t List of coins accepted (%s) - "
                               "bills accepted (%s)",
                               name, MeansText(words, 0).c_str(), MeansText(words, kMeansPerKind + 1).c_str()));
            break;
        }
        case kAcceptPayment: {
            std::uint8_t acceptError = 0;
            // The alarm depends on this byte alone, so it is raised whatever the event's status or
            // the automaton's state.
            if (event.GetByte(kAcceptErrorTag, acceptError) == 0 && acceptError == 1 && m_n.alarmManager != nullptr)
                (void)m_n.alarmManager->SignalAlarm(RORORODUZ_COMP, kAcceptorAlarm, 1);
            // The acceptance has ended, with three outcomes: a failure shows the error, money
            // taken in is asked back and the test goes on at kPayback, and with nothing inserted
            // the test returns to the menu.
            if (m_state == STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING) {
                if (!success) {
                    Line(CTrace::kError, AutomatonText("%s - Failed AcceptPayment Return event => Abort Test", name));
                    errorTest();
                } else if (m_test.testMoneyInserted) {
                    IMaintenanceCash* const cash = FindComponent<IMaintenanceCash>(RORORODUZ_COMP);
                    if (cash->Payback() != 0) errorTest();
                } else {
                    // After a failed operation the menu screen is not sent, though the automaton
                    // still moves to the menu state.
                    return backToMenu(!m_test.operationFailed);
                }
            } else if (m_state == STATE_MAINTENANCE_NOTE_TEST_INIT || m_state == STATE_MAINTENANCE_COIN_TEST_INIT) {
                // While the test is still being initialised a success needs no action here:
                // kAcceptedPayment is what reports the acceptor open.
                if (!success) {
                    Line(CTrace::kError, AutomatonText("%s - Failed AcceptPayment Return event => Abort Test", name));
                    errorTest();
                }
            } else {
                Line(CTrace::kInfo, AutomatonText("%s - Check State in fiduciary test ", name));
            }
            break;
        }
        case kPayback:
            // Cleared before looking at state or status, so even a failed or late payback does not
            // lead the next kAcceptPayment to ask for the same money again.
            m_test.testMoneyInserted = false;
            if (m_state != STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING) {
                Line(CTrace::kInfo, AutomatonText("%s -  No TRT  ", name));
            } else if (!success) {
                Line(CTrace::kError, AutomatonText("%s - PAYBACK evt rcv with failed status => Display Error", name));
                errorTest();
            } else if (m_test.testReturnPressed) {
                // A Return pressed during the acceptance waits until the money is back, so the
                // test does not end with the money still inside.
                m_test.testReturnPressed = false;
                Line(CTrace::kInfo, AutomatonText("%s - PAYBACK evt rcv + Return button pressed => TEST END", name));
                return backToMenu(true);
            } else {
                // With the money back and no Return pressed, a new pass of the same test starts
                // after the pause, so the test loops until it is ended or fails.
                Line(CTrace::kInfo, AutomatonText("%s - PAYBACK OK", name));
                (void)PauseThen(std::chrono::milliseconds(m_test.paybackPauseMs), [this, noteTest, name] {
                    // The test kind is read again when the pause ends, whereas noteTest is the
                    // copy taken when the event came. The name is a pointer to a literal, so it is
                    // still valid then.
                    if (m_test.rororoduzTestKind == MaintenanceTestState::kCoinTest) {
                        // Set before the initialisation, so that it can tell a repeated pass from
                        // a first one.
                        m_test.coinTestRestarted = true;
                        (void)InitializeCoinTest();
                    } else if (noteTest) {
                        (void)InitializeBNATest();
                    } else {
                        Line(CTrace::kError, AutomatonText("%s - Pb on fiduciary test ", name));
                    }
                    return AUTOMATON_OK;
                });
            }
            break;
        case kChsTestCoin:
            if (!success) {
                (void)TreatErrorCoinTest();
                break;
            }
            (void)PauseThen(std::chrono::milliseconds(m_test.coinAcceptorPauseMs), [this] {
                (void)DisplayOpenCoinAcceptor();
                // The state moves when the pause ends, after the screen is shown; until then the
                // automaton stays in the state it had.
                m_state = m_nextState = STATE_MAINTENANCE_COIN_TEST;
                return AUTOMATON_OK;
            });
            break;
        case kBnaTestBanknote:
            Line(CTrace::kInfo, AutomatonText("RORORODUZ_EVT_USERTYPE_BNA_TEST_BANKNOTE- l_evtStatus is call with : %d",
                                              static_cast<int>(event.GetStatus())));
            if (!success) {
                (void)TreatErrorNoteTest();
                break;
            }
            (void)TreatMoneyInsertion(2, 0, 0, 0);
            // From this state an insertion takes the branch of kCoinInsertion that closes the
            // acceptor and gives the note back.
            moveTo(STATE_MAINTENANCE_NOTE_TEST_RUNNING);
            break;
        case kChsCloseEscrow:
            // Success returns to the coin test at once, without the pause that kChsTestCoin makes
            // before showing the open acceptor.
            if (!success) {
                (void)TreatErrorCoinTest();
                break;
            }
            (void)DisplayOpenCoinAcceptor();
            moveTo(STATE_MAINTENANCE_COIN_TEST);
            break;
        case kBnaCloseAcceptor:
            if (!success) {
                (void)TreatErrorNoteTest();
                break;
            }
            // The closed acceptor needs no screen of its own; the state alone moves.
            moveTo(STATE_MAINTENANCE_NOTE_TEST_RUNNING);
            break;
        case kMoneyAtOutlet:
            (void)ReopenBNAEscrow(1);
            // Giving the note back can itself fail. Leaving here keeps the failure state, which
            // the move below would overwrite.
            if (m_state == STATE_MAINTENANCE_NOTE_TEST_FAILURE) break;
            (void)UpdateMoneyInsertionScreen(2, 0, 0, 0);
            moveTo(STATE_MAINTENANCE_NOTE_TEST_RUNNING);
            break;
        case kCoinModuleCoin: {
            // The coin module reports the coins the test's open acceptor took in as their running value;
            // a value below the last one started again from this coin.
            std::int32_t takenIn = 0;
            // A note test ignores the coin module, and an unreadable value leaves the last one as
            // it was.
            if (noteTest || event.GetLong(kCoinModuleDataTag, takenIn) != 0) break;
            const std::int32_t last = m_test.coinModuleTakenIn;
            // Turns the running value into the coin just taken. Readings of 10, 15, 15 and 5 from
            // a start of 0 give 10, 5, 0 and 5: the third repeats the last and adds nothing, the
            // fourth is below it and counts whole.
            const std::int32_t value = takenIn >= last ? takenIn - last : takenIn;
            // Stored even when no coin results: after 15 a reading of 0 gives no coin but becomes
            // the new base, so a following 10 counts as 10.
            m_test.coinModuleTakenIn = takenIn;
            if (value == 10) ++m_test.testInsertedKind10;
            if (value == 5) ++m_test.testInsertedKind5;
            if (value <= 0) break;
            m_test.testMoneyInserted = true;
            (void)TreatMoneyInsertion(kCoinKind, value, m_test.testInsertedKind10, m_test.testInsertedKind5);
            break;
        }
        case kChsOpenCoinAcceptor:
            if (!success) {
                (void)TreatErrorCoinTest();
                break;
            }
            // A newly opened acceptor is counted from zero. With 15 left from the previous
            // opening, a first reading of 20 would pass for a coin of 5. The counts of inserted
            // coins are not cleared here.
            m_test.coinModuleTakenIn = 0;
            (void)TreatMoneyInsertion(1, 0, 0, 0);
            moveTo(STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING);
            break;
        default:
            break;
    }
    // Cases that break end here, failures included: the error handling has already acted, and the
    // caller is not asked for a transition.
    return kNotBackToMenu;
}
