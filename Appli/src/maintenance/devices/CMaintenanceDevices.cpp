// The smaller event sources during an intervention: the servitude's doors
// and tests, the version manager's downloads, the receipt printer, the card
// readers, the alarms, the mode manager and the bank-card reader.
#include <array>
#include <string>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/DeviceTests.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "kivtools/CTrace.h"
#include "mmi/IMaintenanceMmi.h"
#include "Monitoring/IAlarmManager.h"
#include "platform/Utf16.h"
#include "Services/cash/IApplicationCash.h"

namespace {

// Servitude.
constexpr std::int16_t kTemperature = 0;
constexpr std::int16_t kDoorEvent = 1;
constexpr std::int16_t kSwitchedOn = 10;
constexpr std::int16_t kSwitchedOff = 11;
constexpr std::int16_t kDioSensors = 15;
constexpr std::uint16_t kTemperatureTag = 0;
constexpr std::uint16_t kDoorsStatusTag = 1;
constexpr std::uint16_t kDoorIdTag = 3;
constexpr std::uint16_t kDoorStateTag = 4;
constexpr std::uint16_t kSensorsTag = 5;
enum EDoorState : std::int32_t { kOpened = 0, kClosed = 1, kLocked = 2, kUnlocked = 3 };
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

int CMaintenanceAutomaton::TreatAllServitudeAll(const CKIVEvent& event) {
    Line(CTrace::kInfo, "TreatAllServitudeAll - Begin");
    const std::int16_t userType = event.GetUserType();
    std::int32_t doorId = -1;
    std::int32_t doorState = -1;
    if (userType == kDoorEvent && maintevent::ReadInt32(event, kDoorIdTag, doorId) &&
        maintevent::ReadInt32(event, kDoorStateTag, doorState) && (doorId == 0 || doorId == 1)) {
        switch (doorState) {
            case kOpened:
                Line(CTrace::kInfo,
                     AutomatonText("TreatAllServitudeAll - DOOR_OPENED: DoorId %d DoorState %d", doorId, doorState));
                if (m_n.cash != nullptr) {
                    Line(CTrace::kInfo, "TreatAllServitudeAll - DOOR_OPEN: set resetAR to true");
                    (void)m_n.cash->ResetAR(true);
                }
                if (m_pMaintenanceBridge) {
                    Line(CTrace::kInfo, "In TreatAllServitudeAll - Automatic Hopper Update");
                    (void)m_pMaintenanceBridge->DoorClosedHopperExHouseKeeping();
                }
                break;
            case kClosed:
                if (m_n.cash != nullptr) {
                    Line(CTrace::kInfo, "TreatAllServitudeAll - DOOR_CLOSED: set resetAR to false");
                    (void)m_n.cash->ResetAR(false);
                }
                if (m_state == STATE_MAINTENANCE_IDENTIFICATION_DEGRADED) {
                    m_nextState = STATE_MAINTENANCE_END_OF_DEGRADED_INTERVENTION;
                    Line(CTrace::kInfo, "TreatAllServitudeAll - END");
                    return AUTOMATON_NEXT_STATE;
                }
                Line(CTrace::kInfo,
                     AutomatonText("TreatAllServitudeAll - DOOR_CLOSED: DoorId %d DoorState %d", doorId, doorState));
                break;
            case kLocked:
                Line(CTrace::kInfo,
                     AutomatonText("TreatAllServitudeAll - DOOR_LOCKED: DoorId %d DoorState %d", doorId, doorState));
                break;
            case kUnlocked:
                Line(CTrace::kInfo,
                     AutomatonText("TreatAllServitudeAll - DOOR_UNLOCKED: DoorId %d DoorState %d", doorId, doorState));
                break;
            default:
                Line(CTrace::kInfo, AutomatonText("TreatAllServitudeAll - DoorId %d DoorState %d", doorId, doorState));
                break;
        }
    }
    int result = AUTOMATON_OK;
    MMIMaintMsg message;
    InitMMIMaintMsg(message);
    switch (m_state) {
        case STATE_MAINTENANCE_IDLE:
            break;
        case STATE_MAINTENANCE_INTRUSION_TEST: {
            std::array<std::uint8_t, 12> doors{};
            const std::string prefix =
                std::string("In TreatAllServitudeAll: ") + kTabs + "current state STATE_MAINTENANCE_INTRUSION_TEST. ";
            if (!maintevent::ReadExact(event, kDoorsStatusTag, doors)) {
                Line(CTrace::kError, prefix + "Unable to get SERVITUDE_EVT_TAG_DOORS_STATUS UserTag");
                (void)DisplayErrorMsg(36, -1);
            } else {
                message.command = 113;
                maintmsg::PutInt(message, maintmsg::kSubCode, 36);
                if (!CreateIntrusionScreen(doors.data(), message)) {
                    Line(CTrace::kError, prefix + "Unable to create intrusion screen");
                    (void)DisplayErrorMsg(36, -1);
                } else {
                    Line(CTrace::kInfo, "In TreatAllServitudeAll: Display doors status result ");
                    SendMaintMsg(message);
                    RelaunchTimer(36);
                }
            }
            break;
        }
        case STATE_MAINTENANCE_TEMPERATURE_TEST: {
            const std::string prefix =
                std::string("In TreatAllServitudeAll: ") + kTabs + "current state STATE_MAINTENANCE_TEMPERATURE_TEST. ";
            if (userType != kTemperature) {
                Line(CTrace::kError, prefix + "Unhandled evt user type (cf arg)");
                break;
            }
            std::array<std::int32_t, 4> temperature{};
            if (!maintevent::ReadExact(event, kTemperatureTag, temperature.data(), sizeof temperature)) {
                Line(CTrace::kError, prefix + "Unable to get SERVITUDE_EVT_TAG_TEMPERATURE_STATUS UserTag");
                break;
            }
            message.command = 102;
            maintmsg::PutInt(message, maintmsg::kSubCode, 35);
            maintmsg::PutInt(message, maintmsg::kValues, temperature[0]);
            maintmsg::PutInt(message, maintmsg::kSecondStatus, 1);
            SendMaintMsg(message);
            break;
        }
        case STATE_MAINTENANCE_TOP_PANEL_TEST:
            if (userType == kSwitchedOn || userType == kSwitchedOff) {
                Line(CTrace::kInfo, userType == kSwitchedOn ? "In TreatAllServitudeAll: equipment switch on OK : "
                                                            : "In TreatAllServitudeAll: equipment switch off OK : ");
                RelaunchTimer(41);
            } else {
                Line(CTrace::kInfo, "In TreatAllServitudeAll: unknown event ");
            }
            break;
        case STATE_MAINTENANCE_END_OF_INTERVENTION: {
            if (userType != kDoorEvent) {
                Line(CTrace::kError,
                     AutomatonText("TreatAllServitudeAll - END_OF_INTERVENTION, UNKNOWN state %d", m_state));
                break;
            }
            std::array<std::uint8_t, 12> doors{};
            // A doors status that cannot be read counts as a door still open.
            if (!maintevent::ReadExact(event, kDoorsStatusTag, doors)) doors[0] = 1;
            if (doors[0] != 0) {
                Line(CTrace::kInfo,
                     AutomatonText("TreatAllServitudeAll - END_OF_INTERVENTION, but the door is not completely closed: "
                                   "state %d",
                                   m_state));
                if (m_n.cash != nullptr) {
                    Line(CTrace::kInfo,
                         "TreatAllServitudeAll - END_OF_INTERVENTION, DOOR_COMPLETELY_CLOSED: set resetAR to true");
                    (void)m_n.cash->ResetAR(true);
                }
                Line(CTrace::kInfo, "In TreatAllServitudeAll - Not yet the good state");
            } else {
                Line(CTrace::kInfo,
                     AutomatonText("TreatAllServitudeAll - END_OF_INTERVENTION, DOOR_COMPLETELY_CLOSED: state %d",
                                   m_state));
                if (m_n.cash != nullptr) {
                    Line(CTrace::kInfo,
                         "TreatAllServitudeAll - END_OF_INTERVENTION, DOOR_COMPLETELY_CLOSED: set resetAR to false");
                    (void)m_n.cash->ResetAR(false);
                }
                result = TerminateAgentTransaction();
            }
            break;
        }
        case STATE_MAINTENANCE_PERIPHERAL_TEST:
            result = ShowMaintenancePeripheralTest();
            break;
        case STATE_MAINTENANCE_NEWMMI_TEST_DIO_SENSOR:
            if (userType == kDioSensors) {
                std::array<std::uint8_t, 8> sensors{};
                if (maintevent::ReadExact(event, kSensorsTag, sensors)) {
                    if (m_pMaintenanceMmi != nullptr) (void)m_pMaintenanceMmi->DisplayDioSensorTest(sensors.data());
                } else {
                    Line(CTrace::kError, "In TreatAllServitudeAll: sensor status of another size, not used");
                }
                RelaunchTimer(59);
            }
            break;
        default:
            Line(CTrace::kInfo, "In TreatAllServitudeAll: current state (cf arg) cannot handle servitude event");
            break;
    }
    Line(CTrace::kInfo, "TreatAllServitudeAll - END");
    return result;
}

int CMaintenanceAutomaton::TreatAllVersionAll(const CKIVEvent& event) {
    const std::int16_t userType = event.GetUserType();
    const int status = event.GetStatus();
    if (m_state == STATE_MAINTENANCE_FIRST_INIT) {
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
        static constexpr int kFileStates[] = {1, 2, 0};
        const int index = status - base;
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
        if (name.size() > kFileNameBytes) name.resize(kFileNameBytes);
        SendMaintMsg(message);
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
                std::memcpy(&kind, card.data() + 4, sizeof kind);
                if (kind == 3)
                    for (std::size_t i = 48; i <= 53; ++i) text += AutomatonText(" %02X", card[i]);
                maintmsg::PutInt(message, maintmsg::kStatus, 2);
                maintmsg::PutInt(message, maintmsg::kSecondStatus, 1);
            }
            (void)maintmsg::PutText(message, text);
            SendMaintMsg(message);
        } else if (userType == 2 || (userType == 5 && event.GetStatus() == 0)) {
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

int CMaintenanceAutomaton::TreatAllAlarmAlarm(const CKIVEvent& event) {
    Line(CTrace::kInfo, "TreatAllAlarmAlarm - START");
    std::int16_t component = -1;
    std::int16_t alarm = -1;
    std::int32_t value = 0;
    (void)event.GetShort(ALARMMNGR_EVT_TLVTAG_ALARM_SRCID, component);
    (void)event.GetShort(ALARMMNGR_EVT_TLVTAG_ALARM_ID, alarm);
    (void)event.GetInt(ALARMMNGR_EVT_TLVTAG_ALARM_STATE, value);
    int result = AUTOMATON_OK;
    if (component == 12 && alarm == 4 && value == 1) {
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
        Line(CTrace::kInfo, "TreatAllModeAll - Trigger AutomaticHopperUpdate on selected mode changes");
        (void)m_pMaintenanceBridge->AutomaticHopperUpdate();
    }
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatAllBankCardAll(const CKIVEvent&) { return AUTOMATON_OK; }
