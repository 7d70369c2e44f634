#pragma once
// The cash boxes' information screens: the history of the box chosen on the
// box menu (state 111) with its 20 latest operations, the box menu (112), the
// tag identifiers the cash service read (114) and the boxes' serial numbers
// (137). Runs on the application's thread.
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "Appli/src/maintenance/boxes/IBoxScreenHost.h"

class IAutomatonTrace;

class IBoxStatusScreens {
public:
    virtual ~IBoxStatusScreens() = default;
    // One row per operation: insertion 1 or extraction 0, serial number, time and item count.
    virtual void ShowHistory(int box, const std::vector<std::uint8_t>& kinds, const std::vector<int>& serials,
                             const std::vector<std::time_t>& times, const std::vector<int>& counts) = 0;
    virtual void ShowMenu() = 0;
    virtual void ShowTagTestInProgress() = 0;
    // Row to tag identifier.
    virtual void ShowTagTestResult(const std::map<int, int>& tags) = 0;
    // Row to serial number.
    virtual void ShowBoxIds(const std::map<int, int>& ids) = 0;
};

// What the screens read: the bridge's box history, the cash service's tags, the counters and the
// box chosen on the menu.
class IBoxStatusSources {
public:
    virtual ~IBoxStatusSources() = default;
    // The bridge's history block of a box; empty without it.
    virtual std::vector<std::uint8_t> HistoryBlock(int box) = 0;
    // The tag identifier read on a box; 0 when none was.
    virtual std::uint32_t TagIdentifier(std::uint32_t box) = 0;
    // 0 when it cannot be read.
    virtual std::int32_t Counter(int index) = 0;
    // The box chosen on the box menu (0 to 4).
    virtual int ChosenBox() = 0;
};

// Screens null when absent; trace may be null.
struct BoxStatusPorts {
    IBoxStatusScreens* screens = nullptr;
    IBoxStatusSources* sources = nullptr;
    IBoxScreenHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class BoxStatusScreens {
public:
    static constexpr int kHistoryFunction = 98;
    static constexpr int kTagFunction = 58;
    static constexpr int kBoxIdFunction = 673;

    explicit BoxStatusScreens(const BoxStatusPorts& ports) : m_ports(ports) {}

    // The entries of states 111, 112, 114 and 137.
    void BeginHistory();
    void BeginMenu();
    void BeginTagTest();
    void BeginBoxIds();

private:
    void Trace(int level, const std::string& text) const;

    const BoxStatusPorts m_ports;
};
