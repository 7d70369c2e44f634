/*
 * Implements all the container ports in one object, so that a test can hand the same address to
 * each port of a unit and then compare what the unit did. Requests to screens, devices, receipts
 * and the bridge become text lines appended to one shared list, which makes their order across
 * ports checkable. Counter access, alarm lookups and state changes leave no line; they work on the
 * public maps and fields, which a test sets beforehand and reads afterwards. Yes-or-no answers
 * come from flags that the test may switch before the call. The list grows until the test clears
 * it, so a test with several steps clears it between them.
 */
#pragma once
// A stand-in for every port of the container units: the screens, counters,
// alarms, dispensers, bridge, central system, receipts and the automaton's
// state, each call recorded in one list in its order.
#include <array>
#include <cstring>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Appli/src/maintenance/containers/ContainerMovements.h"
#include "Appli/src/maintenance/containers/ContainerStock.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "KivCore/CKIVEvent.h"
#include "Services/maintenancereceipt/CTokenExtractAction.h"
#include "Services/maintenancereceipt/CTokenInsertAction.h"

namespace containertest {

// How the fakes record a command to the bridge.
inline std::string CommandCall(std::int32_t command, int function, std::initializer_list<std::int32_t> values,
                               const std::string& text) {
    // For example command 186, function 90, values 100 and 200 and text 11;22 give "command 186 90
    // 100 200 '11;22'". The quotes keep an empty text visible.
    std::string call = "command " + std::to_string(command) + " " + std::to_string(function);
    for (std::int32_t value : values) call += " " + std::to_string(value);
    return call + " '" + text + "'";
}

// Every port of the container units, recording what each is asked in one list.
class FakeContainerWorld : public ITokenContainerScreens,
                           public IContainerCounters,
                           public IContainerAlarms,
                           public IStockDispensers,
                           public ITokenContainerReports,
                           public ITokenReceipts,
                           public ITokenContainerBridge,
                           public ITokenContainerDevices,
                           public IContainerCentral,
                           public ITokenContainerHost {
public:
    void SendCommand(std::int32_t command, int function, std::initializer_list<std::int32_t> values,
                     const std::string& text) override {
        calls.push_back(CommandCall(command, function, values, text));
    }
    void ShowManagementMenu() override { calls.push_back("menu"); }
    // Reading an index that was not set creates it with zero, so a unit sees 0 for a counter the
    // test left out. A later insert on the map does not replace that zero.
    std::int32_t Value(int index) override { return counters[index]; }
    void Set(int index, std::int32_t value) override { counters[index] = value; }
    // An absent counter starts from zero, so the first Add leaves exactly the delta.
    void Add(int index, std::int32_t delta) override { counters[index] += delta; }
    bool Raised(std::int16_t component, std::int16_t alarm) override { return raised.count({component, alarm}) != 0; }
    // Besides being recorded, the signal changes what Raised answers next, so a unit that raises
    // an alarm and then asks for it sees its own effect.
    void Signal(std::int16_t component, std::int16_t alarm, std::int16_t value) override {
        calls.push_back("signal " + std::to_string(component) + " " + std::to_string(alarm) + " " +
                        std::to_string(value));
        // Value 1 raises the alarm and any other value clears it. Raising twice or clearing an
        // absent alarm changes nothing in the set, but each signal still adds its line.
        if (value == 1)
            raised.insert({component, alarm});
        else
            raised.erase({component, alarm});
    }
    // The flag is written as 0 or 1, so "content 1 33 250" is the second hopper. The counters are
    // not updated here; a test that needs new contents there must set them.
    void SetTokenHopperContent(bool second, std::int32_t serial, std::int32_t quantity) override {
        calls.push_back("content " + std::to_string(second) + " " + std::to_string(serial) + " " +
                        std::to_string(quantity));
    }
    void FillCardHopper(std::int32_t serial, std::int32_t value, std::int32_t quantity, std::int32_t hopper) override {
        calls.push_back("fill " + std::to_string(serial) + " " + std::to_string(value) + " " +
                        std::to_string(quantity) + " " + std::to_string(hopper));
    }
    // Unpacks the extraction event so that the test can see which container was reported, not
    // merely that a report was made.
    std::optional<int> ReportExtraction(const CKIVEvent& extraction) override {
        std::array<std::uint8_t, 100> record{};
        std::int32_t serial = 0;
        std::int32_t quantity = 0;
        // The record is item 23 of the event, with the serial at byte 84 and the quantity at byte
        // 92, four bytes each in the machine's own order. If the item can't be read, both stay
        // zero and the line shows "0 0". Moving either field in the record means changing these
        // offsets too.
        if (extraction.GetData(23, record.data(), record.size()) == 0) {
            std::memcpy(&serial, record.data() + 84, 4);
            std::memcpy(&quantity, record.data() + 92, 4);
        }
        calls.push_back("extraction " + std::to_string(extraction.GetUserType()) + " " + std::to_string(serial) + " " +
                        std::to_string(quantity));
        // The line is added before this test, so a report made without the bridge is still visible
        // and only its number is missing.
        if (!bridge) return std::nullopt;
        return 4;
    }
    // Returns 5 where an extraction returns 4, so a receipt shows which of the two reports its
    // number came from. Both arguments are 16 bits wide, and a larger value is already cut when it
    // arrives.
    std::optional<int> ReportInsertion(std::uint16_t id, std::uint16_t quantity) override {
        calls.push_back("insertion " + std::to_string(id) + " " + std::to_string(quantity));
        if (!bridge) return std::nullopt;
        return 5;
    }
    // The fake printing methods don't look at this flag themselves, so a receipt line with
    // printing off would show that the unit failed to ask.
    bool Enabled() override { return printing; }
    // The line gives transaction, container number, identifier, remaining and dumped, as in
    // "extract receipt 4 2 22 200 8".
    void PrintExtraction(const TokenExtractValues& v) override {
        calls.push_back("extract receipt " + std::to_string(v.transactionNumber) + " " +
                        std::to_string(v.containerNumber) + " " + std::to_string(v.containerId) + " " +
                        std::to_string(v.remaining) + " " + std::to_string(v.dumped));
    }
    void PrintInsertion(const TokenInsertValues& v) override {
        calls.push_back("insert receipt " + std::to_string(v.actionReference) + " " + std::to_string(v.hopperNumber) +
                        " " + std::to_string(v.containerId) + " " + std::to_string(v.quantity));
    }
    void Clear() override { calls.push_back("receipt cleared"); }
    // The slash separates the second status from the values, whose count varies from call to call.
    void SendInsertion(std::int32_t command, std::initializer_list<std::int32_t> values,
                       std::int32_t secondStatus) override {
        std::string call = "insertion screen " + std::to_string(command);
        for (std::int32_t value : values) call += " " + std::to_string(value);
        calls.push_back(call + " / " + std::to_string(secondStatus));
    }
    void SendRemoval(std::initializer_list<std::int32_t> values) override {
        std::string call = "removal screen";
        for (std::int32_t value : values) call += " " + std::to_string(value);
        calls.push_back(call);
    }
    void ShowContainer(int box, int stage, std::int32_t id, std::int32_t quantity, std::int32_t flag) override {
        calls.push_back("container " + std::to_string(box) + " " + std::to_string(stage) + " " + std::to_string(id) +
                        " " + std::to_string(quantity) + " " + std::to_string(flag));
    }
    void ShowError(int function, int flag) override {
        calls.push_back("error " + std::to_string(function) + " " + std::to_string(flag));
    }
    // Shares its flag with the two reports, so a bridge that is absent here also returns no report
    // numbers.
    bool Present() override { return bridge; }
    void RecordHopperInsertion(int box) override { calls.push_back("hopper action " + std::to_string(box)); }
    // The argument passed by reference is left as the caller had it; only the returned entry can
    // be set by a test.
    MaintenanceBoxEntry HopperEntry(int&) override { return tag; }
    void CancelHopperActions() override { calls.push_back("hopper actions cancelled"); }
    void CancelHopperAction(int box) override { calls.push_back("hopper action cancelled " + std::to_string(box)); }
    // A refused fill is recorded like an accepted one, so the line alone doesn't prove that the
    // hopper took it.
    bool FillTokenHopper(std::int32_t serial, std::int32_t quantity, std::int32_t container) override {
        calls.push_back("fill token " + std::to_string(serial) + " " + std::to_string(quantity) + " " +
                        std::to_string(container));
        return fillAccepted;
    }
    void RaiseTrashBoxExtractionAlarm(std::int32_t value) override {
        calls.push_back("trash alarm " + std::to_string(value));
    }
    void SetHopperExtracted(int box, bool extracted) override {
        calls.push_back("extracted " + std::to_string(box) + " " + std::to_string(extracted));
    }
    void RefreshHoppers() override { calls.push_back("hoppers refreshed"); }
    // The parameter hides the field of the same name; the number recorded is the argument, not the
    // stored entry.
    bool ReportStatus(std::int32_t tag, std::int32_t value) override {
        calls.push_back("status " + std::to_string(tag) + " " + std::to_string(value));
        return statusAccepted;
    }
    void AskQuantity(std::int32_t serial, std::int32_t quantity) override {
        calls.push_back("ask quantity " + std::to_string(serial) + " " + std::to_string(quantity));
    }
    void CompleteTrashBoxReset() override { calls.push_back("trash reset done"); }
    int State() override { return state; }
    // Enter and Settle both just store the state and add no line, so a test can check where a unit
    // ended but not which of the two it used.
    void Enter(int next) override { state = next; }
    void RelaunchAgentTimer(int function) override { calls.push_back("timer " + std::to_string(function)); }
    void Settle(int next) override { state = next; }
    bool ArmTagReadTimer() override { return tagTimer; }
    bool InTokenActions() override { return inTokenActions; }
    bool Authorized(const CKIVEvent&) override { return authorized; }
    void RunTokenActions() override { calls.push_back("token actions"); }

    // Comparing the whole list checks order, repetition and absence at once: an unexpected extra
    // call fails the test too.
    std::vector<std::string> calls;
    std::map<int, std::int32_t> counters;
    // Pairs of component and alarm. A test can fill the set directly, which raises an alarm
    // without adding a signal line.
    std::set<std::pair<std::int16_t, std::int16_t>> raised;
    // By default the bridge is there and fills and status reports are accepted, while receipts are
    // off. A test switches only what its case needs.
    bool bridge = true;
    bool printing = false;
    bool fillAccepted = true;
    bool statusAccepted = true;
    bool tagTimer = false;
    bool inTokenActions = false;
    bool authorized = true;
    MaintenanceBoxEntry tag{};
    // A test that sets no state therefore answers the token stock screen.
    int state = STATE_MAINTENANCE_STOCK_MANAGEMENT;
};

}  // namespace containertest
