/*
 * Turns the input images of an I/O board into door, passenger, module and box events for the host,
 * and drives lights, shutter and buzzer through functions bound by name from a shared library. A
 * report enters at OnSensorChange, is read through the configured mapping and compared with the
 * state kept here or in the host's alarms; differences go on to the host. Door operations and the
 * door timer share one door record, whose lock is released before the host is called. Entry points
 * are null until LoadLibrary binds them, so callers check them first. Short-lived threads arm the
 * timers and are joined before the timers end.
 */
#include "rororoduz/src/dioboardunit/CDioBoardUnit.h"

#include <cstring>

#include "platform/Format.h"
#include "rororoduz/src/RororoduzModuleFolder.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"

namespace {

constexpr std::uint32_t kInvalidDoor = 0x80002002;
constexpr const char* kUnauthorized = "ALARM_UNAUTHORIZED_OPENNING_0";
constexpr const char* kWaitingLogin = "ALARM_WAITING_LOGIN";
constexpr const char* kDisconnected = "ALARM_IO8_DISCONNECTED";
// These are logical numbers, indexes into the configured mapping, and not byte positions in the
// board's image; Input() does the translation.
constexpr std::uint32_t kDoorInput = 0;
constexpr std::uint32_t kTillInput = 1;
constexpr std::uint32_t kPassengerInput = 2;
// Must stay equal to the buzzer's row in the table of StartDIOSignal.
constexpr std::uint32_t kBuzzerOutput = 4;

// The order carries meaning: entry i belongs to logical input 3 + i, so the first alarm follows
// input 3 and the fifth input 7. A sixth entry would ask for input 8, which Input() answers with
// 0.
constexpr const char* kPositionAlarms[] = {"ALARM_TD_NOT_IN_POSTION", "ALARM_CHS_NOT_IN_POSTION",
                                           "ALARM_BNA_NOT_IN_POSTION", "ALARM_BN_NOT_IN_POSTION",
                                           "ALARM_CASH_DOOR_NOT_IN_POSTION"};

template <typename T>
void Bind(const platform::Library& library, T& entry, const char* name) {
    entry = library.Symbol<T>(name);
}

// Callers test this before the cast to size_t, where a negative position would become a huge
// index.
bool InRange(std::int32_t position) { return position >= 0 && position < CDioBoardUnit::kBoxPositions; }

}  // namespace

CDioBoardUnit::CDioBoardUnit(IDioBoardHost& host, const RororoduzSettings& settings, const RororoduzTimings& timings,
                             CTimerThread::Callback buzzerExpiry, CTimerThread::Callback doorExpiry)
    : m_host(host),
      m_settings(settings),
      m_buzzerTimer(std::make_unique<CTimerThread>(timings)),
      m_doorTimer(std::make_unique<CTimerThread>(timings)) {
    // Both expiries are in place before anything can start a timer.
    m_buzzerTimer->SetCallback(buzzerExpiry);
    m_doorTimer->SetCallback(doorExpiry);
    // Door 0 begins as closed and locked, so a first report of a closed door raises nothing, while
    // a first report of an open one counts as a change.
    m_doorStatus.doors[0].locked = 1;
}

CDioBoardUnit::~CDioBoardUnit() {
    // The board's callback goes first, so that the library no longer holds a pointer to this unit
    // while the rest is taken down.
    ReleaseLibrary();
    // The short-lived threads start the timers: they end first.
    JoinShortLivedThreads();
    EndTimers();
}

// ---- The board library: "./DioDLL.dll", libDioDLL.so beside the cash library, opened by
// its absolute path and only when neither the file nor its folder can be written by the
// group or others ----

