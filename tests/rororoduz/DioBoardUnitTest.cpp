// The I/O board unit through its own interface: a recording host in place of
// the cash peripheral and a board of the test's own entry points.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "rororoduz/src/dioboardunit/CDioBoardUnit.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"
#include "tests/support/TestRoot.h"

namespace {

using namespace std::chrono_literals;

// What the unit asked of its host, in order, one line each: "auto 1802", "return 1 1807",
// "set ALARM_X", "clear ALARM_X", "id 4", "box 4 77 in", "log <text>".
class RecordingDioHost final : public IDioBoardHost {
public:
    // The recorder is locked throughout because timer threads call it as well as the test. The
    // payload is copied, and a null one leaves an empty vector, since the length then counts as 0.
    std::uint32_t RaiseAutoEvent(std::int32_t event, std::int32_t, const void* data, std::int32_t length) override {
        std::lock_guard lock(m_lock);
        m_calls.push_back("auto " + std::to_string(event));
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        m_lastData.assign(bytes, bytes + (bytes ? length : 0));
        return 0;
    }
    // Add takes the lock itself, so a function that already holds m_lock must push directly;
    // locking this mutex twice on one thread is not allowed.
    std::uint32_t RaiseReturnEvent(std::int32_t event, std::int32_t commandCode, const void*, std::int32_t) override {
        Add("return " + std::to_string(event) + " " + std::to_string(commandCode));
        return 0;
    }
    bool GetAlarmState(const std::string& alarmName) override {
        std::lock_guard lock(m_lock);
        return m_alarms.count(alarmName) != 0;
    }
    void SetAlarm(const std::string& alarmName) override {
        std::lock_guard lock(m_lock);
        m_alarms.insert(alarmName);
        m_calls.push_back("set " + alarmName);
    }
    void ClearAlarm(const std::string& alarmName) override {
        std::lock_guard lock(m_lock);
        m_alarms.erase(alarmName);
        m_calls.push_back("clear " + alarmName);
    }
    void Log(const std::string&, const std::string& text, const char*, std::int32_t) override { Add("log " + text); }
    // The request itself is recorded, which lets a test prove that an identifier was or was not
    // read for a box.
    std::uint32_t InsertedBoxId(std::int32_t position) override {
        Add("id " + std::to_string(position));
        return m_nextId;
    }
    void TreatBoxPosition(std::int32_t position, std::uint32_t id, bool out) override {
        Add("box " + std::to_string(position) + " " + std::to_string(id) + (out ? " out" : " in"));
    }

    // The calls since the last Take, without the traces unless asked.
    std::vector<std::string> Take(bool withLogs = false) {
        std::lock_guard lock(m_lock);
        std::vector<std::string> calls;
        // Each call moves out or is dropped, and the list is emptied either way, so traces skipped
        // here cannot be fetched by a later Take.
        for (auto& c : m_calls) {
            if (withLogs || c.rfind("log ", 0) != 0) calls.push_back(std::move(c));
        }
        m_calls.clear();
        return calls;
    }
    // Looks without consuming, so a test can poll for a call and then still check the whole
    // sequence with Take.
    bool Has(const std::string& call) {
        std::lock_guard lock(m_lock);
        for (const auto& c : m_calls) {
            if (c == call) return true;
        }
        return false;
    }
    // Puts an alarm in place without recording it, so the arrangement does not appear among the
    // unit's own calls.
    void PresetAlarm(const std::string& name) {
        std::lock_guard lock(m_lock);
        m_alarms.insert(name);
    }
    std::vector<std::uint8_t> LastData() {
        std::lock_guard lock(m_lock);
        return m_lastData;
    }

    std::uint32_t m_nextId = 0;

private:
    void Add(std::string call) {
        std::lock_guard lock(m_lock);
        m_calls.push_back(std::move(call));
    }

