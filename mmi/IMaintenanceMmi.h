#pragma once
// The user-interface bridge as the maintenance automaton reaches it: the
// screens of the agent's intervention, the line lists and menu map they are
// built from, and the screen events the automaton hands itself.
#include <cstdint>
#include <ctime>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mmi/MMIRecords.h"

class IMaintenanceMmi {
public:
    virtual ~IMaintenanceMmi() = default;

    // An automatic event of the bridge with that user type, with one data entry when length is not 0;
    // it comes back to the automaton later, through the dispatcher.
    virtual bool PostMMIEvent(std::uint16_t userType, std::uint16_t tag, const void* data, std::uint16_t length) = 0;

    // The functions behind the positions of the next menu: position -> function id; -1 when none.
    virtual void ClearMenuFunctions() = 0;
    virtual void AddMenuFunction(std::pair<std::int32_t, std::int32_t> entry) = 0;
    virtual std::int32_t GetMenuFunction(std::int32_t position) const = 0;

    // Peripheral states, alarm histories and the end of an intervention.
    virtual void ClearPeripheralStateLines() = 0;
    virtual void AddPeripheralStateLine(std::string line) = 0;
    virtual int DisplayPeripheralStates() = 0;
    virtual void ClearAlarmHistoryLines() = 0;
    virtual void AddAlarmHistoryLine(std::string line) = 0;
    virtual int DisplayAlarmHistory() = 0;
    virtual int DisplayEndOfIntervention(std::uint8_t flag) = 0;

    // Device tests, data screens and mode entries.
    // The grid command; the bridge only takes its lock on it.
    virtual int SendMaintGridMsg(const MMIMaintGridMsg* record) = 0;
    virtual int DisplayTransactionHistory(const MMIMaintGridMsg& record) = 0;
    virtual int DisplayIncidentHistory(const MMIMaintGridMsg& record) = 0;
    virtual int DisplayOperationData(const MMIMaintGridMsg& record) = 0;
    virtual int DisplayAccountingState(const MMIMaintGridMsg& record) = 0;
    virtual int DisplayEventHistory(const MMIMaintGridMsg& record) = 0;
    // The touch-screen test, its result (`text` may be null), the OS-access wait and the card receiver.
    virtual int DisplayTouchScreenTest() = 0;
    virtual int DisplayTouchScreenTestResult(int result, const char* text) = 0;
    virtual int DisplayOsAccessInProgress(int step) = 0;
    virtual int DisplayCscReceiverState() = 0;
    virtual int DisplayLoadOperationData(const std::map<std::string, int>* files, int bare) = 0;
    virtual int DisplayCommunicationTestResult(const char* address, int step) = 0;
    // 1 printing, 2 failed, 3 succeeded.
    virtual int DisplayPrinterTestResult(int result) = 0;
    virtual int DisplayLoudSpeakerVolume(int percent) = 0;
    // 1 the change is offered, 0 refused.
    virtual int DisplayChangeMode(int choice) = 0;
    virtual int DisplayRebootInProgress(int step) = 0;
    virtual int DisplayShutdownInProgress(int step) = 0;
    virtual int DisplayKivManagementMenu() = 0;
    // The classic menus (their entries are the menu map's) and the manager menus by caption.
    virtual int DisplayKivManagementSubMenu() = 0;
    virtual int DisplayTestPeripheralMenu() = 0;
    // The item numbers of the operation-data menu, in order.
    virtual int DisplayOperationDataMenu(const std::vector<std::int32_t>& items) = 0;
    virtual int DisplayFunctionMenu(int menuCaption) = 0;
    // One item (2 to 8) of the control computer's status.
    virtual int DisplayEcuStatus(int item) = 0;
    // The volume (0 to 65535) of the mixer's line of that component type; -1 when it cannot be read.
    virtual int GetMixerVolume(std::uint32_t componentType) = 0;
    // False when it cannot be set.
    virtual bool SetMixerVolume(std::uint32_t componentType, int value) = 0;
    // Cash-device results, token containers and dumps, checkout, token reader, sensors, pre-sales, downloads.
    // `pending` is cleared by the screen; `value` may be null.
    virtual int DisplayDeviceCommandResult(int title, int code, std::uint8_t* pending, const char* value) = 0;
    virtual int DisplayDeviceAmountResult(int title, int code, std::uint8_t* pending, const char* amount) = 0;
    virtual int DisplayFirmwareUpdateProgress(int caption, int step, int percent) = 0;
    // The file-selection screen: the names in order, numbered from 1.
    virtual int DisplayFileSelection(int caption, const std::list<std::u16string>& files) = 0;
    virtual int DisplayContainerInsertion(int box, int step, int id, int value, std::uint8_t showFacial) = 0;
    // The token dispenser module put back: the re-insertion panel.
    virtual int DisplayModuleReinsertion() = 0;
    virtual int DisplayTokenDump(int firstNumber, int firstQuantity, int secondNumber, int secondQuantity, int step,
                                 int dispenser) = 0;
    // Eight states: 1 fault, 2 good, 0 not shown.
    virtual int DisplayCheckoutScreen(int mode, const std::int32_t* states) = 0;
    // The coin dump: the four counts, the step and the store; the checkout's result (2 with errors,
    // 3 ended, 4 coin dump not possible), the checkout history and the print key-in.
    virtual int DisplayCoinDump(int firstCoin, int secondCoin, int firstHopper, int secondHopper, int step,
                                int drum) = 0;
    virtual int DisplayCheckoutResult(int result, bool changeModule, bool tokenDispenser) = 0;
    virtual int DisplayCheckoutHistory() = 0;
    virtual int DisplayPrintKeyIn() = 0;
    // `id`: 12 bytes or null.
    virtual int DisplaySamId(std::uint8_t read, const std::uint8_t* id) = 0;
    virtual int DisplayFirmwareVersion(int caption, std::uint8_t read, const char* version) = 0;
    // 8 bytes.
    virtual int DisplayDioSensorTest(const std::uint8_t* states) = 0;
    virtual int DisplayPreSalesMode() = 0;
    virtual int DisplayLoadOperationDataResult(const std::vector<std::pair<std::string, int>>* files, int bare) = 0;

    // The cash-box information screens: the box menu, one box's history (a value per entry in each
    // list: insertion flag, serial number, time, count), the tag identifiers and the boxes' serial
    // numbers by row.
    virtual int DisplayBoxStatusMenu() = 0;
    virtual int DisplayBoxStatusHistory(int box, const std::vector<std::uint8_t>& kinds, const std::vector<int>& firsts,
                                        const std::vector<std::time_t>& times, const std::vector<int>& seconds) = 0;
    virtual int DisplayTagTestInProgress() = 0;
    virtual int DisplayTagTestResult(std::map<int, int> tags) = 0;
    virtual int DisplayBoxId(std::map<int, int> ids) = 0;
    // The box action screens: serial number, quantity and extracted flag of each row.
    virtual int DisplayTokenDispenserActions(int serial1, int quantity1, bool alarm1, int serial2, int quantity2,
                                             bool alarm2) = 0;
    virtual int DisplayBankNoteActions(int serial1, int quantity1, bool flagA1, int serial2, int quantity2, bool flagA2,
                                       int serial3, int quantity3, bool flagA3, int serial4, int quantity4, bool flagA4,
                                       bool flagB1, bool flagB2) = 0;
    virtual int DisplayCoinActions(int serial1, int quantity1, bool alarm1, int serial2, int quantity2, bool alarm2,
                                   int serial3, int quantity3, bool alarm3) = 0;
};