bool CDioBoardUnit::LoadLibrary() {
    constexpr const char* kFunction = "LoadDioLibrary";
    // A second call skips the loading and binding but still starts the board and registers the
    // unit again.
    if (!m_library.IsLoaded()) {
        const std::filesystem::path path =
            m_libraryPath.empty() ? RororoduzModuleFolder() / "libDioDLL.so" : m_libraryPath;
        // Checked before Load, because loading a shared library already runs its initialisers.
        if (!path.is_absolute() || !IsTrustedLibraryFile(path)) {
            m_host.Log(kFunction, platform::Format("%s refused: missing, or writable by others", path.string()),
                       __FILE__, __LINE__);
            return false;
        }
        if (!m_library.Load(path.string())) {
            m_host.Log(kFunction, m_library.Error(), __FILE__, __LINE__);
            return false;
        }
        DioEntryPoints& e = m_entries;
        Bind(m_library, e.SendStartDIO, "SendStartDIO");
        Bind(m_library, e.GetDIOVersion, "GetDIOVersion");
        Bind(m_library, e.GetDIOStatus, "GetDIOStatus");
        Bind(m_library, e.SendDIOCmd, "SendDIOCmd");
        Bind(m_library, e.GetIsDIOConnected, "GetIsDIOConnected");
        Bind(m_library, e.SetDIORespInterface, "SetDIORespInterface");
        Bind(m_library, e.SendOnBnaLight, "SendOnBnaLight");
        Bind(m_library, e.SendOffBnaLight, "SendOffBnaLight");
        Bind(m_library, e.SendOnCHSLight, "SendOnCHSLight");
        Bind(m_library, e.SendOffCHSLight, "SendOffCHSLight");
        Bind(m_library, e.SendOpenCHSShutter, "SendOpenCHSShutter");
        Bind(m_library, e.SendCloseCHSShutter, "SendCloseCHSShutter");
        Bind(m_library, e.SendOutPutTrayLightOn, "SendOutPutTrayLightOn");
        Bind(m_library, e.SendOutPutTrayLightOff, "SendOutPutTrayLightOff");
        Bind(m_library, e.SendBuzzerOn, "SendBuzzerOn");
        Bind(m_library, e.SendBuzzerOff, "SendBuzzerOff");
    }
    // Without the registration function the board is not even started, since its reports could not
    // reach this unit.
    if (!m_entries.SetDIORespInterface) return false;
    const bool started = m_entries.SendStartDIO && m_entries.SendStartDIO();
    // The unit is registered even when the start failed; the return value speaks of the start
    // alone.
    m_entries.SetDIORespInterface(this);
    return started;
}

void CDioBoardUnit::ReleaseLibrary() {
    // The callback can only be withdrawn through the entry point itself, so this comes before the
    // table is cleared and the library released.
    if (m_entries.SetDIORespInterface) m_entries.SetDIORespInterface(nullptr);
    m_entries = DioEntryPoints{};
    m_library.Release();
}

// ---- Inputs ----

std::uint8_t CDioBoardUnit::Input(std::uint32_t logicalInput, const std::uint8_t* image) const {
    // With dioMapping[0] = 5, logical input 0 reads image[5]. Whatever cannot be read gives 0, and
    // the callers take 0 as door closed, passenger present, module in place or box in.
    if (logicalInput > 7 || !image) return 0;
    const std::uint8_t physical = m_settings.dioMapping[logicalInput];
    return physical > 7 ? 0 : image[physical];
}

std::int32_t CDioBoardUnit::BoxSensorValue(const std::uint8_t* image, std::int32_t position) const {
    // Position 4 is the one position with a sensor behind it. The result is wider than a byte so
    // that -1 stays apart from the values 0 to 255.
    return position == 4 ? Input(kTillInput, image) : -1;
}

