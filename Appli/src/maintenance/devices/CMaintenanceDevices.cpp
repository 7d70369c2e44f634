// The smaller event sources during an intervention: the servitude's doors
// and tests, the version manager's downloads, the receipt printer, the card
// readers, the alarms, the mode manager and the bank-card reader.
#include <array>
#include <string>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devices/ServitudeLinks.h"
#include "Appli/src/maintenance/devicetests/DeviceTests.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "kivtools/CTrace.h"
#include "mmi/IMaintenanceMmi.h"
#include "Monitoring/IAlarmManager.h"
#include "platform/Utf16.h"
#include "Services/cash/IApplicationCash.h"

namespace {

const char* const kTabs = "\t\t\t\t\t\t";

// Version manager.
constexpr std::int16_t kDownloadFile = 0;
constexpr std::int16_t kDownloadEnd = 1;
constexpr std::int16_t kOfflineFile = 2;
constexpr std::int16_t kOfflineEnd = 3;
constexpr std::size_t kFileNameBytes = 256;

// Printer.
constexpr std::int16_t kPrintDone = 5;

}  // namespace

// One links object serves as two of the three ports. It is made first because the events object
// receives raw pointers to it, so m_servitudeLinks has to live as long as m_servitudeEvents is in
// use.
void CMaintenanceAutomaton::MakeServitudeEvents() {
    m_servitudeLinks = std::make_unique<ServitudeLinks>(*this);
    m_servitudeEvents = std::make_unique<ServitudeEvents>(
        ServitudeEventsPorts{m_servitudeLinks.get(), m_servitudeLinks.get(), m_pTrace});
}

// The decision lies in ServitudeEvents: a step that moves goes to Follow(), whose return value
// then replaces outcome.result; otherwise outcome.result is returned unchanged.
// MakeServitudeEvents() has to run before the first event, as the pointer is used without a test.
int CMaintenanceAutomaton::TreatAllServitudeAll(const CKIVEvent& event) {
    const ServitudeOutcome outcome = m_servitudeEvents->OnEvent(event);
    return outcome.step.Moves() ? Follow(outcome.step) : outcome.result;
}

bool CMaintenanceAutomaton::ServitudeLinks::HasCash() { return m_automaton.m_n.cash != nullptr; }

// Without a cash service the request is dropped, and the result of ResetAR() is not passed on;
// HasCash() is how a caller can tell beforehand.
void CMaintenanceAutomaton::ServitudeLinks::ResetAutoReset(bool on) {
    if (m_automaton.m_n.cash != nullptr) (void)m_automaton.m_n.cash->ResetAR(on);
}

bool CMaintenanceAutomaton::ServitudeLinks::HasBridge() { return m_automaton.m_pMaintenanceBridge != nullptr; }

void CMaintenanceAutomaton::ServitudeLinks::HopperHousekeeping() {
    if (m_automaton.m_pMaintenanceBridge) (void)m_automaton.m_pMaintenanceBridge->DoorClosedHopperExHouseKeeping();
}

int CMaintenanceAutomaton::ServitudeLinks::State() { return m_automaton.m_state; }

void CMaintenanceAutomaton::ServitudeLinks::RelaunchAgentTimer(int function) { m_automaton.RelaunchTimer(function); }

void CMaintenanceAutomaton::ServitudeLinks::ShowError(int function) { (void)m_automaton.DisplayErrorMsg(function, -1); }

// Returns false when CreateIntrusionScreen() does, and the message is then discarded unsent. The
// command and sub-code are set before that call, so it receives them already in place.
bool CMaintenanceAutomaton::ServitudeLinks::ShowIntrusion(const std::array<std::uint8_t, 12>& doors) {
    MMIMaintMsg message;
    m_automaton.InitMMIMaintMsg(message);
    message.command = 113;
    maintmsg::PutInt(message, maintmsg::kSubCode, 36);
    if (!m_automaton.CreateIntrusionScreen(doors.data(), message)) return false;
    m_automaton.SendMaintMsg(message);
    return true;
}

