// The I/O board's side of the peripheral: the input image the board library
// reports on its own thread (door 0, the passenger detector, the module
// positions, the coin till's position, the sensor test), the door operations
// with the door timer that turns a door left open into an unauthorised
// opening, the maintenance mode, the outputs and the buzzer. The doors record
// is shared by the board's, the timer's and the host's threads under its lock.
#include <cstring>
#include <mutex>

#include "platform/Format.h"
#include "rororoduz/src/coinhopper/CCoinHopper.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/rororoduz_billtrashbox/CBillTrashBoxFidiciary.h"
#include "rororoduz/src/rororoduz_bnahopper/CHopperBNA.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"

namespace {

constexpr std::uint32_t kInvalidDoor = 0x80002002;
constexpr const char* kUnauthorized = "ALARM_UNAUTHORIZED_OPENNING_0";
constexpr const char* kWaitingLogin = "ALARM_WAITING_LOGIN";
constexpr std::uint32_t kDoorInput = 0;
constexpr std::uint32_t kTillInput = 1;
constexpr std::uint32_t kPassengerInput = 2;

constexpr const char* kPositionAlarms[] = {"ALARM_TD_NOT_IN_POSTION", "ALARM_CHS_NOT_IN_POSTION",
                                           "ALARM_BNA_NOT_IN_POSTION", "ALARM_BN_NOT_IN_POSTION",
                                           "ALARM_CASH_DOOR_NOT_IN_POSTION"};

}  // namespace

std::uint8_t CRororoduzPeriph::GetDioInput(std::uint32_t logicalInput, const std::uint8_t* image) const {
    if (logicalInput > 7 || !image) return 0;
    const std::uint8_t physical = m_Settings.dioMapping[logicalInput];
    return physical > 7 ? 0 : image[physical];
}

CHopperBase* CRororoduzPeriph::GetBoxForPosition(std::int32_t position) {
    switch (position) {
        case 1:
        case 2:
            return m_Boxes.Hopper(position - 1);
        case 4:
            return m_Boxes.Till();
        case 5:
            return m_Boxes.BankNotes();
        case 6:
        case 7:
            return m_Boxes.BNDispenser(position - 6);
        case 9:
            return m_Boxes.BillTrash();
        default:
            return nullptr;
    }
}

std::int32_t CRororoduzPeriph::GetBoxSensorValue(const std::uint8_t* image, std::int32_t position) const {
    return position == 4 ? GetDioInput(kTillInput, image) : -1;
}