void CDioBoardUnit::OnSensorChange(const std::uint8_t* inputs) {
    constexpr const char* kFunction = "OnSensorChange";
    if (!inputs) return;
    std::uint8_t image[8];
    // All decisions below, and the image kept at the end, use this one copy, even if the board
    // reuses its buffer meanwhile.
    std::memcpy(image, inputs, sizeof image);
    const std::uint32_t door = 0;

    // Door 0.
    const std::uint8_t doorValue = Input(kDoorInput, image);
    const bool closed = doorValue == 0;
    bool changed = false;
    {
        std::lock_guard lock(m_csDoorStatus);
        // Compared and updated under one lock, so two threads cannot both see the same change. For
        // example, value 1 with locked = 1 gives closed = false, a change, and leaves locked = 0
        // and open = 1. The flag carries the result out of the lock, because the host is called
        // without it.
        if ((m_doorStatus.doors[0].locked != 0) != closed) {
            m_doorStatus.doors[0].locked = closed ? 1 : 0;
            m_doorStatus.doors[0].open = doorValue;
            changed = true;
        }
    }
    if (changed) {
        m_host.RaiseAutoEvent(closed ? cash::EVT_DOOR_LOCKED : cash::EVT_DOOR_UNLOCKED, cash::CMD_DOOR_SENSOR, &door,
                              sizeof door);
        if (!closed) {
            // In maintenance mode the door events still go out, but no login is awaited.
            if (!m_maintenanceMode) m_host.SetAlarm(kWaitingLogin);
            m_host.RaiseAutoEvent(cash::EVT_DOOR_OPENED, cash::CMD_DOOR_SENSOR, &door, sizeof door);
        } else {
            // Closing in time ends the intrusion countdown. An unauthorised opening already raised
            // stays set; it is cleared by AcceptOpenning or by entering maintenance mode.
            if (m_doorTimer && m_doorTimer->IsRunning()) m_doorTimer->Stop();
            m_host.ClearAlarm(kWaitingLogin);
            m_host.RaiseAutoEvent(cash::EVT_DOOR_CLOSED, cash::CMD_DOOR_SENSOR, &door, sizeof door);
        }
    }

    // The passenger: only the change from absent to present is reported.
    const bool present = Input(kPassengerInput, image) == 0;
    if (!m_passengerDetected && present) {
        m_host.Log(kFunction, "Passenger detected", __FILE__, __LINE__);
        m_host.RaiseAutoEvent(cash::EVT_PASSENGER, cash::CMD_PASSENGER, nullptr, 0);
    }
    m_passengerDetected = present;

    // Module positions.
    for (std::uint32_t i = 0; i < std::size(kPositionAlarms); ++i) {
        const bool out = Input(3 + i, image) != 0;
        // The host's alarm state serves as the previous value, so no copy of the module positions
        // is kept here and an unchanged position costs one query.
        if (m_host.GetAlarmState(kPositionAlarms[i]) == out) continue;
        if (out) {
            m_host.SetAlarm(kPositionAlarms[i]);
        } else {
            m_host.ClearAlarm(kPositionAlarms[i]);
        }
    }

    // Box position sensors.
    for (std::int32_t position = 1; position <= 9; ++position) {
        const std::int32_t value = BoxSensorValue(image, position);
        if (value == -1) {
            m_host.Log(kFunction, platform::Format("Senser id[%d] is -1, so no treat it", position), __FILE__,
                       __LINE__);
            continue;
        }
        // The table starts with 0, box in, so a box already in place at the first report causes no
        // insertion.
        const std::uint8_t old = BoxSensor(position).sensor;
        if (value == old) continue;
        m_host.Log(kFunction, platform::Format("Treat Box id: %d Sensor changed from %d to %d", position, old, value),
                   __FILE__, __LINE__);
        const bool out = value != 0;
        // The identifier is asked for on insertion only; a box that went out is recorded with 0.
        const std::uint32_t id = out ? 0 : m_host.InsertedBoxId(position);
        // Recorded before the host is told, so a BoxSensor() call made from within
        // TreatBoxPosition already sees the new state.
        SetBoxSensor(position, {id, static_cast<std::uint8_t>(out ? 1 : 0)});
        m_host.TreatBoxPosition(position, id, out);
    }

    {
        // Stored last: a host that calls Inputs() from one of the events above still gets the
        // previous image.
        std::lock_guard lock(m_csDoorStatus);
        std::memcpy(m_inputs, image, sizeof image);
    }
    if (m_sensorTestMode) {
        m_host.RaiseAutoEvent(cash::EVT_SENSOR_TEST, cash::CMD_DIO_SENSOR_TEST, image, sizeof image);
    }
}

