/*
 * Replaces the screens with a log: display calls become one line of text for Record, built by the
 * private helpers Screen, Result, Numbers and Files, and return 0. Data too large for a line, such
 * as grid records, download lists and box histories, is copied into public members that hold the
 * last value shown. Menu entries, state lines and alarm lines build up through the add calls until
 * the matching clear call, and those calls are not logged. Posted events are queued in order for
 * the test to take out.
 */
#pragma once
// A recording user-interface bridge as the maintenance automaton reaches it:
// the application's screens and the maintenance screens, line lists, menu
// map and posted screen events, kept for the test to read.
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "mmi/IMaintenanceMmi.h"
#include "platform/Utf16.h"
#include "tests/support/ApplicationNeighbourFakes.h"

namespace testsupport {

class FakeMaintenanceMmi : public FakeApplicationMmi, public IMaintenanceMmi {
public:
    // Builds a real event, so the code under test can be fed exactly what it posted. The user type
    // is stored signed but logged unsigned: 40000 is logged as 40000 and held in the event as
    // -25536.
    bool PostMMIEvent(std::uint16_t userType, std::uint16_t tag, const void* data, std::uint16_t length) override {
        CKIVEvent event(KIVMMI_COMP, AUTO_EVENT);
        event.SetUserType(static_cast<std::int16_t>(userType));
        // With a length of 0 the tag and data are ignored and the event goes out bare. If AddData
        // reports an error, the call returns false before anything is queued or logged.
        if (length != 0 && event.AddData(tag, data, length) != 0) return false;
        posted.push_back(event);
        Record("PostMMIEvent " + std::to_string(userType));
        return true;
    }
    void ClearMenuFunctions() override { menu.clear(); }
    // A position added twice keeps the later function, as the map holds one value per position.
    void AddMenuFunction(std::pair<std::int32_t, std::int32_t> entry) override { menu[entry.first] = entry.second; }
    // A position with no entry gives -1, which keeps it distinct from a function numbered 0.
    std::int32_t GetMenuFunction(std::int32_t position) const override {
        const auto found = menu.find(position);
        return found == menu.end() ? -1 : found->second;
    }
    void ClearPeripheralStateLines() override { peripheralLines.clear(); }
    void AddPeripheralStateLine(std::string line) override { peripheralLines.push_back(std::move(line)); }
    // Logs the name only and leaves the lines in place, so a test reads peripheralLines after the
    // call, until the next clear.
    int DisplayPeripheralStates() override {
        Record("DisplayPeripheralStates");
        return 0;
    }
    void ClearAlarmHistoryLines() override { alarmLines.clear(); }
    void AddAlarmHistoryLine(std::string line) override { alarmLines.push_back(std::move(line)); }
    int DisplayAlarmHistory() override {
        Record("DisplayAlarmHistory");
        return 0;
    }
    int DisplayEndOfIntervention(std::uint8_t flag) override {
        Record("DisplayEndOfIntervention " + std::to_string(flag));
        return 0;
    }

