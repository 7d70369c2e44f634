// The tag test of the cash boxes (state 69) on the automaton: the unit's
// entries and its ports on the screens, alarms, bridge and timers.
#include <memory>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/TagsTestLinks.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "Services/cash/ICashAcceptanceTest.h"

namespace {
// Number of the wait message, sent by ShowWait as the only value of its information command.
constexpr std::int32_t kTagReadWaitMessage = 24;
}  // namespace

// Makes the tag test and its links object. The acceptance cash service goes to the links object,
// where CashStarted asks it, and not to the unit.
void CMaintenanceAutomaton::MakeTagsTest() {
    // The unit points into the links object, so it is destroyed before the links are replaced.
    m_tagsTest.reset();
    m_tagsTestLinks = std::make_unique<TagsTestLinks>(*this, m_peers.acceptanceCash);
    TagsTestPorts ports;
    ports.screens = m_tagsTestLinks.get();
    // Without the alarms no read may start.
    ports.boxes = m_n.alarmManager != nullptr ? m_tagsTestLinks.get() : nullptr;
    ports.host = m_tagsTestLinks.get();
    ports.trace = m_pTrace;
    // The narrowing assumes an owner id within 16 bits; an id of 70000 would arrive as 4464.
    ports.ownerId = static_cast<std::int16_t>(m_ownerId);
    m_tagsTest = std::make_unique<TagsTest>(ports);
}

void CMaintenanceAutomaton::TagsTestLinks::ShowResults(
    const std::array<std::int32_t, MaintenanceTagTest::kResultCount>& results) {
    auto message = std::make_unique<MMIMaintMsg>();
    m_automaton.InitMMIMaintMsg(*message);
    message->command = E_FUNCTION_DISPLAY;
    maintmsg::PutInt(*message, maintmsg::kFunction, TagsTest::kFunction);
    // Results lie four bytes apart in box order as the array gives them, so results[3] goes to
    // kValues + 12.
    for (std::size_t i = 0; i < results.size(); ++i) maintmsg::PutInt(*message, maintmsg::kValues + 4 * i, results[i]);
    m_automaton.SendMaintMsg(*message);
}

void CMaintenanceAutomaton::TagsTestLinks::ShowWait() {
    (void)m_automaton.SendTestCommand(E_INFORMATION_MSG, TagsTest::kFunction, 0, {kTagReadWaitMessage});
}

// Sends a grid of one item whose field4 is the box's number on the screen. This differs from
// ShowResults, which sends the whole set in a single message.
void CMaintenanceAutomaton::TagsTestLinks::ShowBoxResult(int screenBox) {
    auto grid = std::make_unique<MMIMaintGridMsg>();
    grid->command = E_FUNCTION_GRID_DISPLAY;
    grid->field4 = TagsTest::kFunction;
    grid->itemCount = 1;
    grid->items[0].field4 = screenBox;
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->SendMaintGridMsg(grid.get());
}

void CMaintenanceAutomaton::TagsTestLinks::ShowTestMenu() { (void)m_automaton.ShowMaintenanceTestPeripheralMenu(); }

bool CMaintenanceAutomaton::TagsTestLinks::AlarmActive(std::int16_t component, std::int16_t alarm) {
    return m_automaton.IsAlarmActive(component, alarm);
}

// A box counts as managed when its hopper action state is anything but 0. Without the bridge no
// box is managed.
bool CMaintenanceAutomaton::TagsTestLinks::Managed(int bridgeBox) {
    return m_automaton.m_pMaintenanceBridge && m_automaton.m_pMaintenanceBridge->GetHopperActionState(bridgeBox) != 0;
}

// A missing cash service counts as not started.
bool CMaintenanceAutomaton::TagsTestLinks::CashStarted() { return m_cash != nullptr && !m_cash->IsNotStarted(); }

void CMaintenanceAutomaton::TagsTestLinks::Read(int bridgeBox) {
    if (m_automaton.m_pMaintenanceBridge) (void)m_automaton.m_pMaintenanceBridge->TestTag(bridgeBox);
}

void CMaintenanceAutomaton::TagsTestLinks::SetDeviceTestRunning(bool running) {
    m_automaton.SetDeviceTestRunning(running);
}

void CMaintenanceAutomaton::TagsTestLinks::RelaunchAgentTimer() { m_automaton.RelaunchTimer(TagsTest::kFunction); }

// The continuation runs after this call has returned, so it is moved into the lambda instead of
// being held by reference. The wrapper exists because the paused action must return a code, which
// then() does not give.
void CMaintenanceAutomaton::TagsTestLinks::AfterRefusalPause(std::function<void()> then) {
    (void)m_automaton.PauseThen(m_automaton.m_options.refusedTagPause, [then = std::move(then)] {
        then();
        return AUTOMATON_OK;
    });
}

// The state is set before the unit begins, so whatever Begin triggers already finds the tag test
// state. State and result are the same when there is no unit.
int CMaintenanceAutomaton::BeginTagsTest() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginTagsTest");
    m_state = STATE_MAINTENANCE_TAGS_TESTS;
    if (m_tagsTest != nullptr) m_tagsTest->Begin();
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginTagsTest");
    return AUTOMATON_OK;
}

// Goes straight to the links object and bypasses the unit, so showing the wait screen changes
// nothing in the test itself.
int CMaintenanceAutomaton::DisplayWaitScreenForTagsTest() {
    if (m_tagsTestLinks != nullptr) m_tagsTestLinks->ShowWait();
    return AUTOMATON_OK;
}

// The failed value is handed to the unit, which decides what to show; the result is AUTOMATON_OK
// even without it.
int CMaintenanceAutomaton::DisplayResultScreenForTagsTest(int failed) {
    if (m_tagsTest != nullptr) m_tagsTest->ShowResult(failed);
    return AUTOMATON_OK;
}