    std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::set<std::string> m_alarms;
    std::vector<std::uint8_t> m_lastData;
};

// The test's board: the output functions record their names; the status gives g_image.
std::mutex g_boardLock;
// The board's functions are plain pointers without a context argument, so what they record and
// what they answer has to live at namespace scope.
std::vector<std::string> g_outputs;
std::uint8_t g_image[8] = {};
std::atomic<bool> g_connected{true};
std::atomic<bool> g_shutterOpens{true};

// Returns the recorded names and leaves an empty list in one locked step, so an output from a
// timer thread is not lost between reading and clearing.
std::vector<std::string> TakeOutputs() {
    std::lock_guard lock(g_boardLock);
    return std::exchange(g_outputs, {});
}

// The name is a template argument, so each name yields its own argument-free function that fits an
// entry point. The names are arrays at namespace scope because a string literal cannot be a
// template argument.
template <const char* Name>
bool Output() {
    std::lock_guard lock(g_boardLock);
    g_outputs.push_back(Name);
    return true;
}

constexpr char kTrayOn[] = "TrayOn", kTrayOff[] = "TrayOff", kChsOn[] = "ChsLightOn", kChsOff[] = "ChsLightOff",
               kBnaOn[] = "BnaLightOn", kBnaOff[] = "BnaLightOff", kShutterClose[] = "ShutterClose",
               kBuzzerOn[] = "BuzzerOn", kBuzzerOff[] = "BuzzerOff";

// Written out apart from the template because its answer can be switched to a failure; the attempt
// is recorded either way.
bool ShutterOpen() {
    std::lock_guard lock(g_boardLock);
    g_outputs.push_back("ShutterOpen");
    return g_shutterOpens;
}
// Copies all eight input bytes, so the caller's buffer must have room for them.
void Status(std::uint8_t* inputs) {
    std::lock_guard lock(g_boardLock);
    std::memcpy(inputs, g_image, sizeof g_image);
}
bool Connected() { return g_connected; }

// A buzzer the board holds until the test lets it go.
std::mutex g_heldLock;
std::condition_variable g_heldChange;
bool g_buzzerHeld = false;
bool g_buzzerEntered = false;
// Announces that it was entered, then blocks until the test releases it. The wait gives up the
// lock, so the test can see the first flag and change the second.
bool HeldBuzzerOn() {
    std::unique_lock lock(g_heldLock);
    g_buzzerEntered = true;
    g_heldChange.notify_all();
    g_heldChange.wait(lock, [] { return !g_buzzerHeld; });
    return false;
}

// The timers' expiries reach the unit under test.
std::atomic<CDioBoardUnit*> g_unit{nullptr};
void BuzzerExpiry(std::uint32_t) {
    // The global is read once into a local, so the null check and the call work on the same
    // pointer.
    if (CDioBoardUnit* unit = g_unit) unit->StopBuzzer();
}
void DoorExpiry(std::uint32_t) {
    if (CDioBoardUnit* unit = g_unit) unit->OnDoorTimer();
}

// Physical inputs with the default mapping: door 0 on 7, the till's sensor on 0, the
// passenger detector on 2 (0 = present), the module positions on 1, 3, 5, 4, 6.
constexpr std::size_t kDoor = 7, kTill = 0, kPassenger = 2, kTdPosition = 1;

class DioBoardUnit : public ::testing::Test {
protected:
    DioBoardUnit() {
        // Small timer values, so the tests that wait for an expiry finish quickly.
        m_settings.intrusionTimer = 20;
        m_settings.rejectedCoinTimer = 20;
        m_unit = std::make_unique<CDioBoardUnit>(m_host, m_settings, RororoduzTimings{}, &BuzzerExpiry, &DoorExpiry);
        // Published once the unit is complete, because the expiry functions can reach it only
        // through this global.
        g_unit = m_unit.get();
        // The board's state is shared by all tests of this file, so each fixture starts from no
        // outputs, a connected board, a working shutter and all inputs at 0.
        TakeOutputs();
        g_connected = true;
        g_shutterOpens = true;
        std::memset(g_image, 0, sizeof g_image);
    }
    ~DioBoardUnit() override {
        // Cleared before the destruction, so an expiry that comes afterwards finds no unit to
        // call.
        g_unit = nullptr;
        m_unit.reset();
    }

    // Not part of the constructor, because some tests need a unit without a board. Each function
    // is set through a pointer to the member of the entry table it fills.
    void FullBoard() {
        m_unit->SetEntry(&DioEntryPoints::SendOutPutTrayLightOn, &Output<kTrayOn>);
        m_unit->SetEntry(&DioEntryPoints::SendOutPutTrayLightOff, &Output<kTrayOff>);
        m_unit->SetEntry(&DioEntryPoints::SendOnCHSLight, &Output<kChsOn>);
        m_unit->SetEntry(&DioEntryPoints::SendOffCHSLight, &Output<kChsOff>);
        m_unit->SetEntry(&DioEntryPoints::SendOnBnaLight, &Output<kBnaOn>);
        m_unit->SetEntry(&DioEntryPoints::SendOffBnaLight, &Output<kBnaOff>);
        m_unit->SetEntry(&DioEntryPoints::SendOpenCHSShutter, &ShutterOpen);
        m_unit->SetEntry(&DioEntryPoints::SendCloseCHSShutter, &Output<kShutterClose>);
        m_unit->SetEntry(&DioEntryPoints::SendBuzzerOn, &Output<kBuzzerOn>);
        m_unit->SetEntry(&DioEntryPoints::SendBuzzerOff, &Output<kBuzzerOff>);
        m_unit->SetEntry(&DioEntryPoints::GetDIOStatus, &Status);
        m_unit->SetEntry(&DioEntryPoints::GetIsDIOConnected, &Connected);
    }