void CMaintenanceAutomaton::ServitudeLinks::ShowTemperature(std::int32_t value) {
    MMIMaintMsg message;
    m_automaton.InitMMIMaintMsg(message);
    message.command = 102;
    maintmsg::PutInt(message, maintmsg::kSubCode, 35);
    maintmsg::PutInt(message, maintmsg::kValues, value);
    maintmsg::PutInt(message, maintmsg::kSecondStatus, 1);
    m_automaton.SendMaintMsg(message);
}

// Goes straight to the MMI interface and not through a maintenance message. Only a bare pointer is
// passed, so the length of eight bytes is an agreement between both sides.
void CMaintenanceAutomaton::ServitudeLinks::ShowDioSensors(const std::array<std::uint8_t, 8>& sensors) {
    if (m_automaton.m_pMaintenanceMmi != nullptr)
        (void)m_automaton.m_pMaintenanceMmi->DisplayDioSensorTest(sensors.data());
}

int CMaintenanceAutomaton::ServitudeLinks::TerminateAgentTransaction() {
    return m_automaton.TerminateAgentTransaction();
}

int CMaintenanceAutomaton::ServitudeLinks::ShowPeripheralTest() { return m_automaton.ShowMaintenancePeripheralTest(); }

// Handles version events in three states: first init, and the online and offline data loads. In a
// load, file events update one line per file and redraw the list, and the end event clears the
// running flags. Neither load sets m_nextState; only first init does.
int CMaintenanceAutomaton::TreatAllVersionAll(const CKIVEvent& event) {
    const std::int16_t userType = event.GetUserType();
    const int status = event.GetStatus();
    if (m_state == STATE_MAINTENANCE_FIRST_INIT) {
        // File events are ignored during first init; the end event alone counts. Status 0 stays in
        // this state and calls KeepAgentSession(false), while any other status moves on to the
        // peripheral states.
        if (userType != kDownloadEnd) return AUTOMATON_OK;
        if (status != 0) {
            m_nextState = STATE_MAINTENANCE_PERIPH_STATE;
            return AUTOMATON_NEXT_STATE;
        }
        if (m_pSession != nullptr) m_pSession->KeepAgentSession(false);
        return AUTOMATON_OK;
    }
    const bool offline = m_state == STATE_MAINTENANCE_LOAD_OPERATION_DATA_OFFLINE;
    if (m_state != STATE_MAINTENANCE_LOAD_OPERATION_DATA && !offline) {
        Line(CTrace::kInfo, "In TreatAllVersionAll() - current state (cf arg) cannot handle version event");
        return AUTOMATON_OK;
    }
    const std::string where = offline ? "STATE_MAINTENANCE_LOAD_OPERATION_DATA_OFFLINE" : "STATE_MAINTENANCE_LOAD_EOD";
    const std::int16_t fileType = offline ? kOfflineFile : kDownloadFile;
    const std::int16_t endType = offline ? kOfflineEnd : kDownloadEnd;
    // The offline statuses 3 to 5 stand for 0 to 2.
    const int base = offline ? 3 : 0;
    MMIMaintMsg message;
    InitMMIMaintMsg(message);
    message.command = 119;
    maintmsg::PutInt(message, maintmsg::kSubCode, offline ? 88 : 20);
    if (userType == fileType) {
        // Maps index 0, 1, 2 to the line states 1, 2, 0. Offline status 4 gives index 4 - 3 = 1
        // and so state 2, the same as online status 1.
        static constexpr int kFileStates[] = {1, 2, 0};
        const int index = status - base;
        // Has to come before kFileStates is read: an offline event with status 2 gives index -1,
        // an online one with status 3 gives index 3, both outside the table.
        if (index < 0 || index > 2) {
            Line(CTrace::kError,
                 "In TreatAllVersionAll() - in state " + where + ". " + kTabs + "evtUserType = " +
                     (offline ? "VERSION_EVT_USERTYPE_DOWNLOAD_OFFLINE_FILE" : "VERSION_EVT_USERTYPE_DOWNLOAD_FILE") +
                     ". Unknown evtStatus(cf arg)");
            return AUTOMATON_OK;
        }
        if (index == 2) m_devices.SetCommandRunning(true);
        std::u16string wide;
        (void)event.GetStdWString(0, wide);
        std::string name = platform::ToUtf8(wide);
        // The limit counts UTF-8 bytes, after the conversion. Names with the same first 256 bytes
        // share one line, because the shortened name is the key below.
        if (name.size() > kFileNameBytes) name.resize(kFileNameBytes);
        SendMaintMsg(message);
        // Assigning by key replaces the earlier state when a file reports again: a file going from
        // online status 0 to 1 keeps one line, whose state changes from 1 to 2.
        m_load.loadResultLines[name] = kFileStates[index];
        if (m_pMaintenanceMmi != nullptr) {
            if (offline) {
                const std::vector<std::pair<std::string, int>> files(m_load.loadResultLines.begin(),
                                                                     m_load.loadResultLines.end());
                (void)m_pMaintenanceMmi->DisplayLoadOperationDataResult(&files, 0);
            } else {
                (void)m_pMaintenanceMmi->DisplayLoadOperationData(&m_load.loadResultLines, 0);
            }
        }
        return AUTOMATON_OK;
    }
    if (userType == endType) {
        const int index = status - base;
        if (index == 2) m_load.operationFailed = true;
        // Unlike in the file branch, an unknown status does not return: the screen still gets
        // status 0 and the flags below are still cleared, so the load does not stay marked as
        // running.
        if (index < 0 || index > 2)
            Line(CTrace::kError,
                 "In TreatAllVersionAll() - in state " + where + ". " + kTabs + "evtUserType = " +
                     (offline ? "VERSION_EVT_USERTYPE_DOWNLOAD_OFFLINE_END" : "VERSION_EVT_USERTYPE_DOWNLOAD_END") +
                     ". Unknown evtStatus(cf arg)");
        maintmsg::PutInt(message, maintmsg::kStatus, index == 0 || index == 1 ? 1 : 0);
        SendMaintMsg(message);
        m_devices.SetCommandRunning(false);
        SetParameterLoadRunning(false);
        return AUTOMATON_OK;
    }
    Line(CTrace::kInfo, "In TreatAllVersionAll() - in state " + where + ", " + kTabs + "unattend evtUserType(cf arg)");
    return AUTOMATON_OK;
}