void CDioBoardUnit::Inputs(std::uint8_t (*inputs)[8]) {
    if (!inputs) return;
    // Before the first report the copy is all zeros.
    std::lock_guard lock(m_csDoorStatus);
    std::memcpy(*inputs, m_inputs, sizeof m_inputs);
}

void CDioBoardUnit::Poll() {
    if (m_entries.GetDIOStatus) {
        std::uint8_t inputs[8] = {};
        m_entries.GetDIOStatus(inputs);
    }
    if (!m_entries.GetIsDIOConnected) return;
    // The alarm is touched only when the connection changed, so repeated polls do not raise it
    // again. Without the connection function it keeps its state.
    if (m_entries.GetIsDIOConnected()) {
        if (m_host.GetAlarmState(kDisconnected)) m_host.ClearAlarm(kDisconnected);
    } else if (!m_host.GetAlarmState(kDisconnected)) {
        m_host.SetAlarm(kDisconnected);
    }
}

const char* CDioBoardUnit::Version() const { return m_entries.GetDIOVersion ? m_entries.GetDIOVersion() : nullptr; }

// ---- Box position sensors ----

RororoduzBoxSensor CDioBoardUnit::BoxSensor(std::int32_t position) const {
    if (!InRange(position)) return {};
    std::lock_guard lock(m_csBoxSensors);
    return m_boxSensors[static_cast<std::size_t>(position)];
}

void CDioBoardUnit::SetBoxSensor(std::int32_t position, RororoduzBoxSensor sensor) {
    if (!InRange(position)) return;
    std::lock_guard lock(m_csBoxSensors);
    m_boxSensors[static_cast<std::size_t>(position)] = sensor;
}

void CDioBoardUnit::SetBoxSensorId(std::int32_t position, std::uint32_t id) {
    if (!InRange(position)) return;
    std::lock_guard lock(m_csBoxSensors);
    // The sensor value is left alone, unlike in SetBoxSensor, which replaces the whole entry.
    m_boxSensors[static_cast<std::size_t>(position)].id = id;
}

void CDioBoardUnit::UpdateBoxSensor(std::int32_t position, std::uint8_t sensor, std::optional<std::uint32_t> id) {
    if (!InRange(position)) return;
    std::lock_guard lock(m_csBoxSensors);
    RororoduzBoxSensor& entry = m_boxSensors[static_cast<std::size_t>(position)];
    entry.sensor = sensor;
    // An empty id keeps the stored one. Both fields change under a single lock, so a reader cannot
    // meet the new sensor value with the old identifier.
    if (id) entry.id = *id;
}

// ---- Doors and maintenance mode ----

std::uint32_t CDioBoardUnit::AcceptOpenning(std::uint32_t door) {
    constexpr const char* kFunction = "AcceptOpenning";
    if (door != 0) {
        m_host.Log(kFunction, "Invalid door Id", __FILE__, __LINE__);
        return kInvalidDoor;
    }
    const bool wasSet = m_host.GetAlarmState(kUnauthorized);
    // Completion is reported below whether or not the alarm was set; only the trace tells the two
    // cases apart.
    if (wasSet) m_host.ClearAlarm(kUnauthorized);
    m_host.Log(kFunction, wasSet ? "Door 0 accepted: ALARM_UNAUTHORIZED_OPENNING_0 cleared" : "Door 0 accepted",
               __FILE__, __LINE__);
    m_host.RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_ACCEPT_OPENING, nullptr, 0);
    return INTA_RESULT_OK;
}

std::uint32_t CDioBoardUnit::DenyOpenning(std::uint32_t door) {
    if (door != 0) {
        m_host.Log("DenyOpenning", "Invalid door Id", __FILE__, __LINE__);
        return kInvalidDoor;
    }
    // The completion goes out before the board is read, so the host receives it ahead of a
    // possible alarm.
    m_host.RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_DENY_OPENING, nullptr, 0);
    if (m_entries.GetDIOStatus) {
        std::uint8_t image[8] = {};
        m_entries.GetDIOStatus(image);
        const std::uint8_t value = Input(kDoorInput, image);
        {
            std::lock_guard lock(m_csDoorStatus);
            // A fresh reading replaces the record that OnSensorChange compares its next image
            // with.
            m_doorStatus.doors[0] = {};
            m_doorStatus.doors[0].open = value;
            m_doorStatus.doors[0].locked = value == 0 ? 1 : 0;
        }
        // Denying a door that is already closed again raises no alarm.
        if (value != 0) m_host.SetAlarm(kUnauthorized);
    }
    return INTA_RESULT_OK;
}