void CRororoduzPeriph::OnSensorChange(const std::uint8_t* inputs) {
    constexpr const char* kFunction = "OnSensorChange";
    if (!inputs) return;
    std::uint8_t image[8];
    std::memcpy(image, inputs, sizeof image);
    const std::uint32_t door = 0;

    // Door 0.
    const std::uint8_t doorValue = GetDioInput(kDoorInput, image);
    const bool closed = doorValue == 0;
    bool changed = false;
    {
        std::lock_guard lock(m_csDoorStatus);
        if ((m_DoorStatus.doors[0].locked != 0) != closed) {
            m_DoorStatus.doors[0].locked = closed ? 1 : 0;
            m_DoorStatus.doors[0].open = doorValue;
            changed = true;
        }
    }
    if (changed) {
        RaiseAutoEvent(closed ? cash::EVT_DOOR_LOCKED : cash::EVT_DOOR_UNLOCKED, cash::CMD_DOOR_SENSOR, &door,
                       sizeof door);
        if (!closed) {
            if (!m_bMaintenanceMode) SetAlarm(kWaitingLogin);
            RaiseAutoEvent(cash::EVT_DOOR_OPENED, cash::CMD_DOOR_SENSOR, &door, sizeof door);
        } else {
            if (m_pDoorTimer->IsRunning()) m_pDoorTimer->Stop();
            ClearAlarm(kWaitingLogin);
            RaiseAutoEvent(cash::EVT_DOOR_CLOSED, cash::CMD_DOOR_SENSOR, &door, sizeof door);
        }
    }

    // The passenger: only the change from absent to present is reported.
    const bool present = GetDioInput(kPassengerInput, image) == 0;
    if (!m_bPassengerDetected && present) {
        Log(kFunction, "Passenger detected", __FILE__, __LINE__);
        RaiseAutoEvent(cash::EVT_PASSENGER, cash::CMD_PASSENGER, nullptr, 0);
    }
    m_bPassengerDetected = present;

    // Module positions.
    for (std::uint32_t i = 0; i < std::size(kPositionAlarms); ++i) {
        const bool out = GetDioInput(3 + i, image) != 0;
        if (GetAlarmState(kPositionAlarms[i]) == out) continue;
        if (out) {
            SetAlarm(kPositionAlarms[i]);
        } else {
            ClearAlarm(kPositionAlarms[i]);
        }
    }

    // Box position sensors.
    for (std::int32_t position = 1; position <= 9; ++position) {
        const std::int32_t value = GetBoxSensorValue(image, position);
        if (value == -1) {
            Log(kFunction, platform::Format("Senser id[%d] is -1, so no treat it", position), __FILE__, __LINE__);
            continue;
        }
        std::uint8_t old = 0;
        {
            std::lock_guard lock(m_csBoxSensors);
            old = m_BoxSensors[static_cast<std::size_t>(position)].sensor;
        }
        if (value == old) continue;
        Log(kFunction, platform::Format("Treat Box id: %d Sensor changed from %d to %d", position, old, value),
            __FILE__, __LINE__);
        const std::uint8_t state = value != 0 ? 1 : 0;
        const std::uint32_t id = state == 1 ? 0 : GetInsertedHopperID(position, true);
        {
            std::lock_guard lock(m_csBoxSensors);
            m_BoxSensors[static_cast<std::size_t>(position)] = {id, state};
        }
        if (CHopperBase* box = GetBoxForPosition(position)) TreatHopperState(box, id, state);
    }

    {
        std::lock_guard lock(m_csDoorStatus);
        std::memcpy(m_DioInputs, image, sizeof image);
    }
    if (m_bDioSensorTestMode) RaiseAutoEvent(cash::EVT_SENSOR_TEST, cash::CMD_DIO_SENSOR_TEST, image, sizeof image);
}

std::uint32_t CRororoduzPeriph::AcceptOpenning(std::uint32_t door) {
    constexpr const char* kFunction = "AcceptOpenning";
    if (door != 0) {
        Log(kFunction, "Invalid door Id", __FILE__, __LINE__);
        return kInvalidDoor;
    }
    const bool wasSet = GetAlarmState(kUnauthorized);
    if (wasSet) ClearAlarm(kUnauthorized);
    Log(kFunction, wasSet ? "Door 0 accepted: ALARM_UNAUTHORIZED_OPENNING_0 cleared" : "Door 0 accepted", __FILE__,
        __LINE__);
    CStaticCommonBase::RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_ACCEPT_OPENING, nullptr, 0);
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::DenyOpenning(std::uint32_t door) {
    if (door != 0) {
        Log("DenyOpenning", "Invalid door Id", __FILE__, __LINE__);
        return kInvalidDoor;
    }
    CStaticCommonBase::RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_DENY_OPENING, nullptr, 0);
    if (m_DioEntryPoints.GetDIOStatus) {
        std::uint8_t image[8] = {};
        m_DioEntryPoints.GetDIOStatus(image);
        const std::uint8_t value = GetDioInput(kDoorInput, image);
        {
            std::lock_guard lock(m_csDoorStatus);
            m_DoorStatus.doors[0] = {};
            m_DoorStatus.doors[0].open = value;
            m_DoorStatus.doors[0].locked = value == 0 ? 1 : 0;
        }
        if (value != 0) SetAlarm(kUnauthorized);
    }
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::GetDoorsStatus() {
    cash::RororoduzDoorsStatus record;
    record.count = 2;
    std::uint8_t image[8] = {};
    if (m_DioEntryPoints.GetDIOStatus) m_DioEntryPoints.GetDIOStatus(image);
    const std::uint8_t value = GetDioInput(kDoorInput, image);
    record.doors[0].open = value;
    record.doors[0].locked = value == 0 ? 1 : 0;
    {
        std::lock_guard lock(m_csDoorStatus);
        m_DoorStatus = record;
    }
    CStaticCommonBase::RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_GET_DOORS_STATUS, nullptr, 0);
    RaiseAutoEvent(cash::EVT_DOORS_STATUS, cash::CMD_GET_DOORS_STATUS, &record, sizeof record);
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::SetMaintenanceMode(bool on) {
    constexpr const char* kFunction = "SetMaintenanceMode";
    m_bMaintenanceMode = on;
    std::string cleared;
    if (on) {
        if (m_pDoorTimer->IsRunning()) m_pDoorTimer->Stop();
        if (GetAlarmState(kWaitingLogin)) {
            ClearAlarm(kWaitingLogin);
            cleared += std::string(" ") + kWaitingLogin;
        }
        if (GetAlarmState(kUnauthorized)) {
            ClearAlarm(kUnauthorized);
            cleared += std::string(" ") + kUnauthorized;
            StartDIOSignal(4, 0);
        }
    }
    Log(kFunction, std::string(on ? "On" : "Off") + (cleared.empty() ? "" : ", cleared:" + cleared), __FILE__,
        __LINE__);
    CStaticCommonBase::RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_BOX_MAINTENANCE_MODE, nullptr, 0);
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::StartCountIntrusion() {
    std::lock_guard lock(m_csShortLivedThreads);
    if (m_hIntrusionThread.joinable()) m_hIntrusionThread.join();
    // The caller does not wait for the timer thread's acknowledgement.
    m_hIntrusionThread = std::thread([this] { StartDoorTimer(); });
    return INTA_RESULT_OK;
}