    // Device tests, data screens and mode entries.
    int SendMaintGridMsg(const MMIMaintGridMsg* record) override {
        // Copies the whole record, so the test can inspect it after the caller's own has gone. The
        // pointer must not be null.
        lastGrid = *record;
        Record("SendMaintGridMsg " + std::to_string(record->field4));
        return 0;
    }
    // The record is dropped here and in the incident history, so lastGrid still holds that of an
    // earlier screen.
    int DisplayTransactionHistory(const MMIMaintGridMsg&) override { return Screen("DisplayTransactionHistory"); }
    int DisplayIncidentHistory(const MMIMaintGridMsg&) override { return Screen("DisplayIncidentHistory"); }
    int DisplayOperationData(const MMIMaintGridMsg& record) override {
        lastGrid = record;
        return Screen("DisplayOperationData");
    }
    int DisplayAccountingState(const MMIMaintGridMsg& record) override {
        lastGrid = record;
        return Screen("DisplayAccountingState");
    }
    int DisplayEventHistory(const MMIMaintGridMsg& record) override {
        lastGrid = record;
        return Screen("DisplayEventHistory");
    }
    int DisplayTouchScreenTest() override { return Screen("DisplayTouchScreenTest"); }
    // A null text is logged as "-", so result 2 without text gives "DisplayTouchScreenTestResult 2
    // -".
    int DisplayTouchScreenTestResult(int result, const char* text) override {
        return Screen("DisplayTouchScreenTestResult " + std::to_string(result) + " " + (text ? text : "-"));
    }
    int DisplayOsAccessInProgress(int step) override {
        return Screen("DisplayOsAccessInProgress " + std::to_string(step));
    }
    int DisplayCscReceiverState() override { return Screen("DisplayCscReceiverState"); }
    // Null and an empty map both empty loadLines and log a count of 0, so the log can't tell them
    // apart. Two files with bare 1 give "DisplayLoadOperationData 2 1"; the names are found only
    // in loadLines.
    int DisplayLoadOperationData(const std::map<std::string, int>* files, int bare) override {
        loadLines = files != nullptr ? *files : std::map<std::string, int>{};
        return Screen("DisplayLoadOperationData " + std::to_string(files ? files->size() : 0) + " " +
                      std::to_string(bare));
    }
    // The address is turned straight into a string and so must not be null; there is no "-" for
    // it.
    int DisplayCommunicationTestResult(const char* address, int step) override {
        return Screen("DisplayCommunicationTestResult " + std::string(address) + " " + std::to_string(step));
    }
    int DisplayPrinterTestResult(int result) override {
        return Screen("DisplayPrinterTestResult " + std::to_string(result));
    }
    int DisplayLoudSpeakerVolume(int percent) override {
        return Screen("DisplayLoudSpeakerVolume " + std::to_string(percent));
    }
    int DisplayChangeMode(int choice) override { return Screen("DisplayChangeMode " + std::to_string(choice)); }
    // The argument is left out of the log, so a test can check that the screen was shown but not
    // with which value. The shutdown screen does the same.
    int DisplayRebootInProgress(int) override { return Screen("DisplayRebootInProgress"); }
    int DisplayShutdownInProgress(int) override { return Screen("DisplayShutdownInProgress"); }
    int DisplayKivManagementMenu() override { return Screen("DisplayKivManagementMenu"); }
    int DisplayKivManagementSubMenu() override { return Screen("DisplayKivManagementSubMenu"); }
    int DisplayTestPeripheralMenu() override { return Screen("DisplayTestPeripheralMenu"); }
    // Items are logged in the order given: 3 and 7 make "DisplayOperationDataMenu 3 7", and an
    // empty list leaves the bare name.
    int DisplayOperationDataMenu(const std::vector<std::int32_t>& items) override {
        std::string call = "DisplayOperationDataMenu";
        for (std::int32_t item : items) call += " " + std::to_string(item);
        return Screen(call);
    }
    int DisplayFunctionMenu(int menuCaption) override {
        return Screen("DisplayFunctionMenu " + std::to_string(menuCaption));
    }
    int DisplayEcuStatus(int item) override { return Screen("DisplayEcuStatus " + std::to_string(item)); }
    int GetMixerVolume(std::uint32_t) override { return volume; }
    // One volume serves whatever mixer is named, so a value set for one is read back for another.
    // It is stored unchecked and not logged.
    bool SetMixerVolume(std::uint32_t, int value) override {
        volume = value;
        return true;
    }
    MMIMaintGridMsg lastGrid{};
    // The download lines of the last load screen.
    std::map<std::string, int> loadLines;
    int volume = 0;
    // Cash-device results, containers, dumps, checkout, token reader, sensors, pre-sales, downloads.
    int DisplayDeviceCommandResult(int title, int code, std::uint8_t* pending, const char* value) override {
        return Result("DisplayDeviceCommandResult", title, code, pending, value);
    }
    int DisplayDeviceAmountResult(int title, int code, std::uint8_t* pending, const char* amount) override {
        return Result("DisplayDeviceAmountResult", title, code, pending, amount);
    }
    int DisplayFirmwareUpdateProgress(int caption, int step, int percent) override {
        return Numbers("DisplayFirmwareUpdateProgress", {caption, step, percent});
    }
    // Names are converted from UTF-16 to UTF-8 for the log and keep the list's order. They are
    // separated by a space, so a name that itself contains one looks like two.
    int DisplayFileSelection(int caption, const std::list<std::u16string>& files) override {
        std::string call = "DisplayFileSelection " + std::to_string(caption);
        for (const std::u16string& file : files) call += " " + platform::ToUtf8(file);
        Record(call);
        return 0;
    }
    int DisplayModuleReinsertion() override { return Numbers("DisplayModuleReinsertion", {}); }
    // The byte showFacial widens to int in the list, so it is logged as a number and not as a
    // character.
    int DisplayContainerInsertion(int box, int step, int id, int value, std::uint8_t showFacial) override {
        return Numbers("DisplayContainerInsertion", {box, step, id, value, showFacial});
    }
    int DisplayTokenDump(int firstNumber, int firstQuantity, int secondNumber, int secondQuantity, int step,
                         int dispenser) override {
        return Numbers("DisplayTokenDump", {firstNumber, firstQuantity, secondNumber, secondQuantity, step, dispenser});
    }
    // Reads exactly eight states, so the array must hold at least that many. The line has nine
    // numbers: the mode, then the states in index order.
    int DisplayCheckoutScreen(int mode, const std::int32_t* states) override {
        std::string call = "DisplayCheckoutScreen " + std::to_string(mode);
        for (int i = 0; i < 8; ++i) call += " " + std::to_string(states[i]);
        Record(call);
        return 0;
    }
    int DisplayCoinDump(int firstCoin, int secondCoin, int firstHopper, int secondHopper, int step, int drum) override {
        return Numbers("DisplayCoinDump", {firstCoin, secondCoin, firstHopper, secondHopper, step, drum});
    }
    int DisplayCheckoutResult(int result, bool changeModule, bool tokenDispenser) override {
        return Numbers("DisplayCheckoutResult", {result, changeModule ? 1 : 0, tokenDispenser ? 1 : 0});
    }
    int DisplayCheckoutHistory() override { return Screen("DisplayCheckoutHistory"); }
    int DisplayPrintKeyIn() override { return Screen("DisplayPrintKeyIn"); }
    // Bytes are logged in decimal without padding, so 0x1F appears as 31. A non-null id must point
    // to at least 12 bytes; with null the line ends after the read value.
    int DisplaySamId(std::uint8_t read, const std::uint8_t* id) override {
        std::string call = "DisplaySamId " + std::to_string(read);
        if (id != nullptr)
            for (int i = 0; i < 12; ++i) call += " " + std::to_string(id[i]);
        Record(call);
        return 0;
    }
    int DisplayFirmwareVersion(int caption, std::uint8_t read, const char* version) override {
        Record("DisplayFirmwareVersion " + std::to_string(caption) + " " + std::to_string(read) + " " +
               (version != nullptr ? version : "-"));
        return 0;
    }
    // The sensor bytes are ignored, so their contents can't be checked through this fake.
    int DisplayDioSensorTest(const std::uint8_t*) override {
        Record("DisplayDioSensorTest");
        return 0;
    }
    int DisplayPreSalesMode() override {
        Record("DisplayPreSalesMode");
        return 0;
    }
    // The pointer must not be null. Pairs are logged in the vector's order with repeats kept, for
    // example "a=0 b=2" after the name; the last argument is not logged.
    int DisplayLoadOperationDataResult(const std::vector<std::pair<std::string, int>>* files, int) override {
        return Files("DisplayLoadOperationDataResult", files->begin(), files->end());
    }
    // The cash-box information and action screens.
    int DisplayBoxStatusMenu() override { return Screen("DisplayBoxStatusMenu"); }
    // The log holds only the box and the number of kinds, while the four lists are copied for
    // closer checks. Their lengths are not compared, so a test that cares has to check each one.
    int DisplayBoxStatusHistory(int box, const std::vector<std::uint8_t>& kinds, const std::vector<int>& firsts,
                                const std::vector<std::time_t>& times, const std::vector<int>& seconds) override {
        boxHistory = {kinds.begin(), kinds.end()};
        boxSerials = firsts;
        boxTimes = times;
        boxCounts = seconds;
        return Screen("DisplayBoxStatusHistory " + std::to_string(box) + " " + std::to_string(kinds.size()));
    }
    int DisplayTagTestInProgress() override { return Screen("DisplayTagTestInProgress"); }
    // Rows come out in ascending key order because they are in a map: 3 with 7 and 1 with 5 are
    // logged as "1=5 3=7".
    int DisplayTagTestResult(std::map<int, int> tags) override { return Files("DisplayTagTestResult", tags); }
    int DisplayBoxId(std::map<int, int> ids) override { return Files("DisplayBoxId", ids); }
    // The flags become 1 or 0 within the list of ints, so serial 12, quantity 40 and a raised
    // alarm read "12 40 1".
    int DisplayTokenDispenserActions(int serial1, int quantity1, bool alarm1, int serial2, int quantity2,
                                     bool alarm2) override {
        return Numbers("DisplayTokenDispenserActions", {serial1, quantity1, alarm1, serial2, quantity2, alarm2});
    }
    // Logs fourteen numbers: four groups of serial, quantity and A flag, then the two B flags.
    // Expected strings in tests depend on this order.
    int DisplayBankNoteActions(int serial1, int quantity1, bool flagA1, int serial2, int quantity2, bool flagA2,
                               int serial3, int quantity3, bool flagA3, int serial4, int quantity4, bool flagA4,
                               bool flagB1, bool flagB2) override {
        return Numbers("DisplayBankNoteActions", {serial1, quantity1, flagA1, serial2, quantity2, flagA2, serial3,
                                                  quantity3, flagA3, serial4, quantity4, flagA4, flagB1, flagB2});
    }
    int DisplayCoinActions(int serial1, int quantity1, bool alarm1, int serial2, int quantity2, bool alarm2,
                           int serial3, int quantity3, bool alarm3) override {
        return Numbers("DisplayCoinActions",
                       {serial1, quantity1, alarm1, serial2, quantity2, alarm2, serial3, quantity3, alarm3});
    }
    // The four lists of the last box history shown.
    std::vector<int> boxHistory;
    std::vector<int> boxSerials;
    std::vector<std::time_t> boxTimes;
    std::vector<int> boxCounts;

