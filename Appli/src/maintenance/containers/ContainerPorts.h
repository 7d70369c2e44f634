#pragma once
// The narrow ports of the token and card container units on the rest of the
// maintenance automaton: the screens, the counters, the alarms, the bridge's
// container bookings, the token receipts and the automaton's state and timer.
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"

class CKIVEvent;
struct TokenExtractValues;
struct TokenInsertValues;

// What the container screens show besides their own user-interface calls.
class IContainerScreens {
public:
    virtual ~IContainerScreens() = default;
    // A maintenance command of `function`: its values from the values' field on, and its text.
    virtual void SendCommand(std::int32_t command, int function, std::initializer_list<std::int32_t> values,
                             const std::string& text) = 0;
    virtual void ShowManagementMenu() = 0;
};

// The maintenance counters the containers read and write.
class IContainerCounters {
public:
    virtual ~IContainerCounters() = default;
    // 0 when it cannot be read.
    virtual std::int32_t Value(int index) = 0;
    virtual void Set(int index, std::int32_t value) = 0;
    virtual void Add(int index, std::int32_t delta) = 0;
};

class IContainerAlarms {
public:
    virtual ~IContainerAlarms() = default;
    // The component's alarm is set; false when it cannot be read.
    virtual bool Raised(std::int16_t component, std::int16_t alarm) = 0;
    virtual void Signal(std::int16_t component, std::int16_t alarm, std::int16_t value) = 0;
};

// The token containers' bookings through the maintenance bridge: none without the bridge,
// else the reference of the record written.
class ITokenContainerReports {
public:
    virtual ~ITokenContainerReports() = default;
    // The dispenser's extraction event: its record booked and its data sent.
    virtual std::optional<int> ReportExtraction(const CKIVEvent& extraction) = 0;
    // A container put in: its record booked and message 109 sent.
    virtual std::optional<int> ReportInsertion(std::uint16_t containerId, std::uint16_t quantity) = 0;
};

// The token receipts: each printed alone, as the agent's only action.
class ITokenReceipts {
public:
    virtual ~ITokenReceipts() = default;
    // The token receipts are printed.
    virtual bool Enabled() = 0;
    virtual void PrintExtraction(const TokenExtractValues& values) = 0;
    virtual void PrintInsertion(const TokenInsertValues& values) = 0;
    // The actions of the receipt being made are dropped.
    virtual void Clear() = 0;
};

// The rest of the automaton.
class IContainerHost {
public:
    virtual ~IContainerHost() = default;
    virtual int State() = 0;
    // The state moves without an entry.
    virtual void Enter(int state) = 0;
    virtual void RelaunchAgentTimer(int function) = 0;
};

// A container identifier keyed as text in the answer record; 0 when it holds no number.
inline std::int32_t KeyedContainerId(const std::array<char, 8>& text) {
    return KeyedNumber(std::string(text.data(), strnlen(text.data(), text.size())));
}

// A container's quantity travels in 16 bits: no container holds more.
inline constexpr std::int32_t kMaxContainerQuantity = 65535;
inline bool ContainerHolds(std::int32_t quantity) { return quantity >= 0 && quantity <= kMaxContainerQuantity; }