void CRororoduzPeriph::StartDoorTimer() { m_pDoorTimer->Start(m_Settings.intrusionTimer); }

void CRororoduzPeriph::OnDoorTimer() {
    bool open = false;
    {
        std::lock_guard lock(m_csDoorStatus);
        open = m_DoorStatus.doors[0].open != 0;
    }
    if (open) SetAlarm(kUnauthorized);
    if (GetAlarmState(kWaitingLogin)) ClearAlarm(kWaitingLogin);
}

void CRororoduzPeriph::StartBuzzer() {
    if (!m_DioEntryPoints.SendBuzzerOn || !m_DioEntryPoints.SendBuzzerOn()) return;
    Log("StartBuzzer", "to many coin reject so set alarm", __FILE__, __LINE__);
    m_pBuzzerTimer->Start(m_Settings.rejectedCoinTimer);
}

void CRororoduzPeriph::StopBuzzer() {
    if (!m_DioEntryPoints.SendBuzzerOff) return;
    Log("StopBuzzer", "Stop alarm buzzer", __FILE__, __LINE__);
    m_DioEntryPoints.SendBuzzerOff();
}

void CRororoduzPeriph::JoinShortLivedThreads() {
    std::lock_guard lock(m_csShortLivedThreads);
    if (m_hIntrusionThread.joinable()) m_hIntrusionThread.join();
    if (m_hBuzzerThread.joinable()) m_hBuzzerThread.join();
}

// Outputs 0 to 4: tray light, coin light, banknote light, coin shutter, buzzer.
std::uint32_t CRororoduzPeriph::StartDIOSignal(std::uint32_t output, std::uint32_t flag) {
    const DioEntryPoints& e = m_DioEntryPoints;
    const DioEntryPoints::Command table[5][2] = {
        {e.SendOutPutTrayLightOff, e.SendOutPutTrayLightOn},
        {e.SendOffCHSLight, e.SendOnCHSLight},
        {e.SendOffBnaLight, e.SendOnBnaLight},
        {e.SendCloseCHSShutter, e.SendOpenCHSShutter},
        {e.SendBuzzerOff, e.SendBuzzerOn},
    };
    if (output > 4) return INTA_RESULT_PERIPHERAL_FAILURE;
    const DioEntryPoints::Command command = table[output][flag != 0 ? 1 : 0];
    return command && command() ? INTA_RESULT_OK : INTA_RESULT_PERIPHERAL_FAILURE;
}

std::uint32_t CRororoduzPeriph::TestDioFunction(std::uint32_t output, bool on) { return StartDIOSignal(output, on); }

void CRororoduzPeriph::GetDioInputs(std::uint8_t (*inputs)[8]) {
    if (!inputs) return;
    std::lock_guard lock(m_csDoorStatus);
    std::memcpy(*inputs, m_DioInputs, sizeof m_DioInputs);
}

bool CRororoduzPeriph::GetPassengerDetection() { return m_bPassengerDetected; }

void CRororoduzPeriph::SetDioOutputFlag(bool on) { m_bDioSensorTestMode = on ? 1 : 0; }