    // Reports an image with no passenger, the door and the till's sensor as given.
    void Report(std::uint8_t door, std::uint8_t till = 0, std::uint8_t passengerAbsent = 1) {
        // The remaining inputs stay 0. The passenger byte is 1 by default because 0 means present
        // and would add a passenger event to the expected calls.
        std::uint8_t image[8] = {};
        image[kDoor] = door;
        image[kTill] = till;
        image[kPassenger] = passengerAbsent;
        m_unit->OnSensorChange(image);
    }

    // The settings and the host precede the unit that is built from them, so they also outlive it.
    RororoduzSettings m_settings;
    RecordingDioHost m_host;
    std::unique_ptr<CDioBoardUnit> m_unit;
};

// Only changes count, so repeating an image raises nothing. An opening gives 1802, the login alarm
// and 1801; a closing gives 1804, clears the alarm and ends with 1803.
TEST_F(DioBoardUnit, TheDoorsOpeningAndClosingRaiseTheirEventsInOrder) {
    using V = std::vector<std::string>;
    Report(0);
    EXPECT_EQ(m_host.Take(), V{}) << "the door starts closed";

    Report(1);
    EXPECT_EQ(m_host.Take(), (V{"auto 1802", "set ALARM_WAITING_LOGIN", "auto 1801"}));
    Report(1);
    EXPECT_EQ(m_host.Take(), V{});
    Report(0);
    EXPECT_EQ(m_host.Take(), (V{"auto 1804", "clear ALARM_WAITING_LOGIN", "auto 1803"}));

    // In maintenance mode an opening waits for no login.
    EXPECT_EQ(m_unit->SetMaintenanceMode(true), INTA_RESULT_OK);
    EXPECT_TRUE(m_unit->IsMaintenanceMode());
    EXPECT_EQ(m_host.Take(), V{"return 1 " + std::to_string(cash::CMD_BOX_MAINTENANCE_MODE)});
    Report(1);
    // The two opening events remain in maintenance mode; just the login alarm between them is left
    // out.
    EXPECT_EQ(m_host.Take(), (V{"auto 1802", "auto 1801"}));
}

TEST_F(DioBoardUnit, ADoorLeftOpenBecomesAnUnauthorisedOpeningThatMaintenanceClears) {
    FullBoard();
    Report(1);
    m_host.Take();
    EXPECT_EQ(m_unit->StartCountIntrusion(), INTA_RESULT_OK);
    // Waits for the second of the two calls the expiry makes, so both are recorded when the list
    // is taken. The count itself runs on a timer after StartCountIntrusion has returned.
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_host.Has("clear ALARM_WAITING_LOGIN"); }));
    EXPECT_EQ(m_host.Take(),
              (std::vector<std::string>{"set ALARM_UNAUTHORIZED_OPENNING_0", "clear ALARM_WAITING_LOGIN"}));

    // The agent logs in: both alarms go, the buzzer is silenced, the trace names what went.
    m_host.PresetAlarm("ALARM_WAITING_LOGIN");
    EXPECT_EQ(m_unit->SetMaintenanceMode(true), INTA_RESULT_OK);
    EXPECT_EQ(m_host.Take(true),
              (std::vector<std::string>{"clear ALARM_WAITING_LOGIN", "clear ALARM_UNAUTHORIZED_OPENNING_0",
                                        "log On, cleared: ALARM_WAITING_LOGIN ALARM_UNAUTHORIZED_OPENNING_0",
                                        "return 1 " + std::to_string(cash::CMD_BOX_MAINTENANCE_MODE)}));
    // Leaving the alarm state must send the buzzer's off command, and no other output may have
    // been driven during the whole test.
    EXPECT_EQ(TakeOutputs(), std::vector<std::string>{"BuzzerOff"});
}

