// The agent's answers on the test and reset screens of the newer menus: the
// input/output board's outputs and sensors, the tag reader, the coin
// recyclers' and the token trash's resets, the token trash box and the
// add-value reader's tests. A key outside a screen's range, or a device
// missing, marks no row or shows a failure, never a success.
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IAgentTestScreens.h"
#include "mmi/MMICodes.h"
#include "Services/addvalue/IAddValueReaderTests.h"
#include "Services/addvalue/IApplicationAddValue.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/cash/ICashDeviceTests.h"
#include "Services/framework/IDispenser.h"
#include "Services/maintenancereceipt/MaintenanceReceiptCodes.h"

namespace {

constexpr int kDioKeys = 10;
// The output of keys 1-2, 3-4, 5-6, 7-8 and 9-10.
constexpr std::uint32_t kDioOutputs[kDioKeys / 2] = {2, 0, 1, 5, 3};
constexpr int kRecyclerKeys = 3;
constexpr int kTrashCounter = 118;
constexpr int kTrashBoxCounter = 1037;
constexpr std::int32_t kTrashBoxRemoved = 43;
constexpr std::uint8_t kOn = 1;
constexpr std::uint8_t kOff = 0;

}  // namespace

void CMaintenanceAutomaton::SetResetScreenHandlers() {
    SetMMIStateHandler(STATE_MAINTENANCE_NEWMMI_TEST_DIO, &CMaintenanceAutomaton::TreatDioTestScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_NEWMMI_TEST_TAG, &CMaintenanceAutomaton::TreatTagReaderTestScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_NEWMMI_TEST_DIO_SENSOR, &CMaintenanceAutomaton::TreatDioSensorTestScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_NEWMMI_RESET_RECYCLER, &CMaintenanceAutomaton::TreatResetRecyclerScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_NEWMMI_RESET_TOKEN_TRASH, &CMaintenanceAutomaton::TreatResetTokenTrashScreen);
    for (const int state : {STATE_MAINTENANCE_TD_TRASHBOX_INSERT, STATE_MAINTENANCE_TD_TRASHBOX_EXTRACT,
                            STATE_MAINTENANCE_TD_TRASHBOX_INSERT_RESULT})
        SetMMIStateHandler(state, &CMaintenanceAutomaton::TreatTrashBoxScreen);
    for (int state = STATE_MAINTENANCE_CARDLOADER_TEST; state <= STATE_MAINTENANCE_ADDVALUE_DIO_TEST; ++state)
        SetMMIStateHandler(state, &CMaintenanceAutomaton::TreatAddValueTestScreen);
}

int CMaintenanceAutomaton::TreatDioTestScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    if (screen.code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) return GoTo(STATE_IO_MAINTEN_MENU);
    if (screen.code != MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) return AUTOMATON_OK;
    const int key = KeyedNumber(NewScreenKeyedText(event));
    auto* const screens = m_peers.testScreens;
    if (key < 1 || key > kDioKeys) {
        if (screens != nullptr) (void)screens->DisplayDioTest(-1, kOff);
        return AUTOMATON_OK;
    }
    const int row = (key - 1) / 2;
    auto* const board = m_peers.cashTests;
    const bool done =
        board != nullptr && board->TestDioFunction(kDioOutputs[row], key % 2 == 1) == 0;  // odd keys switch on
    if (screens != nullptr) (void)screens->DisplayDioTest(static_cast<std::int16_t>(row), done ? kOn : kOff);
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatTagReaderTestScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    if (screen.code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) return GoTo(STATE_RFID_MAINTEN_MENU);
    if (screen.code == MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) (void)NewScreenKeyedText(event);
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatDioSensorTestScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    if (screen.code != MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) return AUTOMATON_OK;
    if (auto* const board = m_peers.cashTests) board->SetDioSensorTestMode(false);
    return GoTo(STATE_IO_MAINTEN_MENU);
}

int CMaintenanceAutomaton::TreatResetRecyclerScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    if (screen.code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) {
        (void)ShowMaintenanceKivManagementMenu();
        return GoTo(STATE_MAINTENANCE_MENU_SELECTION);
    }
    if (screen.code != MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) return AUTOMATON_OK;
    const int key = KeyedNumber(NewScreenKeyedText(event));
    auto* const screens = m_peers.testScreens;
    // Key 1 the first recycler, 2 the second, 3 both; another key resets none.
    if (key < 1 || key > kRecyclerKeys) {
        if (screens != nullptr) (void)screens->DisplayResetRecycler(-1, kOff);
        return AUTOMATON_OK;
    }
    auto* const recyclers = m_peers.cashTests;
    const bool done = recyclers != nullptr && recyclers->ResetRecycler(key != 2, key != 1) == 0;
    if (screens != nullptr) (void)screens->DisplayResetRecycler(static_cast<std::int16_t>(key - 1), done ? kOn : kOff);
    return AUTOMATON_OK;
}

