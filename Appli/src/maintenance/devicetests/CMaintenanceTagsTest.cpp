// The tag test of the cash boxes (state 69): the agent picks a box on the test
// screen, the maintenance bridge reads its tag and the result of each box is
// kept until the agent leaves the test.
#include <memory>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "Services/cash/ICashAcceptanceTest.h"

namespace {
constexpr int kTagsTestFunction = 45;
constexpr std::int32_t kTagReadWaitMessage = 24;
constexpr int kFirstContainerBox = 9;
constexpr int kLastContainerBox = 12;
constexpr int kRefusedTagAlarmBase = 15;
constexpr int kTagChangedAlarmBase = 25;
constexpr int kReadFailed = 5;
constexpr int kLastScreenBox = 7;
}  // namespace

int CMaintenanceAutomaton::BeginTagsTest() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginTagsTest");
    m_test.deviceTestRunning = false;
    m_tagTest.resultPending = 0;
    m_tagTest.readSuccess = 0;
    m_state = STATE_MAINTENANCE_TAGS_TESTS;
    auto message = std::make_unique<MMIMaintMsg>();
    InitMMIMaintMsg(*message);
    message->command = E_FUNCTION_DISPLAY;
    maintmsg::PutInt(*message, maintmsg::kFunction, kTagsTestFunction);
    for (std::size_t i = 0; i < m_tagTest.results.size(); ++i)
        maintmsg::PutInt(*message, maintmsg::kValues + 4 * i, m_tagTest.results[i]);
    SendMaintMsg(*message);
    (void)RelaunchTimer(kTagsTestFunction);
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginTagsTest");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::DisplayWaitScreenForTagsTest() {
    (void)SendTestCommand(E_INFORMATION_MSG, kTagsTestFunction, 0, {kTagReadWaitMessage});
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::DisplayResultScreenForTagsTest(int failed) {
    m_tagTest.boxUnderTest = tagtest::ScreenBox(m_tagTest.boxUnderTest);
    const int box = m_tagTest.boxUnderTest;
    // The bridge's result is drawn once.
    m_tagTest.resultPending = 0;
    // A box the screen does not show gets no entry.
    if (box >= 0 && box <= kLastScreenBox) {
        m_tagTest.results[static_cast<std::size_t>(box)] =
            failed != 0 ? MaintenanceTagTest::kNotRead : MaintenanceTagTest::kRead;
        if (failed == 0) Line(CTrace::kInfo, tagtest::DecodedTag(box, m_tagTest.data));
    } else {
        Line(CTrace::kWarning, AutomatonText("DisplayResultScreenForTagsTest - box %d not on the screen", box));
    }
    auto grid = std::make_unique<MMIMaintGridMsg>();
    grid->command = E_FUNCTION_GRID_DISPLAY;
    grid->field4 = kTagsTestFunction;
    grid->itemCount = 1;
    grid->items[0].field4 = box;
    if (IMaintenanceMmi* const screens = Screens()) (void)screens->SendMaintGridMsg(grid.get());
    m_test.deviceTestRunning = false;
    (void)RelaunchTimer(kTagsTestFunction);
    return AUTOMATON_OK;
}

bool CMaintenanceAutomaton::MayReadTag(int box) {
    if (m_n.alarmManager == nullptr) return false;
    if ((box < kFirstContainerBox || box > kLastContainerBox) &&
        (IsAlarmActive(static_cast<std::int16_t>(m_ownerId), static_cast<std::int16_t>(box + kRefusedTagAlarmBase)) ||
         IsAlarmActive(static_cast<std::int16_t>(m_ownerId), static_cast<std::int16_t>(box + kTagChangedAlarmBase))))
        return false;
    const auto extracted = tagtest::ExtractedAlarmOf(box);
    if (!extracted || IsAlarmActive(extracted->component, extracted->alarm)) return false;
    if (!m_pMaintenanceBridge || m_pMaintenanceBridge->GetHopperActionState(box) == 0) return false;
    const ICashAcceptanceTest* const cash = FindComponent<ICashAcceptanceTest>(RORORODUZ_COMP);
    return cash != nullptr && !cash->IsNotStarted();
}

int CMaintenanceAutomaton::TreatTagsTestScreen(const CKIVEvent&) {
    Line(CTrace::kDebug, "TreatAllMMIAll - tags ");
    switch (m_screen.code) {
        case E_TEST_PERIPH:
            m_tagTest.results.fill(MaintenanceTagTest::kNotTested);
            (void)ShowMaintenanceTestPeripheralMenu();
            m_nextState = STATE_MAINTENANCE_MENU_SELECTION;
            return AUTOMATON_NEXT_STATE;
        case E_TEST_TAG_READER_WRITER: {
            m_test.deviceTestRunning = true;
            (void)DisplayWaitScreenForTagsTest();
            const int screenBox = m_screen.record.number;
            // A number the screen does not show names no box.
            m_tagTest.boxUnderTest = screenBox >= 0 && screenBox <= kLastScreenBox ? tagtest::BridgeBox(screenBox) : -1;
            const int box = m_tagTest.boxUnderTest;
            if (!MayReadTag(box))
                return PauseThen(m_options.refusedTagPause,
                                 [this] { return DisplayResultScreenForTagsTest(kReadFailed); });
            Line(CTrace::kInfo, AutomatonText("TreatAllMMIAll - Testtag for hopper : %d", box));
            (void)m_pMaintenanceBridge->TestTag(box);
            return AUTOMATON_OK;
        }
        case E_INFO_ACTION_RETURN:
            (void)BeginTagsTest();
            return AUTOMATON_OK;
        default:
            return AUTOMATON_OK;
    }
}