// In the peripheral test any printer event restarts the timer and redraws the test. In the printer
// test only user type 5 can send a message to the screen; the other types return AUTOMATON_OK
// without one.
int CMaintenanceAutomaton::TreatAllReceiptPrinterAll(const CKIVEvent& event) {
    const std::int16_t userType = event.GetUserType();
    if (m_state == STATE_MAINTENANCE_PERIPHERAL_TEST) {
        RelaunchTimer(48);
        return ShowMaintenancePeripheralTest();
    }
    if (m_state != STATE_MAINTENANCE_PRINTER_TEST) {
        Line(CTrace::kInfo,
             "In TreatAllReceiptPrinterAll() - current state (cf arg) cannot handle receiptprinter event");
        return AUTOMATON_OK;
    }
    if (userType == 0 || userType == 1 || userType == 7 || userType == 139 || userType == 140) return AUTOMATON_OK;
    if (userType != kPrintDone) {
        Line(CTrace::kInfo,
             "In TreatAllReceiptPrinterAll() - Unhandled evtUserType (cf arg) in STATE_MAINTENANCE_PRINTER_TEST");
        return AUTOMATON_OK;
    }
    MMIMaintMsg message;
    InitMMIMaintMsg(message);
    message.command = 140;
    maintmsg::PutInt(message, maintmsg::kSubCode, 40);
    // Event status 0 sends 0 without reading the printer's status. With another event status the
    // printer's value decides: 0 or 2 sends 1, while 1, 3 and unknown values send 0.
    int result = 0;
    if (event.GetStatus() != 0) {
        std::int16_t printer = 0;
        const int read = event.GetShort(0, printer);
        if (read != 0) {
            Line(CTrace::kError,
                 "In TreatAllReceiptPrinterAll() - Unable to get RECEIPTPRINTER_EVT_TAG_STATUS (cf arg for error)");
            return read;
        }
        Line(CTrace::kInfo, AutomatonText("In TreatAllReceiptPrinterAll() - PrintStatus (see arg) %d", printer));
        if (printer == 0 || printer == 2) {
            result = 1;
        } else if (printer > 3) {
            Line(CTrace::kInfo, "In TreatAllReceiptPrinterAll() - Unknown receipt printer status");
        }
    }
    maintmsg::PutInt(message, maintmsg::kStatus, result);
    SendMaintMsg(message);
    return AUTOMATON_OK;
}