TEST_F(DioBoardUnit, TheOpeningAnswersReadTheBoardAndKeepTheDoorRecord) {
    FullBoard();
    // Set on the board and not reported as a change, which shows that the status request reads the
    // inputs itself.
    g_image[kDoor] = 1;
    EXPECT_EQ(m_unit->GetDoorsStatus(), INTA_RESULT_OK);
    EXPECT_EQ(m_host.Take(), (std::vector<std::string>{"return 1 " + std::to_string(cash::CMD_GET_DOORS_STATUS),
                                                       "auto " + std::to_string(cash::EVT_DOORS_STATUS)}));
    cash::RororoduzDoorsStatus record;
    const auto data = m_host.LastData();
    // The size is checked first, fatally, because the copy below reads a whole record from the
    // payload.
    ASSERT_EQ(data.size(), sizeof record);
    std::memcpy(&record, data.data(), sizeof record);
    // Both doors are in the record although just door 0 is set; for that door, input 1 means open
    // and not locked.
    EXPECT_EQ(record.count, 2u);
    EXPECT_EQ(record.doors[0].open, 1);
    EXPECT_EQ(record.doors[0].locked, 0);

    // Refused while open: an unauthorised opening; accepting clears it.
    EXPECT_EQ(m_unit->DenyOpenning(0), INTA_RESULT_OK);
    EXPECT_EQ(m_host.Take(), (std::vector<std::string>{"return 1 " + std::to_string(cash::CMD_DENY_OPENING),
                                                       "set ALARM_UNAUTHORIZED_OPENNING_0"}));
    EXPECT_EQ(m_unit->AcceptOpenning(0), INTA_RESULT_OK);
    EXPECT_EQ(m_host.Take(true), (std::vector<std::string>{"clear ALARM_UNAUTHORIZED_OPENNING_0",
                                                           "log Door 0 accepted: ALARM_UNAUTHORIZED_OPENNING_0 cleared",
                                                           "return 1 " + std::to_string(cash::CMD_ACCEPT_OPENING)}));
    // Door 1 and door 11 both get the same error from accepting and denying, and the empty list
    // below shows that neither an alarm nor a return event goes out for them.
    for (const std::uint32_t door : {1u, 11u}) {
        EXPECT_EQ(m_unit->AcceptOpenning(door), 0x80002002u);
        EXPECT_EQ(m_unit->DenyOpenning(door), 0x80002002u);
    }
    EXPECT_EQ(m_host.Take(), std::vector<std::string>{});

    // The door record the timer reads is the one the answer read: open, so the expiry sets the alarm.
    m_unit->OnDoorTimer();
    EXPECT_EQ(m_host.Take(), std::vector<std::string>{"set ALARM_UNAUTHORIZED_OPENNING_0"});
}

// Input 1 means the box has left and 0 that it is back. A change is reported once, and the unit
// keeps the last sensor value and identifier for each position.
TEST_F(DioBoardUnit, TheTillsSensorMovesItsBoxAndKeepsWhatItSaw) {
    using V = std::vector<std::string>;
    // The identifier the host will give out. It must not show up while the box goes out, only when
    // it comes in again.
    m_host.m_nextId = 77;
    Report(0, 1);
    EXPECT_EQ(m_host.Take(), V{"box 4 0 out"}) << "a box going out has no identifier to read";
    EXPECT_EQ(m_unit->BoxSensor(4).sensor, 1);
    EXPECT_EQ(m_unit->BoxSensor(4).id, 0u);
    Report(0, 1);
    EXPECT_EQ(m_host.Take(), V{});
    Report(0, 0);
    // The traces show the walk over positions 1 to 9: the unmapped ones are skipped, and position
    // 4 goes from 1 to 0. Its identifier is requested before the box is treated, because the host
    // is told both together.
    EXPECT_EQ(m_host.Take(true),
              (V{"log Senser id[1] is -1, so no treat it", "log Senser id[2] is -1, so no treat it",
                 "log Senser id[3] is -1, so no treat it", "log Treat Box id: 4 Sensor changed from 1 to 0", "id 4",
                 "box 4 77 in", "log Senser id[5] is -1, so no treat it", "log Senser id[6] is -1, so no treat it",
                 "log Senser id[7] is -1, so no treat it", "log Senser id[8] is -1, so no treat it",
                 "log Senser id[9] is -1, so no treat it"}));
    EXPECT_EQ(m_unit->BoxSensor(4).id, 77u);
    EXPECT_EQ(m_unit->BoxSensor(4).sensor, 0);

    // Positions outside 0 to 9 read zero and store nothing.
    m_unit->SetBoxSensor(10, {5, 1});
    m_unit->UpdateBoxSensor(-1, 1, 5u);
    EXPECT_EQ(m_unit->BoxSensor(10).id, 0u);
    // Sensor and identifier can be set apart: this stores sensor 1 without an identifier, and the
    // 12 set next must leave the sensor as it is.
    m_unit->UpdateBoxSensor(6, 1, std::nullopt);
    m_unit->SetBoxSensorId(6, 12);
    EXPECT_EQ(m_unit->BoxSensor(6).id, 12u);
    EXPECT_EQ(m_unit->BoxSensor(6).sensor, 1);
}