bool CMaintenanceAutomaton::ResetTokenTrash() {
    if (m_pMaintenanceReceiptPrinter) {
        m_pMaintenanceReceiptPrinter->Reset();
        if (m_pMaintenanceReceiptPrinter->AddAction(MAINT_ACTION_TRASH_BOX_RESET) == 0) {
            (void)BuildMaintenanceReceipt(-1, -1);
            (void)PrintReceipt();
        }
    }
    if (m_n.maintenanceCounter != nullptr) {
        (void)m_n.maintenanceCounter->SetValue(kTrashCounter, 0, true);
        m_n.maintenanceCounter->UpdateDurationCounters();
    }
    return m_n.cstDispenser != nullptr && m_n.cstDispenser->ResetTrashBin() == 0;
}

int CMaintenanceAutomaton::TreatResetTokenTrashScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    if (screen.code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) {
        (void)ShowMaintenanceKivManagementMenu();
        return GoTo(STATE_MAINTENANCE_MENU_SELECTION);
    }
    if (screen.code != MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD) || KeyedNumber(NewScreenKeyedText(event)) != 1)
        return AUTOMATON_OK;
    const bool done = ResetTokenTrash();
    if (auto* const screens = m_peers.testScreens) (void)screens->DisplayResetTokenTrashResult(done ? kOn : kOff);
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatTrashBoxScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    NewScreenStateLine();
    if (screen.code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) {
        Line(CTrace::kInfo, AutomatonText("ECS Received - %d", static_cast<int>(screen.code)));
        return GoTo(STATE_MAINTENANCE_TOKEN_MANAGER_MENU);
    }
    if (screen.code != MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) return AUTOMATON_OK;
    const int key = KeyedNumber(NewScreenKeyedText(event));
    if (m_state == STATE_MAINTENANCE_TD_TRASHBOX_INSERT && key == 1)
        return GoTo(STATE_MAINTENANCE_TD_TRASHBOX_INSERT_PROCESS);
    if (m_state == STATE_MAINTENANCE_TD_TRASHBOX_EXTRACT && key == 1) {
        if (m_n.cstDispenser != nullptr) (void)m_n.cstDispenser->RaiseTrashBoxExtractionAlarm(1);
        m_tokenContainers->ForgetTrashBoxTag();
        (void)ResetTokenTrash();
        if (m_n.maintenanceCounter != nullptr) (void)m_n.maintenanceCounter->SetValue(kTrashBoxCounter, 0, true);
        if (m_n.centralProxy != nullptr) (void)m_n.centralProxy->setCompletionResponse(kTrashBoxRemoved, 1);
    }
    return GoTo(STATE_MAINTENANCE_TOKEN_MANAGER_MENU);
}

int CMaintenanceAutomaton::TreatAddValueTestScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    NewScreenStateLine();
    auto* const reader = m_n.addValueReader;
    auto* const options = m_peers.addValueTests;
    if (screen.code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) {
        if (m_state != STATE_MAINTENANCE_ADDVALUE_API_VERSION)
            Line(CTrace::kInfo, AutomatonText("ECS Received - %d", static_cast<int>(screen.code)));
        if (m_state == STATE_MAINTENANCE_CARDLOADER_TEST) {
            if (reader != nullptr) reader->StopPollingAddValue();
            if (options != nullptr) options->SetAddValueOption8(kOff);
            // The cash service polls again even without the reader.
            if (m_n.cash != nullptr) m_n.cash->Rororoduz_SetDisablePolling(false);
        } else if (m_state == STATE_MAINTENANCE_ADDVALUE_DIO_TEST && options != nullptr) {
            options->SetAddValueOption9(kOff);
        }
        return GoTo(STATE_ADDVALUE_MAINTEN_MENU);
    }
    if (screen.code != MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) return AUTOMATON_OK;
    if (m_state != STATE_MAINTENANCE_CARDLOADER_TEST && m_state != STATE_MAINTENANCE_ADDVALUE_DIO_TEST)
        return AUTOMATON_OK;
    const int key = KeyedNumber(NewScreenKeyedText(event));
    if (m_state == STATE_MAINTENANCE_CARDLOADER_TEST) {
        if (key == 1 && reader != nullptr) (void)reader->EjectAddValueCard();
    } else if ((key == 1 || key == 2) && options != nullptr) {
        options->SetAddValueOption9(key == 1 ? kOn : kOff);
    }
    return AUTOMATON_OK;
}