std::uint32_t CDioBoardUnit::GetDoorsStatus() {
    cash::RororoduzDoorsStatus record;
    record.count = 2;
    std::uint8_t image[8] = {};
    // When the board has no status function the image stays zero and door 0 is reported closed and
    // locked.
    if (m_entries.GetDIOStatus) m_entries.GetDIOStatus(image);
    const std::uint8_t value = Input(kDoorInput, image);
    record.doors[0].open = value;
    record.doors[0].locked = value == 0 ? 1 : 0;
    {
        std::lock_guard lock(m_csDoorStatus);
        // The shared record is replaced as a whole, and the events below send the local copy, so
        // the lock need not be held for them.
        m_doorStatus = record;
    }
    m_host.RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_GET_DOORS_STATUS, nullptr, 0);
    m_host.RaiseAutoEvent(cash::EVT_DOORS_STATUS, cash::CMD_GET_DOORS_STATUS, &record, sizeof record);
    return INTA_RESULT_OK;
}

std::uint32_t CDioBoardUnit::SetMaintenanceMode(bool on) {
    constexpr const char* kFunction = "SetMaintenanceMode";
    // Set before the alarms are cleared, so that a door report arriving from now on does not raise
    // the login alarm again. Switching off only resets this flag: a door still open gets no alarm
    // here.
    m_maintenanceMode = on;
    std::string cleared;
    if (on) {
        if (m_doorTimer && m_doorTimer->IsRunning()) m_doorTimer->Stop();
        if (m_host.GetAlarmState(kWaitingLogin)) {
            m_host.ClearAlarm(kWaitingLogin);
            cleared += std::string(" ") + kWaitingLogin;
        }
        if (m_host.GetAlarmState(kUnauthorized)) {
            m_host.ClearAlarm(kUnauthorized);
            cleared += std::string(" ") + kUnauthorized;
            // The buzzer is silenced only if the unauthorised opening was set; the result of the
            // command is not used.
            StartDIOSignal(kBuzzerOutput, 0);
        }
    }
    m_host.Log(kFunction, std::string(on ? "On" : "Off") + (cleared.empty() ? "" : ", cleared:" + cleared), __FILE__,
               __LINE__);
    m_host.RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_BOX_MAINTENANCE_MODE, nullptr, 0);
    return INTA_RESULT_OK;
}

std::uint32_t CDioBoardUnit::StartCountIntrusion() {
    StartShortLived(m_intrusionThread, &CDioBoardUnit::StartDoorTimer);
    return INTA_RESULT_OK;
}

void CDioBoardUnit::StartDoorTimer() {
    if (m_doorTimer) m_doorTimer->Start(m_settings.intrusionTimer);
}

void CDioBoardUnit::OnDoorTimer() {
    bool open = false;
    {
        std::lock_guard lock(m_csDoorStatus);
        // Judged by the last recorded door state, without asking the board again.
        open = m_doorStatus.doors[0].open != 0;
    }
    if (open) m_host.SetAlarm(kUnauthorized);
    // The login wait is over in either case: an open door has just become an unauthorised opening,
    // a closed one needs no login.
    if (m_host.GetAlarmState(kWaitingLogin)) m_host.ClearAlarm(kWaitingLogin);
}

// ---- Outputs and the buzzer ----