// Card events act in the reader test alone; in other states they are just traced. Each path
// returns AUTOMATON_OK, so no change of state is asked for here.
int CMaintenanceAutomaton::TreatAllCSCReaderAll(const CKIVEvent& event) {
    Line(CTrace::kInfo, "TreatAllCSCReaderAll - START");
    const std::int16_t userType = event.GetUserType();
    if (m_state == STATE_MAINTENANCE_IDENTIFICATION) {
        Line(CTrace::kInfo, "TreatAllCSCReaderAll - STATE_MAINTENANCE_IDENTIFICATION");
    } else if (m_state == STATE_MAINTENANCE_RW_TEST) {
        MMIMaintMsg message;
        InitMMIMaintMsg(message);
        message.command = 190;
        maintmsg::PutInt(message, maintmsg::kSubCode, 38);
        if (userType == 1) {
            Line(CTrace::kInfo, "TreatAllCSCReaderAll - STATE_MAINTENANCE_RW_TEST : CARDPRESENT : a Card Detected !");
            if (m_deviceTests != nullptr) m_deviceTests->SetCardDetected();
            maintmsg::PutInt(message, maintmsg::kThirdField, 3);
            std::array<std::uint8_t, 56> card{};
            std::string text;
            if (!maintevent::ReadExact(event, 0, card)) {
                maintmsg::PutInt(message, maintmsg::kStatus, 1);
                maintmsg::PutInt(message, maintmsg::kSecondStatus, 0);
            } else {
                std::int32_t kind = 0;
                // Bytes 4 to 7 hold the kind, in the machine's byte order. Copying them avoids
                // reading an integer through a byte pointer that may not be aligned.
                std::memcpy(&kind, card.data() + 4, sizeof kind);
                // Only kind 3 gives a text: six bytes in hexadecimal, each with a leading space,
                // 18 characters in all. For other kinds the text stays empty and status 2 is still
                // sent.
                if (kind == 3)
                    for (std::size_t i = 48; i <= 53; ++i) text += AutomatonText(" %02X", card[i]);
                maintmsg::PutInt(message, maintmsg::kStatus, 2);
                maintmsg::PutInt(message, maintmsg::kSecondStatus, 1);
            }
            (void)maintmsg::PutText(message, text);
            SendMaintMsg(message);
        } else if (userType == 2 || (userType == 5 && event.GetStatus() == 0)) {
            // User type 5 counts only with status 0; with another status, or for the remaining
            // types, the prepared message is dropped. The timer is restarted here but not when a
            // card is detected.
            maintmsg::PutInt(message, maintmsg::kThirdField, 1);
            RelaunchTimer(38);
            SendMaintMsg(message);
        }
    } else {
        Line(CTrace::kInfo, AutomatonText("TreatAllCSCReaderAll - unknown state:%d", m_state));
    }
    Line(CTrace::kInfo, "TreatAllCSCReaderAll - END");
    return AUTOMATON_OK;
}