TEST_F(DioBoardUnit, ModulePositionsThePassengerAndTheSensorTestFollowTheImage) {
    using V = std::vector<std::string>;
    // The image is built by hand because Report has no argument for the module positions. The
    // passenger byte starts at 1, absent, so the first change concerns the position alone.
    std::uint8_t image[8] = {};
    image[kPassenger] = 1;
    image[kTdPosition] = 1;
    m_unit->OnSensorChange(image);
    EXPECT_EQ(m_host.Take(), V{"set ALARM_TD_NOT_IN_POSTION"});
    // Present (0): one report per arrival.
    image[kPassenger] = 0;
    // The same image twice: the arrival is reported on the change to 0, not for as long as the
    // passenger stays.
    m_unit->OnSensorChange(image);
    m_unit->OnSensorChange(image);
    EXPECT_EQ(m_host.Take(), V{"auto " + std::to_string(cash::EVT_PASSENGER)});
    EXPECT_TRUE(m_unit->IsPassengerDetected());
    image[kTdPosition] = 0;
    // The departure raises no event of its own; the second expected call comes from the sensor
    // test mode, which passes on the raw image.
    image[kPassenger] = 1;
    m_unit->SetSensorTestMode(true);
    m_unit->OnSensorChange(image);
    EXPECT_EQ(m_host.Take(), (V{"clear ALARM_TD_NOT_IN_POSTION", "auto " + std::to_string(cash::EVT_SENSOR_TEST)}));
    // The payload is the eight input bytes unchanged, in physical order and without the mapping
    // applied.
    EXPECT_EQ(m_host.LastData(), std::vector<std::uint8_t>(image, image + 8));
    std::uint8_t kept[8] = {};
    // Takes a pointer to an array of exactly eight bytes, so a buffer of another size does not
    // compile.
    m_unit->Inputs(&kept);
    EXPECT_EQ(std::memcmp(kept, image, sizeof image), 0);

    // A mapping above 7 reads 0.
    m_settings.dioMapping[0] = 8;
    // All inputs are 1, so a 0 can only come from the range check. Input 0 is now mapped to 8,
    // past the last byte, and 8 is no valid input number; input 1 still reads its 1.
    const std::uint8_t all[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(m_unit->Input(0, all), 0);
    EXPECT_EQ(m_unit->Input(8, all), 0);
    EXPECT_EQ(m_unit->Input(1, all), 1);
}

TEST_F(DioBoardUnit, OutputsAndEntriesDriveOnlyTheFunctionsTheBoardHas) {
    using V = std::vector<std::string>;
    // No board: every output fails and nothing is sent.
    for (std::uint32_t output = 0; output < 6; ++output) {
        EXPECT_EQ(m_unit->StartDIOSignal(output, 1), INTA_RESULT_PERIPHERAL_FAILURE) << output;
    }
    // An empty result means the board has no such function, which differs from false, an opening
    // that was tried and failed.
    EXPECT_EQ(m_unit->OpenCoinEntry(), std::nullopt);
    EXPECT_FALSE(m_unit->CloseCoinEntry());
    // These calls have no result to check, so the empty lists below are the proof that missing
    // entries are skipped, and that a poll without a connection function raises no alarm.
    m_unit->SetBanknoteLight(true);
    m_unit->StartBuzzer();
    m_unit->Poll();
    EXPECT_EQ(m_unit->Version(), nullptr);
    EXPECT_EQ(TakeOutputs(), V{});
    EXPECT_EQ(m_host.Take(), V{});

    FullBoard();
    // Outputs 0 to 4 are the tray light, the coin light, the banknote light, the shutter and the
    // buzzer; the second argument turns each on with 1 and off with 0. With 5, the number lies
    // past the last output and fails.
    for (std::uint32_t output = 0; output < 5; ++output) {
        EXPECT_EQ(m_unit->StartDIOSignal(output, 1), INTA_RESULT_OK);
        EXPECT_EQ(m_unit->StartDIOSignal(output, 0), INTA_RESULT_OK);
    }
    EXPECT_EQ(m_unit->StartDIOSignal(5, 1), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(TakeOutputs(), (V{"TrayOn", "TrayOff", "ChsLightOn", "ChsLightOff", "BnaLightOn", "BnaLightOff",
                                "ShutterOpen", "ShutterClose", "BuzzerOn", "BuzzerOff"}));

    // The shutter's failure is passed back, yet the coin light is still switched on after it, as
    // the recorded outputs show.
    g_shutterOpens = false;
    EXPECT_EQ(m_unit->OpenCoinEntry(), std::optional<bool>(false));
    EXPECT_TRUE(m_unit->CloseCoinEntry());
    m_unit->SetBanknoteLight(true);
    m_unit->SetBanknoteLight(false);
    EXPECT_EQ(TakeOutputs(),
              (V{"ShutterOpen", "ChsLightOn", "ShutterClose", "ChsLightOff", "BnaLightOn", "BnaLightOff"}));
    // The coin entry needs both of its functions.
    m_unit->SetEntry(&DioEntryPoints::SendOffCHSLight, nullptr);
    // Without the light function the shutter is not closed either: both entries are checked before
    // anything is sent.
    EXPECT_FALSE(m_unit->CloseCoinEntry());
    EXPECT_EQ(TakeOutputs(), V{});

    // The buzzer goes off by its timer.
    m_unit->StartBuzzerThread();
    // The outputs are written by other threads, so the size is polled under the board's lock until
    // both the on and the off command are there.
    ASSERT_TRUE(testsupport::WaitFor([] {
        std::lock_guard lock(g_boardLock);
        return g_outputs.size() == 2;
    }));
    EXPECT_EQ(TakeOutputs(), (V{"BuzzerOn", "BuzzerOff"}));

    // The connection alarm follows the board, once per change.
    g_connected = false;
    // Polled twice in each state: the second poll must stay silent, since the alarm is set and
    // cleared on the change alone.
    m_unit->Poll();
    m_unit->Poll();
    g_connected = true;
    m_unit->Poll();
    m_unit->Poll();
    EXPECT_EQ(m_host.Take(), (V{"set ALARM_IO8_DISCONNECTED", "clear ALARM_IO8_DISCONNECTED"}));
}

// A join waiting for a buzzer the board holds keeps no other start of a short-lived thread waiting.
TEST_F(DioBoardUnit, AJoinWaitingForTheBuzzerHoldsNoOtherStartBack) {
    {
        // Armed before the buzzer starts; otherwise the buzzer function could run through before
        // the test has a chance to hold it.
        std::lock_guard lock(g_heldLock);
        g_buzzerHeld = true;
        g_buzzerEntered = false;
    }
    m_unit->SetEntry(&DioEntryPoints::SendBuzzerOn, &HeldBuzzerOn);
    m_unit->StartBuzzerThread();
    {
        std::unique_lock lock(g_heldLock);
        // From here on the buzzer's thread is known to be inside the board's function, so a join
        // on it has to wait.
        ASSERT_TRUE(g_heldChange.wait_for(lock, 60s, [] { return g_buzzerEntered; }));
    }
    std::promise<void> joining;
    // The join blocks for as long as the buzzer is held, so it needs a thread of its own. The
    // promise is fulfilled just before the join begins.
    std::thread joiner([&] {
        joining.set_value();
        m_unit->JoinBuzzerThread();
    });
    joining.get_future().wait();
    // Runs on its own thread so that the wait can be limited: if this start were blocked by the
    // join, the test would note it and not hang here.
    auto started = std::async(std::launch::async, [&] { return m_unit->StartCountIntrusion(); });
    const bool returned = started.wait_for(60s) == std::future_status::ready;
    {
        // The buzzer is released before the outcome is checked, because both the joiner and a
        // blocked start can end only after that.
        std::lock_guard lock(g_heldLock);
        g_buzzerHeld = false;
    }
    g_heldChange.notify_all();
    // The thread must be joined before its object is destroyed, or the program would be
    // terminated; only then is the noted outcome evaluated.
    joiner.join();
    EXPECT_TRUE(returned) << "the intrusion count waited for the buzzer's join";
    EXPECT_EQ(started.get(), INTA_RESULT_OK);
}

}  // namespace
