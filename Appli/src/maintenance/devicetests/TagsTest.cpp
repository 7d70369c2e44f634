/*
 * Lets the agent pick a cash box and read its tag, and keeps one result per box. OnScreen turns
 * the screen's box number into the bridge's, asks MayRead and starts the read. The bridge fills
 * the shared slot later, and the next OnCashEvent hands its outcome to ShowResult, which stores
 * and draws it. A refused box takes the same way to ShowResult after a pause, without a read.
 */
#include "Appli/src/maintenance/devicetests/TagsTest.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {
constexpr int kFirstContainerBox = 9;
constexpr int kLastContainerBox = 12;
// The box number is added to the base: box 2 has refused-tag alarm 17 and changed-tag alarm 27.
constexpr int kRefusedTagAlarmBase = 15;
constexpr int kTagChangedAlarmBase = 25;
constexpr int kLastScreenBox = 7;
}  // namespace

void TagsTest::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

// The slot is emptied so that an end left from an earlier read is not drawn as a new one. The
// results themselves are kept and shown again.
void TagsTest::Begin() {
    if (m_ports.host != nullptr) m_ports.host->SetDeviceTestRunning(false);
    m_slot.done = 0;
    m_slot.success = 0;
    if (m_ports.screens != nullptr) m_ports.screens->ShowResults(m_results);
    if (m_ports.host != nullptr) m_ports.host->RelaunchAgentTimer();
}

// Boxes 9 to 12 skip the refused- and changed-tag alarms. The extraction alarm, the bridge's
// management of the box and the started cash service are required of every box.
bool TagsTest::MayRead(int box) const {
    ITagsTestBoxes* const boxes = m_ports.boxes;
    if (boxes == nullptr) return false;
    const std::int16_t owner = m_ports.ownerId;
    if ((box < kFirstContainerBox || box > kLastContainerBox) &&
        (boxes->AlarmActive(owner, static_cast<std::int16_t>(box + kRefusedTagAlarmBase)) ||
         boxes->AlarmActive(owner, static_cast<std::int16_t>(box + kTagChangedAlarmBase))))
        return false;
    // A box without a known extraction alarm is refused too, which is how the -1 of an invalid
    // screen number ends.
    const auto extracted = tagtest::ExtractedAlarmOf(box);
    if (!extracted || boxes->AlarmActive(extracted->component, extracted->alarm)) return false;
    return boxes->Managed(box) && boxes->CashStarted();
}

std::span<const ScreenRoute<TagsTest>> TagsTest::ScreenRoutes() {
    static constexpr ScreenRoute<TagsTest> kRoutes[] = {{STATE_MAINTENANCE_TAGS_TESTS, &TagsTest::OnScreen}};
    return kRoutes;
}

MaintenanceStep TagsTest::OnScreen(const MMIScreenEvent& screen) {
    Trace(CTrace::kDebug, "TreatAllMMIAll - tags ");
    switch (screen.code) {
        case E_TEST_PERIPH:
            // Results are wiped on leaving for the test menu, so the next visit starts with
            // untested boxes.
            m_results.fill(MaintenanceTagTest::kNotTested);
            if (m_ports.screens != nullptr) m_ports.screens->ShowTestMenu();
            return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
        case E_TEST_TAG_READER_WRITER: {
            if (m_ports.host != nullptr) m_ports.host->SetDeviceTestRunning(true);
            if (m_ports.screens != nullptr) m_ports.screens->ShowWait();
            const int screenBox = screen.record.number;
            // A number the screen does not show names no box.
            m_boxUnderTest = screenBox >= 0 && screenBox <= kLastScreenBox ? tagtest::BridgeBox(screenBox) : -1;
            const int box = m_boxUnderTest;
            if (!MayRead(box)) {
                // The callback holds this object's address, so the object must outlive the pause.
                if (m_ports.host != nullptr)
                    m_ports.host->AfterRefusalPause([this] { ShowResult(kReadFailed); });
                else
                    ShowResult(kReadFailed);
                return MaintenanceStep::Stay();
            }
            Trace(CTrace::kInfo, AutomatonText("TreatAllMMIAll - Testtag for hopper : %d", box));
            // The boxes port needs no test here, since MayRead returns false without it.
            m_ports.boxes->Read(box);
            return MaintenanceStep::Stay();
        }
        case E_INFO_ACTION_RETURN:
            Begin();
            return MaintenanceStep::Stay();
        default:
            return MaintenanceStep::Stay();
    }
}

// The cash event itself carries no result: done in the slot tells whether the read has ended.
// Until then the event is just traced.
void TagsTest::OnCashEvent() {
    if (m_slot.done != 0) {
        ShowResult(m_slot.success != 0 ? 0 : kReadFailed);
        return;
    }
    Trace(CTrace::kInfo, "Evt_tagf_fid");
    Trace(CTrace::kInfo, "In TreatAllRororoduzAll - no return of needtodisplay");
}

// Works back from the bridge's number to the screen's: box 10 is stored and drawn as box 5. The
// test is then marked as over and the agent's timer starts again.
void TagsTest::ShowResult(int failed) {
    const int box = tagtest::ScreenBox(m_boxUnderTest);
    m_boxUnderTest = box;
    // The bridge's result is drawn once.
    m_slot.done = 0;
    // A box the screen does not show gets no entry.
    if (box >= 0 && box <= kLastScreenBox) {
        m_results[static_cast<std::size_t>(box)] =
            failed != 0 ? MaintenanceTagTest::kNotRead : MaintenanceTagTest::kRead;
        if (failed == 0) Trace(CTrace::kInfo, tagtest::DecodedTag(box, m_slot.data));
    } else {
        Trace(CTrace::kWarning, AutomatonText("DisplayResultScreenForTagsTest - box %d not on the screen", box));
    }
    if (m_ports.screens != nullptr) m_ports.screens->ShowBoxResult(box);
    if (m_ports.host != nullptr) {
        m_ports.host->SetDeviceTestRunning(false);
        m_ports.host->RelaunchAgentTimer();
    }
}