std::uint32_t CDioBoardUnit::StartDIOSignal(std::uint32_t output, std::uint32_t flag) {
    const DioEntryPoints& e = m_entries;
    // Rows are the outputs 0 to 4, columns off and on; output 3 with flag 1 picks
    // SendOpenCHSShutter. It is built on each call because the entry points change with loading
    // and release.
    const DioEntryPoints::Command table[5][2] = {
        {e.SendOutPutTrayLightOff, e.SendOutPutTrayLightOn},
        {e.SendOffCHSLight, e.SendOnCHSLight},
        {e.SendOffBnaLight, e.SendOnBnaLight},
        {e.SendCloseCHSShutter, e.SendOpenCHSShutter},
        {e.SendBuzzerOff, e.SendBuzzerOn},
    };
    if (output > 4) return INTA_RESULT_PERIPHERAL_FAILURE;
    const DioEntryPoints::Command command = table[output][flag != 0 ? 1 : 0];
    // A function the board lacks and a command it refuses give the same failure.
    return command && command() ? INTA_RESULT_OK : INTA_RESULT_PERIPHERAL_FAILURE;
}

std::optional<bool> CDioBoardUnit::OpenCoinEntry() {
    // Both functions are checked before either is called, so the shutter never opens without a
    // light command to follow.
    if (!m_entries.SendOpenCHSShutter || !m_entries.SendOnCHSLight) return std::nullopt;
    const bool opened = m_entries.SendOpenCHSShutter();
    m_entries.SendOnCHSLight();
    return opened;
}

bool CDioBoardUnit::CloseCoinEntry() {
    if (!m_entries.SendCloseCHSShutter || !m_entries.SendOffCHSLight) return false;
    m_entries.SendCloseCHSShutter();
    m_entries.SendOffCHSLight();
    // True means that both commands were sent; their own results are not looked at.
    return true;
}

void CDioBoardUnit::SetBanknoteLight(bool on) {
    if (const DioEntryPoints::Command command = on ? m_entries.SendOnBnaLight : m_entries.SendOffBnaLight) command();
}

void CDioBoardUnit::StartBuzzer() {
    // The timer is armed only after the board accepted the command, so a buzzer that did not start
    // leaves no expiry behind.
    if (!m_entries.SendBuzzerOn || !m_entries.SendBuzzerOn()) return;
    m_host.Log("StartBuzzer", "to many coin reject so set alarm", __FILE__, __LINE__);
    if (m_buzzerTimer) m_buzzerTimer->Start(m_settings.rejectedCoinTimer);
}

void CDioBoardUnit::StopBuzzer() {
    if (!m_entries.SendBuzzerOff) return;
    m_host.Log("StopBuzzer", "Stop alarm buzzer", __FILE__, __LINE__);
    m_entries.SendBuzzerOff();
}

void CDioBoardUnit::StartBuzzerThread() { StartShortLived(m_buzzerThread, &CDioBoardUnit::StartBuzzer); }

void CDioBoardUnit::JoinShortLivedThreads() {
    JoinShortLived(m_intrusionThread);
    JoinShortLived(m_buzzerThread);
}

void CDioBoardUnit::JoinBuzzerThread() { JoinShortLived(m_buzzerThread); }

void CDioBoardUnit::StartShortLived(std::thread& slot, void (CDioBoardUnit::*body)()) {
    // Loops because the lock is released during the join and another caller may fill the slot in
    // that time; the next round then joins that thread too. It must not be called from the slot's
    // own thread, which would wait for itself.
    for (;;) {
        std::thread ended;
        {
            std::lock_guard lock(m_csShortLivedThreads);
            if (!slot.joinable()) {
                slot = std::thread(body, this);
                return;
            }
            ended = std::move(slot);
        }
        ended.join();
    }
}

void CDioBoardUnit::JoinShortLived(std::thread& slot) {
    std::thread ended;
    {
        std::lock_guard lock(m_csShortLivedThreads);
        // Moving the thread out empties the slot, so of two callers one joins and the other
        // returns at once without waiting.
        ended = std::move(slot);
    }
    if (ended.joinable()) ended.join();
}

void CDioBoardUnit::EndTimers() {
    // The pointers are null afterwards, which is why StartBuzzer and StartDoorTimer test them
    // before use.
    m_buzzerTimer.reset();
    m_doorTimer.reset();
}
