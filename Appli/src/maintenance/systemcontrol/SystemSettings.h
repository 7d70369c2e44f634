#pragma once
// The settings screens of the newer menus: the refund (state 131, modes 1 to
// 4) and payment (132, modes 1 to 3) modes kept as the cash service's
// synthetic alarms, the machine's static address (124) and the clock (126),
// which takes a date, then a time, and is set only to a real calendar time.
// Runs on the application's thread.
#include <cstdint>
#include <span>
#include <string>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"
#include "platform/Clock.h"

class IAgentTimer;
class IAutomatonTrace;

// The refund and payment mode screens.
class IModeSettingScreens {
public:
    virtual ~IModeSettingScreens() = default;
    virtual void ShowRefundMode(int mode) = 0;
    virtual void ShowPaymentMode(int mode) = 0;
};

// The address and clock screens: the text shown (null: none) and the screen's result.
class IClockAddressScreens {
public:
    virtual ~IClockAddressScreens() = default;
    virtual void ShowAddress(const char* address, int result) = 0;
    virtual void ShowSystemTime(const char* shown, int result) = 0;
};

// The alarms the settings read and write.
class ISettingAlarms {
public:
    virtual ~ISettingAlarms() = default;
    // The cash service's alarm is set.
    virtual bool CashAlarmRaised(std::int16_t alarm) = 0;
    // The central system's clock alarm is set.
    virtual bool CentralClockAlarmRaised() = 0;
    // Raises or clears one of the cash service's synthetic alarms; nothing without the cash service.
    virtual void WriteCashAlarm(const char* name, bool raised) = 0;
};

// The machine's network address.
class IMachineAddress {
public:
    virtual ~IMachineAddress() = default;
    // The first address of the machine that is not a loopback one, read afresh.
    virtual std::string Current() = 0;
    // 0 when set; maintenancenetwork's failures otherwise.
    [[nodiscard]] virtual int SetStatic(const std::string& address) = 0;
};

// The machine's clock.
class IMachineClock {
public:
    virtual ~IMachineClock() = default;
    // Sets the clock to a local time; false when it is no calendar time or is refused.
    [[nodiscard]] virtual bool SetLocal(const platform::SystemTime& local) = 0;
};

struct SystemSettingsPorts {
    // Each null when the user-interface bridge lacks those screens.
    IModeSettingScreens* modeScreens = nullptr;
    IClockAddressScreens* clockScreens = nullptr;
    ISettingAlarms* alarms = nullptr;
    IMachineAddress* address = nullptr;
    IMachineClock* clock = nullptr;
    IAgentTimer* timer = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class SystemSettings {
public:
    static constexpr int kRefundModeFunction = 290;
    static constexpr int kPaymentModeFunction = 291;
    static constexpr int kSetIpFunction = 87;
    static constexpr int kSetTimeFunction = 89;

    enum class SalesMode { kRefund, kPayment };

    explicit SystemSettings(const SystemSettingsPorts& ports) : m_ports(ports) {}

    // The modes read back from the synthetic alarms, and written into them (a mode out of
    // range writes nothing).
    [[nodiscard]] int RefundMode();
    [[nodiscard]] int PaymentMode();
    void SetRefundMode(int mode);
    void SetPaymentMode(int mode);

    // The entries of the screens.
    void BeginRefundMode();
    void BeginPaymentMode();
    void BeginAddress();
    void BeginClock();

    // The states whose screen events the settings answer, each with the screen's keyed text.
    static std::span<const ScreenRoute<SystemSettings>> ScreenRoutes();

    // The agent's answers; `screen.typed` holds the screen's keyed text.
    MaintenanceStep OnModeScreen(SalesMode mode, const MMIScreenEvent& screen);
    // The refund or the payment mode's screen, by `screen.state`.
    MaintenanceStep OnSalesModeScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnAddressScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnClockScreen(const MMIScreenEvent& screen);

    // The clock screen's step: 0 the date asked without the central clock alarm, 1 the date,
    // 2 the time, 3 the clock set.
    int ClockStep() const { return m_clockStep; }

private:
    bool CashAlarmRaised(std::int16_t alarm);
    void ShowMode(SalesMode mode);
    void ShowTime(const char* shown, int result);
    void RelaunchTimer(int function);
    void Line(int level, const std::string& text) const;

    const SystemSettingsPorts m_ports;
    int m_clockStep = 0;
    // The local date and time the clock screen is composing.
    platform::SystemTime m_newLocalTime{};
};