    // The events posted and not yet taken, oldest first.
    std::vector<CKIVEvent> posted;
    std::map<std::int32_t, std::int32_t> menu;
    std::vector<std::string> peripheralLines;
    std::vector<std::string> alarmLines;

private:
    int Screen(std::string call) {
        Record(std::move(call));
        return 0;
    }
    int Result(const char* name, int title, int code, std::uint8_t* pending, const char* value) {
        // Clears the caller's byte at once, as there is no later step here that would do it. Null
        // is accepted and skipped.
        if (pending != nullptr) *pending = 0;
        Record(std::string(name) + " " + std::to_string(title) + " " + std::to_string(code) + " " +
               (value != nullptr ? value : "-"));
        return 0;
    }
    // Joins the values with single spaces in call order; an empty list gives the name alone, as
    // for DisplayModuleReinsertion.
    int Numbers(const char* name, std::initializer_list<int> values) {
        std::string call = name;
        for (int value : values) call += " " + std::to_string(value);
        Record(call);
        return 0;
    }
    // Takes pairs whose first part is a string. Integer keys must use the overload below: adding
    // an int to the literal " " would move a pointer instead of joining text.
    template <class It>
    int Files(const char* name, It begin, It end) {
        std::string call = name;
        for (It it = begin; it != end; ++it) call += " " + it->first + "=" + std::to_string(it->second);
        Record(call);
        return 0;
    }
    // Converts the key with std::to_string, which the iterator form does not do. An empty map logs
    // just the name.
    int Files(const char* name, const std::map<int, int>& rows) {
        std::string call = name;
        for (const auto& [row, value] : rows) call += " " + std::to_string(row) + "=" + std::to_string(value);
        Record(call);
        return 0;
    }
};

}  // namespace testsupport
