/*
 * Answers the agent's escape and key events on the output, sensor, tag reader, recycler, token
 * trash and add-value screens. A route table ties each screen state to a handler, which turns the
 * key into a device call and returns the step: stay on the screen or go to another state. Devices,
 * displays and counters are reached through the pointers in the ports, tested before use, so a
 * missing one is skipped or counts as a failure. Nothing is remembered between two events. The
 * token trash screen and the trash-box extraction share one reset routine.
 */
#include "Appli/src/maintenance/devicetests/ResetScreens.h"

#include <array>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Data/IMaintenanceCounter.h"
#include "kivtools/CTrace.h"
#include "Services/addvalue/IAddValueReaderTests.h"
#include "Services/cash/ICashDeviceTests.h"
#include "Services/framework/IDispenser.h"

namespace {

constexpr int kOutputKeys = 10;
// The output of keys 1-2, 3-4, 5-6, 7-8 and 9-10.
constexpr std::uint32_t kOutputs[kOutputKeys / 2] = {2, 0, 1, 5, 3};
constexpr int kRecyclerKeys = 3;
constexpr int kTrashCounter = 118;
constexpr int kTrashBoxCounter = 1037;
constexpr std::uint8_t kOn = 1;
constexpr std::uint8_t kOff = 0;

using Route = ScreenRoute<ResetScreens>;
// The handlers of the first five routes work from the screen event alone. The others also take the
// raw event and fetch their keyed text through the reader port.
constexpr Route kRoutes[] = {
    {STATE_MAINTENANCE_NEWMMI_TEST_DIO, &ResetScreens::OnOutputTestScreen, ScreenInput::kKeyedText},
    {STATE_MAINTENANCE_NEWMMI_TEST_TAG, &ResetScreens::OnTagReaderTestScreen, ScreenInput::kKeyedText},
    {STATE_MAINTENANCE_NEWMMI_TEST_DIO_SENSOR, &ResetScreens::OnSensorTestScreen, ScreenInput::kParsed},
    {STATE_MAINTENANCE_NEWMMI_RESET_RECYCLER, &ResetScreens::OnRecyclerResetScreen, ScreenInput::kKeyedText},
    {STATE_MAINTENANCE_NEWMMI_RESET_TOKEN_TRASH, &ResetScreens::OnTokenTrashResetScreen, ScreenInput::kKeyedText},
    {STATE_MAINTENANCE_TD_TRASHBOX_INSERT, &ResetScreens::OnTrashBoxScreen},
    {STATE_MAINTENANCE_TD_TRASHBOX_EXTRACT, &ResetScreens::OnTrashBoxScreen},
    {STATE_MAINTENANCE_TD_TRASHBOX_INSERT_RESULT, &ResetScreens::OnTrashBoxScreen},
    {STATE_MAINTENANCE_CARDLOADER_TEST, &ResetScreens::OnAddValueTestScreen},
    {STATE_MAINTENANCE_ADDVALUE_API_VERSION, &ResetScreens::OnAddValueTestScreen},
    {STATE_MAINTENANCE_ADDVALUE_PRINTER_TEST, &ResetScreens::OnAddValueTestScreen},
    {STATE_MAINTENANCE_ADDVALUE_DIO_TEST, &ResetScreens::OnAddValueTestScreen},
};

}  // namespace

// The span points at a table with static storage, so it stays valid for the life of the program.
std::span<const ScreenRoute<ResetScreens>> ResetScreens::ScreenRoutes() { return kRoutes; }

void ResetScreens::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

void ResetScreens::WriteStateLine() {
    if (m_ports.reader != nullptr) m_ports.reader->WriteStateLine();
}

std::string ResetScreens::KeyedText(const CKIVEvent& event) {
    return m_ports.reader != nullptr ? m_ports.reader->KeyedText(event) : std::string();
}

MaintenanceStep ResetScreens::ToManagementMenu() {
    if (m_ports.screens != nullptr) m_ports.screens->ShowManagementMenu();
    return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
}

