#pragma once
// The token, banknote and coin action screens (states 128 to 130): each reads
// its rows' serial numbers, quantities and extracted alarms, opens its boxes
// for extraction and shows them; escape locks them again and goes back to its
// menu. The token screen's containers are kept by the host. The automaton's
// state is the host's. Runs on the application's thread.
#include <cstdint>
#include <initializer_list>
#include <string>

#include <span>

#include "Appli/src/maintenance/boxes/IBoxScreenHost.h"
#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class IAutomatonTrace;

class IBoxActionScreens {
public:
    virtual ~IBoxActionScreens() = default;
    virtual void ShowTokenActions(std::int32_t serial1, std::int32_t quantity1, bool extracted1, std::int32_t serial2,
                                  std::int32_t quantity2, bool extracted2) = 0;
    virtual void ShowBankNoteActions(std::int32_t serial1, std::int32_t quantity1, bool extracted1,
                                     std::int32_t serial2, std::int32_t quantity2, bool extracted2,
                                     std::int32_t serial3, std::int32_t quantity3, bool extracted3,
                                     std::int32_t serial4, std::int32_t quantity4, bool extracted4, bool denomination1,
                                     bool denomination2) = 0;
    virtual void ShowCoinActions(std::int32_t serial1, std::int32_t quantity1, bool extracted1, std::int32_t serial2,
                                 std::int32_t quantity2, bool extracted2, std::int32_t serial3, std::int32_t quantity3,
                                 bool extracted3) = 0;
};

// The maintenance counters and the alarms.
class IBoxActionReadings {
public:
    virtual ~IBoxActionReadings() = default;
    // 0 when it cannot be read.
    virtual std::int32_t Counter(int index) = 0;
    virtual bool AlarmSet(std::uint16_t component, std::int16_t alarm) = 0;
};

// The cash boxes, each opened joining the intervention's unlocked set.
class IBoxActionBoxes {
public:
    virtual ~IBoxActionBoxes() = default;
    virtual void AcceptExtraction(int box) = 0;
    virtual void DenyExtraction(int box) = 0;
};

class IBoxActionTokenDispenser {
public:
    virtual ~IBoxActionTokenDispenser() = default;
    // False when the dispenser refuses.
    [[nodiscard]] virtual bool AcceptExtraction() = 0;
    [[nodiscard]] virtual bool DenyExtraction() = 0;
};

// The rest of the automaton.
class IBoxActionHost : public IBoxScreenHost {
public:
    // The token dispenser is open for extraction (the intervention locks it on closing).
    virtual void SetTokenExtractionAccepted(bool accepted) = 0;
    // A token container as the token screen read it (number from 1).
    virtual void KeepTokenContainer(std::int32_t number, std::int32_t serial, std::int32_t quantity) = 0;
};

// Screens and dispenser null when absent; trace may be null.
struct BoxActionPorts {
    IBoxActionScreens* screens = nullptr;
    IBoxActionReadings* readings = nullptr;
    IBoxActionBoxes* boxes = nullptr;
    IBoxActionTokenDispenser* dispenser = nullptr;
    IBoxActionHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class BoxActionScreens {
public:
    static constexpr int kTokenFunction = 74;
    static constexpr int kBankNoteFunction = 75;
    static constexpr int kCoinFunction = 76;

    explicit BoxActionScreens(const BoxActionPorts& ports) : m_ports(ports) {}

    // The entries of states 128, 129 and 130.
    void BeginTokens();
    void BeginBankNotes();
    void BeginCoins();
    // The states whose screen events the action screens answer.
    static std::span<const ScreenRoute<BoxActionScreens>> ScreenRoutes();
    // A screen event on the action screen of `screen.state`: escape locks its boxes and goes back.
    MaintenanceStep OnScreen(const MMIScreenEvent& screen);
    // The agent's timer ran out on `state`: the coin and banknote screens lock their boxes again.
    void LockOnTimeout(int state);
    // A box put back and confirmed: its coin or banknote screen, or the peripheral states while one of
    // its unauthorised-insertion alarms is set (each set one traced with `alarmText` and its value).
    MaintenanceStep OpenAfterInsertion(int box, const char* alarmText);
    // The denomination report (state 218): escape goes back to the banknote screen.
    MaintenanceStep OnDenominationReport(const MMIScreenEvent& screen);

private:
    bool AnyInsertionAlarm(std::initializer_list<std::int16_t> alarms, const char* text);
    void Trace(int level, const std::string& text) const;

    const BoxActionPorts m_ports;
};
