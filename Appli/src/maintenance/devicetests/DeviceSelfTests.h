#pragma once
// The devices' own tests of the test menu: the doors' alarm test (state 14),
// the temperature (15), the printer (17), the card dispensers (21 to 23), the
// payment terminal (25), the card reader (26), the touch screen (56) and the
// peripheral test's time-out (3): each entry asks its device and arms the
// agent's timer, each screen takes the agent's answers. Runs on the
// application's thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class CKIVEvent;
class IAutomatonTrace;
class ICardPresence;
class ICashAcceptanceTest;
class IDeviceTest;
class IDeviceTestsHost;
class IDeviceTestsScreens;
class IDispenser;
class IReceiptPrinterTest;
class ITemperatureTest;

// The intrusion screen's command (113, function 36): the doors' bytes in its values and the
// temporary name it travels under.
struct IntrusionScreen {
    static constexpr std::size_t kDoorBytes = 12;
    std::array<std::uint8_t, kDoorBytes> doors{};
    std::string name;
};

// The bridge's screens of the self tests besides the test commands.
class ISelfTestScreens {
public:
    virtual ~ISelfTestScreens() = default;
    virtual void SendIntrusionScreen(const IntrusionScreen& screen) = 0;
    // The error screen of a function.
    virtual void ShowError(int function) = 0;
    virtual void ShowPrinterResult(int result) = 0;
    virtual void ShowTouchScreenTest() = 0;
    // `button` null before a button was pressed.
    virtual void ShowTouchScreenResult(int result, const char* button) = 0;
    virtual void PostScreenEvent(std::int16_t code) = 0;
    // The service's status back to in service.
    virtual void SendInService() = 0;
    // A fresh temporary name with `prefix`; empty when none can be made.
    virtual std::string TemporaryName(const char* prefix) = 0;
};

// The doors' security on the cash service and the servitude's state.
class IDoorSecurity {
public:
    virtual ~IDoorSecurity() = default;
    virtual bool HasServitude() = 0;
    virtual bool ServitudeOutOfService() = 0;
    // 0 when read, else its error.
    virtual int ReadDoors(std::uint8_t* doors, std::size_t count) = 0;
    // 0 when done, else its error.
    virtual int DenyOpening() = 0;
    virtual int AcceptOpening() = 0;
};

// The flag that tells the agent's time-out a device test runs.
class IDeviceTestFlag {
public:
    virtual ~IDeviceTestFlag() = default;
    virtual void SetDeviceTestRunning(bool running) = 0;
};

struct DeviceSelfTestsPorts {
    IDeviceTestsScreens* commands = nullptr;
    ISelfTestScreens* screens = nullptr;
    IDoorSecurity* doors = nullptr;
    // Each null when it is absent.
    ICashAcceptanceTest* doorMode = nullptr;
    ITemperatureTest* temperature = nullptr;
    IReceiptPrinterTest* printer = nullptr;
    IDispenser* ctDispenser = nullptr;
    IDispenser* cscDispenser = nullptr;
    IDispenser* tfcDispenser = nullptr;
    IDeviceTest* terminal = nullptr;
    IDeviceTest* reader = nullptr;
    ICardPresence* cardPresence = nullptr;
    IDeviceTestFlag* flag = nullptr;
    IDeviceTestsHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class DeviceSelfTests {
public:
    static constexpr int kIntrusionFunction = 36;

    explicit DeviceSelfTests(const DeviceSelfTestsPorts& ports) : m_ports(ports) {}

    static std::span<const ScreenRoute<DeviceSelfTests>> ScreenRoutes();

    // The entries: the intrusion's true when its screen was made; the others give the device's own result, 0 when
    // it took the test.
    struct [[nodiscard]] TestStart {
        int result = 0;
        explicit operator bool() const { return result == 0; }
    };
    [[nodiscard]] bool BeginIntrusion();
    void BeginTemperature();
    TestStart BeginPrinter();
    // The card dispensers' self test: 21 CT, 22 CSC, 23 TFC (the TFC's keeps whether it started).
    TestStart BeginCardDispenser(int state);
    TestStart BeginTerminal();
    TestStart BeginReader();
    void BeginTouchScreen();
    void BeginPeripheralTimeout();

    // The intrusion screen of the doors' 12 bytes under a fresh temporary name; none without the
    // bytes or the name.
    [[nodiscard]] std::optional<IntrusionScreen> CreateIntrusionScreen(const std::uint8_t* doors);

    // The agent's answers; the dispensers' and the terminal's screen reads its state from the
    // screen and traces the event's status.
    // Its result is the door command's when the alarm test starts.
    ScreenAnswer OnIntrusionScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnTemperatureScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnPrinterScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnDispenserScreen(const CKIVEvent& event, const MMIScreenEvent& screen);
    MaintenanceStep OnReaderScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnTouchScreen(const MMIScreenEvent& screen);

private:
    MaintenanceStep BackToTestMenu();
    // The accept command's result.
    int StopAlarm();
    void DoorMode(bool on);
    void Command(std::int32_t command, int function, std::int32_t status = 0);
    void SetRunning(bool running);
    void RelaunchTimer(int function);
    void Trace(int level, const std::string& text) const;

    const DeviceSelfTestsPorts m_ports;
};