MaintenanceStep ResetScreens::OnOutputTestScreen(const MMIScreenEvent& screen) {
    if (IsEscape(screen)) return MaintenanceStep::To(STATE_IO_MAINTEN_MENU);
    if (!IsKey(screen)) return MaintenanceStep::Stay();
    const int key = KeyedNumber(screen.typed);
    // The range is tested before the row is worked out: key 11 would give row 5, one past the end
    // of kOutputs.
    if (key < 1 || key > kOutputKeys) {
        if (m_ports.screens != nullptr) m_ports.screens->ShowOutputRow(-1, false);
        return MaintenanceStep::Stay();
    }
    // Two keys share a row. Key 7 gives (7 - 1) / 2 = 3, so output kOutputs[3] = 5 is switched on;
    // key 8 gives the same row and switches it off.
    const int row = (key - 1) / 2;
    // Odd keys switch on.
    const bool done = m_ports.board != nullptr && m_ports.board->TestDioFunction(kOutputs[row], key % 2 == 1) == 0;
    // Done means that the board returned 0, for switching off as well as on.
    if (m_ports.screens != nullptr) m_ports.screens->ShowOutputRow(static_cast<std::int16_t>(row), done);
    return MaintenanceStep::Stay();
}

MaintenanceStep ResetScreens::OnTagReaderTestScreen(const MMIScreenEvent& screen) {
    return IsEscape(screen) ? MaintenanceStep::To(STATE_RFID_MAINTEN_MENU) : MaintenanceStep::Stay();
}

MaintenanceStep ResetScreens::OnSensorTestScreen(const MMIScreenEvent& screen) {
    if (!IsEscape(screen)) return MaintenanceStep::Stay();
    // The sensor test mode is ended on the way out, before the menu step is returned; other events
    // on this screen change nothing.
    if (m_ports.board != nullptr) m_ports.board->SetDioSensorTestMode(false);
    return MaintenanceStep::To(STATE_IO_MAINTEN_MENU);
}

MaintenanceStep ResetScreens::OnRecyclerResetScreen(const MMIScreenEvent& screen) {
    if (IsEscape(screen)) return ToManagementMenu();
    if (!IsKey(screen)) return MaintenanceStep::Stay();
    const int key = KeyedNumber(screen.typed);
    // Key 1 the first recycler, 2 the second, 3 both; another key resets none.
    if (key < 1 || key > kRecyclerKeys) {
        if (m_ports.screens != nullptr) m_ports.screens->ShowRecyclerRow(-1, false);
        return MaintenanceStep::Stay();
    }
    // The two flags pick the recyclers: key 1 gives (true, false), key 2 gives (false, true) and
    // key 3 gives (true, true).
    const bool done = m_ports.board != nullptr && m_ports.board->ResetRecycler(key != 2, key != 1) == 0;
    if (m_ports.screens != nullptr) m_ports.screens->ShowRecyclerRow(static_cast<std::int16_t>(key - 1), done);
    return MaintenanceStep::Stay();
}

// PrintReset runs before counter 118 is cleared, so the counter still has its old value during
// that call. The dispenser's answer alone decides the result: the receipt and the counter are
// dealt with even when false is returned.
bool ResetScreens::ResetTokenTrash() {
    if (m_ports.trash != nullptr) m_ports.trash->PrintReset();
    if (m_ports.counters != nullptr) {
        (void)m_ports.counters->SetValue(kTrashCounter, 0, true);
        m_ports.counters->UpdateDurationCounters();
    }
    return m_ports.tokenDispenser != nullptr && m_ports.tokenDispenser->ResetTrashBin() == 0;
}

MaintenanceStep ResetScreens::OnTokenTrashResetScreen(const MMIScreenEvent& screen) {
    if (IsEscape(screen)) return ToManagementMenu();
    // Key 1 is the confirmation. Another key leaves the screen as it is, without a failure mark.
    if (!IsKey(screen) || KeyedNumber(screen.typed) != 1) return MaintenanceStep::Stay();
    const bool done = ResetTokenTrash();
    if (m_ports.screens != nullptr) m_ports.screens->ShowTokenTrashReset(done);
    return MaintenanceStep::Stay();
}

