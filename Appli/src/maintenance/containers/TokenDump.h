#pragma once
// The token dump (state 67): both token containers' serial numbers and
// quantities read from the counters and shown, the agent's choice confirmed,
// the dump started or cancelled on the token dispenser and its end shown;
// and the booking of every dump, the agent's, the checkout's or the central
// system's (the bridge's records and messages, the dumped counters, the
// receipt). The automaton's state is the host's. Runs on the application's
// thread.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "Appli/src/maintenance/containers/ContainerPorts.h"
#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class CKIVEvent;
class IAutomatonTrace;
struct TokenDumpValues;

// One token container of the dump screen and of the token action screen: its number (1 or 2),
// serial number, token quantity and a value not set there.
struct MaintenanceTokenContainer {
    std::int32_t number = 0;
    std::int32_t serial = 0;
    std::int32_t quantity = 0;
    std::int32_t spare = 0;
};

// One line of the agent's token dump dialogue.
struct TokenDumpLine {
    int lineId = 0;
    int hopperNumber = 0;
    int requested = 0;
    int dumped = 0;
};

// What the dump screen shows and sends besides the container screens' calls.
class ITokenDumpScreens : public IContainerScreens {
public:
    virtual void ShowDump(std::int32_t serial1, std::int32_t quantity1, std::int32_t serial2, std::int32_t quantity2,
                          int step, int choice) = 0;
    // A screen event handled next as if the agent had sent it.
    virtual void PostScreenEvent(std::int16_t code) = 0;
    // The dump's end to the user interface (command 180 of function 79).
    virtual void SendDumpEnd(bool done) = 0;
    // A fresh temporary file name for the user interface; none when it cannot be made.
    virtual std::optional<std::string> TemporaryFile() = 0;
};

// The token dispenser, and the cash service's view of its hoppers.
class ITokenDumpDispenser {
public:
    virtual ~ITokenDumpDispenser() = default;
    virtual bool Present() = 0;
    // Each false when refused (or without the dispenser).
    [[nodiscard]] virtual bool DumpAll() = 0;
    [[nodiscard]] virtual bool Dump(std::int32_t container) = 0;
    [[nodiscard]] virtual bool CancelDump(std::int32_t container) = 0;
    virtual void StartPolling() = 0;
    virtual void RefreshHoppers() = 0;
};

// A dump booked: nothing without the bridge or the receipt printer.
class ITokenDumpBookings {
public:
    virtual ~ITokenDumpBookings() = default;
    // The bridge's record and message 107 of a hopper's dump; `reference` is the record's as the bridge sets it.
    virtual void ReportDump(int hopper, std::int32_t count, int& reference) = 0;
    virtual void PrintDump(const TokenDumpValues& values) = 0;
};

// The maintenance counters the dump reads and adds to.
class ITokenDumpCounters {
public:
    virtual ~ITokenDumpCounters() = default;
    // None when it cannot be read.
    virtual std::optional<std::int32_t> Read(int index) = 0;
    virtual void Add(int index, std::int32_t delta) = 0;
};

class ITokenDumpHost : public IContainerHost {
public:
    virtual void DisarmPassiveTimer() = 0;
};

// None null but the trace.
struct TokenDumpPorts {
    ITokenDumpScreens* screens = nullptr;
    ITokenDumpDispenser* dispenser = nullptr;
    ITokenDumpBookings* bookings = nullptr;
    ITokenDumpCounters* counters = nullptr;
    ITokenDumpHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class TokenDump {
public:
    static constexpr int kFunction = 79;

    explicit TokenDump(const TokenDumpPorts& ports) : m_ports(ports) {}

    static std::span<const ScreenRoute<TokenDump>> ScreenRoutes();

    // The entry of state 67; false without the token dispenser or a temporary file, the screen not sent.
    [[nodiscard]] bool Begin();
    // The agent's answers in state 67.
    MaintenanceStep OnScreen(const CKIVEvent& event, const MMIScreenEvent& screen);
    // The token dispenser's event in state 67: a dump's end shown, booked when `book`.
    void OnDispenserEvent(const CKIVEvent& event, bool book);
    // Books a dump of one hopper or of both from its event; false when the event has no count.
    bool Book(const CKIVEvent& event, bool bothHoppers);
    // The token action screen's container `number` (1 or 2).
    void KeepContainer(std::int32_t number, std::int32_t serial, std::int32_t quantity);

    const std::array<MaintenanceTokenContainer, 2>& Containers() const { return m_containers; }
    bool ConfirmPending() const { return m_confirmPending; }

    static bool IsDump(std::int16_t userType);
    static bool IsDoubleDump(std::int16_t userType);

private:
    void Show(int step, int choice);
    void Trace(int level, const std::string& text) const;

    const TokenDumpPorts m_ports;
    std::array<MaintenanceTokenContainer, 2> m_containers{};
    std::array<TokenDumpLine, 2> m_lines{};
    // The agent's choice: 1 the first container, 2 the second, 3 both.
    std::int32_t m_choice = 0;
    bool m_confirmPending = false;
    std::int32_t m_container = 0;
    int m_dumpingHopper = 1;
    bool m_screenPending = false;
};
