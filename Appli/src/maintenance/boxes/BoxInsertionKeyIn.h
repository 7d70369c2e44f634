#pragma once
// The key-in of a box put in: its serial number (state 117) handed to the
// bridge, then the quantity keyed (state 118): the insertion the bridge
// waits to confirm read, the box's face value shown, the quantity keyed and
// confirmed (or keyed again), the bridge's confirmation with its receipt,
// the checkout totals of the hoppers raised, and the box's action screen.
// A box the cash service counts is confirmed at once. The automaton's state is
// the host's. Runs on the application's thread.
#include <cstdint>
#include <string>

#include <span>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class IAutomatonTrace;

class IBoxKeyInScreens {
public:
    virtual ~IBoxKeyInScreens() = default;
    // The maintenance screens are there.
    virtual bool ScreensPresent() = 0;
    virtual void ShowContainer(int box, int stage, std::int32_t containerId, std::int32_t quantity,
                               std::int32_t flag) = 0;
};

class IBoxKeyInBridge {
public:
    virtual ~IBoxKeyInBridge() = default;
    // The bridge is there.
    virtual bool Present() = 0;
    // The insertion the bridge waits to confirm; false without one.
    virtual bool InsertionData(std::int32_t& serial, std::int32_t& box) = 0;
    // Hands the bridge the quantity and confirms; true when a receipt is to be printed.
    virtual bool Confirm(std::int32_t quantity) = 0;
    // The box whose tag the bridge finished reading; false without one (or without the bridge).
    virtual bool FinishedBox(std::int32_t& box) = 0;
    // Hands the bridge the box's serial number.
    virtual void ConfirmSerial(std::int32_t serial) = 0;
};

class IBoxKeyInCounters {
public:
    virtual ~IBoxKeyInCounters() = default;
    // 0 when it cannot be read.
    virtual std::int32_t Value(int index) = 0;
    virtual std::int64_t Value64(int index) = 0;
    virtual void Set(int index, std::int32_t value) = 0;
};

// The rest of the automaton.
class IBoxKeyInHost {
public:
    virtual ~IBoxKeyInHost() = default;
    // The state moves without an entry.
    virtual void Enter(int state) = 0;
    virtual void RelaunchAgentTimer(int function) = 0;
    virtual void DisarmPassiveTimer() = 0;
    // The hopper confirmation asked for is taken by this insertion.
    virtual void TakeHopperConfirmation() = 0;
    // The maintenance receipt the bridge prepared.
    virtual void PrintPreparedReceipt() = 0;
    // The box's action screen, or the peripheral states while an unauthorised insertion alarm is set
    // (traced with `alarmText`).
    virtual MaintenanceStep OpenActionScreen(int box, const char* alarmText) = 0;
};

// None null but the trace.
struct BoxInsertionKeyInPorts {
    IBoxKeyInScreens* screens = nullptr;
    IBoxKeyInBridge* bridge = nullptr;
    IBoxKeyInCounters* counters = nullptr;
    IBoxKeyInHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class BoxInsertionKeyIn {
public:
    static constexpr int kFunction = 206;

    explicit BoxInsertionKeyIn(const BoxInsertionKeyInPorts& ports) : m_ports(ports) {}

    // The entry of state 117: the serial number of the box the bridge finished reading is asked; the
    // bill trash box has none and goes on to its quantity.
    MaintenanceStep BeginIdentifier();
    // The entry of state 118.
    MaintenanceStep Begin();
    // The number the agent keyed: the quantity, then its confirmation (1 confirmed, 2 keyed again).
    MaintenanceStep OnKey(int number);

    // The states whose screen events the key-in answers; a key's text is in `screen.typed`.
    static std::span<const ScreenRoute<BoxInsertionKeyIn>> ScreenRoutes();
    MaintenanceStep OnIdentifierScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnQuantityScreen(const MMIScreenEvent& screen);

    int Box() const { return m_box; }
    std::int32_t Serial() const { return m_serial; }
    std::int32_t Quantity() const { return m_quantity; }
    // The quantity is keyed and waits for its confirmation.
    bool QuantityKeyed() const { return m_quantityKeyed; }

private:
    // The key-in's opening in `state`: the passive timer disarmed and the hopper confirmation taken;
    // false without the screens.
    bool Open(int state, const std::string& entry);
    // Whether the checkout totals of the box can count `quantity` more.
    bool TotalsHold(std::int32_t quantity);
    void PrintIf(bool printIt);
    void Trace(int level, const std::string& text) const;

    const BoxInsertionKeyInPorts m_ports;
    std::int32_t m_box = 0;
    std::int32_t m_serial = 0;
    std::int32_t m_quantity = 0;
    bool m_quantityKeyed = false;
};