// Three states share this handler and are told apart by screen.state. Key 1 starts the insertion
// or carries out the extraction; another key, or a key on the insertion's result screen, leads
// back to the token manager menu.
MaintenanceStep ResetScreens::OnTrashBoxScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    WriteStateLine();
    if (IsEscape(screen)) {
        Trace(CTrace::kInfo, AutomatonText("ECS Received - %d", static_cast<int>(screen.code)));
        return MaintenanceStep::To(STATE_MAINTENANCE_TOKEN_MANAGER_MENU);
    }
    if (!IsKey(screen)) return MaintenanceStep::Stay();
    // The text is fetched after the escape and key tests, so the reader reads and traces it for
    // key events only.
    const int key = KeyedNumber(KeyedText(event));
    if (screen.state == STATE_MAINTENANCE_TD_TRASHBOX_INSERT && key == 1)
        return MaintenanceStep::To(STATE_MAINTENANCE_TD_TRASHBOX_INSERT_PROCESS);
    if (screen.state == STATE_MAINTENANCE_TD_TRASHBOX_EXTRACT && key == 1) {
        // The steps of an extraction do not depend on each other's success: results are dropped
        // and each port is tested on its own, so a dispenser that fails does not keep the counters
        // from being cleared or the removal from being reported.
        if (m_ports.tokenDispenser != nullptr) (void)m_ports.tokenDispenser->RaiseTrashBoxExtractionAlarm(1);
        if (m_ports.trash != nullptr) m_ports.trash->ForgetBoxTag();
        (void)ResetTokenTrash();
        // Counter 1037 is cleared here and not in ResetTokenTrash, so a plain trash reset leaves
        // it unchanged.
        if (m_ports.counters != nullptr) (void)m_ports.counters->SetValue(kTrashBoxCounter, 0, true);
        if (m_ports.trash != nullptr) m_ports.trash->ReportBoxRemoved();
    }
    return MaintenanceStep::To(STATE_MAINTENANCE_TOKEN_MANAGER_MENU);
}

MaintenanceStep ResetScreens::OnAddValueTestScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    WriteStateLine();
    ICardLoaderLinks* const loader = m_ports.cardLoader;
    IAddValueReaderTests* const options = m_ports.addValueTests;
    if (IsEscape(screen)) {
        if (screen.state != STATE_MAINTENANCE_ADDVALUE_API_VERSION)
            Trace(CTrace::kInfo, AutomatonText("ECS Received - %d", static_cast<int>(screen.code)));
        if (screen.state == STATE_MAINTENANCE_CARDLOADER_TEST) {
            // Leaving the card-loader test stops the reader first, then clears option 8 and lets
            // the cash service poll last. The two ports are tested separately, so polling resumes
            // even without the add-value tests.
            if (loader != nullptr) loader->StopReader();
            if (options != nullptr) options->SetAddValueOption8(kOff);
            if (loader != nullptr) loader->ResumeCashPolling();
        } else if (screen.state == STATE_MAINTENANCE_ADDVALUE_DIO_TEST && options != nullptr) {
            options->SetAddValueOption9(kOff);
        }
        return MaintenanceStep::To(STATE_ADDVALUE_MAINTEN_MENU);
    }
    // The API version and printer screens react to escape alone; their keys are dropped before the
    // keyed text is read.
    const bool keyed =
        screen.state == STATE_MAINTENANCE_CARDLOADER_TEST || screen.state == STATE_MAINTENANCE_ADDVALUE_DIO_TEST;
    if (!IsKey(screen) || !keyed) return MaintenanceStep::Stay();
    const int key = KeyedNumber(KeyedText(event));
    if (screen.state == STATE_MAINTENANCE_CARDLOADER_TEST) {
        if (key == 1 && loader != nullptr) loader->EjectCard();
    } else if ((key == 1 || key == 2) && options != nullptr) {
        // The state can only be the input/output test here. Key 1 sets option 9 on and key 2 sets
        // it off.
        options->SetAddValueOption9(key == 1 ? kOn : kOff);
    }
    return MaintenanceStep::Stay();
}