// The tests run in order and the first match wins. Component 12 with alarm 4 and value 1 is
// therefore taken before the redraw at the end: during the peripheral test it sets the power-cut
// flag and does not redraw.
int CMaintenanceAutomaton::TreatAllAlarmAlarm(const CKIVEvent& event) {
    Line(CTrace::kInfo, "TreatAllAlarmAlarm - START");
    // Starting at -1, a component left unset by the read matches none of the numbered cases, yet
    // it still passes the last test, component != 17, and redraws the peripheral test.
    std::int16_t component = -1;
    std::int16_t alarm = -1;
    std::int32_t value = 0;
    (void)event.GetShort(ALARMMNGR_EVT_TLVTAG_ALARM_SRCID, component);
    (void)event.GetShort(ALARMMNGR_EVT_TLVTAG_ALARM_ID, alarm);
    (void)event.GetInt(ALARMMNGR_EVT_TLVTAG_ALARM_STATE, value);
    int result = AUTOMATON_OK;
    if (component == 12 && alarm == 4 && value == 1) {
        // Set in any state, though only the peripheral-state and menu-selection states move to the
        // power-cut state at once. Elsewhere the flag keeps the alarm known after this event.
        m_agentPowerCut = 1;
        if (m_state == STATE_MAINTENANCE_PERIPH_STATE || m_state == STATE_MAINTENANCE_MENU_SELECTION) {
            m_nextState = STATE_MAINTENANCE_AGENT_POWER_CUT;
            result = AUTOMATON_NEXT_STATE;
        }
        Line(CTrace::kWarning, AutomatonText("In TreatAllAlarmAlarm() - Power alarm cut off raised %d", value));
        RelaunchTimer(-1);
    } else if (component == 12 && alarm == 0 && value == 1 && m_state == STATE_MAINTENANCE_INTRUSION_TEST) {
        (void)DisplayErrorMsg(36, -1);
    } else if (component == 13 && alarm == 4 && value == 1 &&
               (m_state == STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_INIT ||
                m_state == STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING)) {
        (void)DisplayErrorMsg(80, -1);
        m_nextState = STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE;
        result = AUTOMATON_NEXT_STATE;
    } else if (component == 17 && alarm == 2 && value == 1 && m_pApplication != nullptr &&
               !m_pApplication->IsPreSalesMode() && m_pApplication->IsSelectionMode()) {
        if (m_pMaintenanceMmi != nullptr) (void)m_pMaintenanceMmi->DisplayPreSalesMode();
    } else if (component != 17 && m_state == STATE_MAINTENANCE_PERIPHERAL_TEST) {
        result = ShowMaintenancePeripheralTest();
    }
    Line(CTrace::kInfo, "TreatAllAlarmAlarm - END");
    return result;
}

int CMaintenanceAutomaton::TreatAllAlarmAutoEvent(const CKIVEvent& event) {
    if (m_state != STATE_MAINTENANCE_PERIPH_STATE || event.GetUserType() != 3) return AUTOMATON_OK;
    const int result = AskMMIToDisplayPeripheralStates();
    // The lines alone change nothing the agent sees: the screen is drawn again from them.
    if (m_pMaintenanceMmi != nullptr) (void)m_pMaintenanceMmi->DisplayPeripheralStates();
    Line(CTrace::kInfo, "In TreatAllAlarmAutoEvent() - updating peripheral state");
    return result;
}

int CMaintenanceAutomaton::TreatAllModeAll(const CKIVEvent& event) {
    // Out of service, out of order and the shutdowns rewrite the tags of the boxes in place with their
    // contents; a shutdown waits for the last tag action (the bridge's alarm 30).
    if (m_pMaintenanceBridge && event.GetType() == AUTO_EVENT && event.GetUserType() == 0 && event.GetStatus() >= 2 &&
        event.GetStatus() <= 6) {
        // m_state plays no part: statuses 2 to 6 start the update from any state, and the mode
        // event itself asks for no change of state.
        Line(CTrace::kInfo, "TreatAllModeAll - Trigger AutomaticHopperUpdate on selected mode changes");
        (void)m_pMaintenanceBridge->AutomaticHopperUpdate();
    }
    return AUTOMATON_OK;
}

// Bank-card events are accepted and have no effect in any maintenance state.
int CMaintenanceAutomaton::TreatAllBankCardAll(const CKIVEvent&) { return AUTOMATON_OK; }
