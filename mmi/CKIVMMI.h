#pragma once
// The user-interface component (KIVMMI_COMP): starts the user-interface
// program, connects the link to it, offers the display operations to the
// automatons and turns the program's answers into automatic events.
// Display operations run on their callers' threads and take no component lock;
// answers arrive on the link's receive thread.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KivBase/CThreadedComponent.h"
#include "KivCore/PeripheralStatusRecord.h"
#include "mmi/AddValueMessages.h"
#include "mmi/CCaptionTrail.h"
#include "mmi/CMenuFunctions.h"
#include "mmi/CMMIAnswers.h"
#include "mmi/CMMISocket.h"
#include "mmi/CUiProgramStarter.h"
#include "mmi/DeviceStatusScreens.h"
#include "mmi/IAgentDeviceScreens.h"
#include "mmi/IAgentSystemScreens.h"
#include "mmi/IAgentTestScreens.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IDeviceTestScreens.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/IMMIEventPoster.h"
#include "mmi/IMMIResponse.h"
#include "mmi/IRecyclerScreens.h"
#include "mmi/ISalesMmi.h"
#include "mmi/ListenerOwner.h"
#include "mmi/MMIRecords.h"
#include "mmi/MMISettings.h"
#include "mmi/PassengerScreenMemory.h"
#include "mmi/ResultScreens.h"
#include "mmi/SelectionLists.h"
#include "mmi/StateGrids.h"
#include "mmi/VoiceGuidance.h"
#include "platform/RecursiveLock.h"

class ICheckoutHistory;
class IDiskSpaceProvider;
class IMixer;
class IParameters;
class TiXmlDocument;

inline constexpr std::size_t kPeripheralStatusEntries = 5;

class CKIVMMI : public CThreadedComponent,
                public IMMIResponse,
                public IApplicationMmi,
                public IMaintenanceMmi,
                public IAgentDeviceScreens,
                public IAgentTestScreens,
                public IAgentSystemScreens,
                public IDeviceTestScreens,
                public IRecyclerScreens,
                public ISalesMmi,
                private IMMIEventPoster {
public:
    struct Options {
        CUiProgramStarter::Timing starter;
        std::chrono::milliseconds framePause{50};
        // The main program's file version; empty: the version of the running program.
        std::function<std::string()> fileVersion;
        // The sound mixer and the disk space readings; null: ALSA's first card and statvfs.
        std::shared_ptr<IMixer> mixer;
        std::shared_ptr<IDiskSpaceProvider> disk;
        // The stored checkouts the checkout history screen shows; none: an empty history.
        const ICheckoutHistory* checkoutHistory = nullptr;
    };

    explicit CKIVMMI(std::uint32_t componentId = KIVMMI_COMP);
    CKIVMMI(std::uint32_t componentId, Options options);
    ~CKIVMMI() override;
    CKIVMMI(const CKIVMMI&) = delete;
    CKIVMMI& operator=(const CKIVMMI&) = delete;

    int ReloadConfig() override;
    int Activate() override;
    int Disable() override;
    int OnStatus(CKIVEvent& event) override;
    int OnAutoEvent(CKIVEvent& event) override;
    int OnTimer(CKIVEvent& event) override;

    // IMMIResponse: one answer of the user-interface program.
    void MMIMessage(const char* text) override;
    bool LoadMMIResponse(const char* text) { return m_answers->LoadMMIResponse(text); }
    // An automatic event of this component with that user type, and one entry when length is not 0.
    bool PostMMIEvent(std::uint16_t userType, std::uint16_t tag, const void* data, std::uint16_t length) override;

    bool IsUiProgramRunning() const { return CUiProgramStarter::IsUiProgramRunning(); }
    bool ConnectMMI() { return m_pLink->Connect(); }
    CMMISocket& Link() { return *m_pLink; }

    // Entries of the older message kinds: the record is neither read nor kept; 0.
    int SendMaintMsg(const MMIMaintMsg* record) override;
    int SendMaintGridMsg(const MMIMaintGridMsg* record) override;
    int SendUserMsg(const MMIUserMsg* record);
    int SendSelecMsg(const MMISelecMsg* record);
    int SendGenericMsg(const MMIGenericMsg* record);

    // Display operations built on those records.
    int DisplayOutOfService(int reason, int value) override;
    int DisplaySleepingMode() override;
    int SendInitialisation();
    int SetDegradedModeIcon(int icon) override;
    int SendDegradedModeIcons() override;
    int DisplayHelpMessage(int screen, const std::list<int>& helpMessages) override;
    int DisplayComputedPrice(int first, int second);
    int DisplayInformation(int screen, int message, int help, int otherScreen) override;
    int DisplayAction(const std::list<int>& actions, bool transparentArea) override;
    int DisplayPaymentScreen(int toPay, int paid) override;
    int DisplayPaymentScreenKind27(int toPay, int paid) override;
    int DisplayPaymentScreenKind28(int toPay, int paid) override;
    int DisplayPaymentScreenKind32(int toPay, int paid) override;
    int DisplayTransactionEnd(int ignored1, int change, int unitPrice, int ignored4, int quantity, int failed) override;
    int DisplayTransactionEndKind27(int a, int b, int c, int d, int e) override;
    int DisplayTransactionEndKind28(int a, int b, int c, int d, int e) override;
    int DisplayTicketManageScreen(int cardRefused, const TicketManagementRecord& record) override;
    int DisplayTicketManagePenalty(int penalty) override;
    int DisplayTicketManageAction(int action) override;
    int HideTicketManageScreen() override;
    int StopDisplayScrollingMessage() override;

    // The record-kind operations: their checks and traces; the records are dropped (0).
    int DisplayZUBSelection(const std::vector<SelectionList>& lists);
    int DisplayPriceSelection(const std::vector<SelectionList>& lists) override;
    int DisplayNumSelection(const std::vector<SelectionList>& lists);
    int DisplayTransactionEndKind32(int a, int b, int c, int d, int e, int f) override;
    int DisplayTicketManagePayment(int a, int b, int c, int d, int message) override;
    int DisplayCheckTicket(int value) override;
    int StartDisplayScrollingMessage(int message) override;
    int DisplayPreSalesDistribution(int quantity, int amount) override;
    int DisplayPreSalesDistributionError(int quantity, int amount) override;
    int DisplayPreSalesDistributionEnd(int quantity, int amount) override;
    int DisplayPreSalesMode() override;
    // Runs the configured flip-display program (no shell, no arguments) and waits for it.
    void FlipDisplay() override;
    virtual void MMIResponse(std::int32_t value);

    // The voice guidance.
    bool FindSoundFile(int language, int fileNumber, std::u16string& out) const {
        return m_voice->FindSoundFile(language, fileNumber, out);
    }
    int BuildSoundSequence(int sequence, std::vector<int>& numbers, int language, int amount, int quantity,
                           int* repeat = nullptr) {
        return m_voice->BuildSoundSequence(sequence, numbers, language, amount, quantity, repeat);
    }
    void PlayVoiceGuidance(const std::vector<VoiceGuidanceItem>& items) override;
    void PlaySoundSequence(const std::vector<int>& numbers, int repeat) { m_voice->PlaySoundSequence(numbers, repeat); }
    void StopSound() override;
    int SendVoiceNames() { return m_voice->SendVoiceNames(); }

    // The sales documents (amounts in tenths).
    int DisplayStationPrice(int line, int unitPrice, int totalPrice, int unused4, int selectedStation,
                            int unused6) override;
    int DisplayPaidAmount(int paid) override;
    int DisplayDistributionStatus(int status, int totalPrice, int quantity, int change) override;
    int DisplayTouchScreenTest() override;

    // The add-value screen and the selection screens' JSON objects.
    int DisplayAddValueCardInfo(const AddValueCardSummary* card) override;
    int DisplayAddValueCardMessage(int index) override { return SendAddValueCardMessage(*m_pLink, index); }
    int DisplayAddValueInserted(int remaining, int inserted, int) override {
        return SendAddValueInserted(*m_pLink, remaining, inserted);
    }
    int DisplayAddValueResult(int before, int added, int current) override {
        return SendAddValueResult(*m_pLink, before, added, current);
    }
    int ShowAddValueButton(bool show) override { return ::SendShowAddValueButton(*m_pLink, show); }
    int SendHighestFare(int count) override;

    // The caption trail and the version document.
    int PushCaption(int captionId);
    int SendCaptionTrail(const std::list<int>& trail, bool leaveOutList);
    int DisplayVersionNumber();
    // Panel 101 at `step`, after the caption document without its list.
    int DisplayIdentification(int step, const char* identifier) override;

    // The menu-function map and the equipment-management menus.
    void ClearMenuFunctions() override { m_menuFunctions.Clear(); }
    void AddMenuFunction(std::pair<std::int32_t, std::int32_t> entry) override { m_menuFunctions.Add(entry); }
    std::int32_t GetMenuFunction(std::int32_t position) const override { return m_menuFunctions.Get(position); }
    int DisplayKivManagementMenu() override;
    int DisplayKivManagementSubMenu() override;

    // The maintenance menus and history grids.
    int DisplayPeripheralStates() override;
    int DisplayTestPeripheralMenu() override;
    int DisplayOperationDataMenu(const std::vector<std::int32_t>& captions) override;
    int DisplayFirstInit(const std::vector<std::int32_t>& captions) override;
    int DisplayTransactionHistory(const MMIMaintGridMsg& record) override;
    int DisplayEventHistory(const MMIMaintGridMsg& record) override;
    int DisplayIncidentHistory(const MMIMaintGridMsg& record) override;
    int DisplayOperationData(const MMIMaintGridMsg& record) override;
    int DisplayAccountingState(const MMIMaintGridMsg& record) override;

    // The maintenance label and test screens.
    int ShowBasePanel() override;
    int DisplayEndOfIntervention(std::uint8_t flag) override;
    int DisplayFirstInitLogicalId(std::int32_t current, std::int32_t keyed) override;
    int DisplayFirstInitDeviceId(std::int32_t current, std::int32_t keyed) override;
    int DisplayFirstInitUdpPort(std::int32_t current, std::int32_t keyed) override;
    int DisplayTokenDispenserTest(int step, const std::int32_t* values, int subStep, std::uint8_t error) override;
    int DisplayPrinterTestResult(int result) override;
    int DisplayTouchScreenTestResult(int result, const char* text) override;
    int DisplayCoinTest(int state, int first, int second) override;
    int DisplayNoteTest(int state, int amount) override;

    // The function menu and the device result panels.
    int DisplayFunctionMenu(int menuCaption) override;
    int DisplayDeviceCommandResult(int title, int code, std::uint8_t* pending, const char* version) override;
    int DisplayDeviceAmountResult(int title, int code, std::uint8_t* pending, const char* amount) override;
    int DisplayFileSelection(int caption, const std::list<std::u16string>& files) override;
    int DisplayNotInPositionWarning(const std::uint8_t* flags) override;
    static void WideToOemString(std::string& out, std::u16string_view text);
    static void WideToAnsiString(std::string& out, std::u16string_view text);

    // The peripheral-state and alarm-history lines and their grids.
    void AddPeripheralStateLine(std::string line) override { m_peripheralStateLines.Add(std::move(line)); }
    void ClearPeripheralStateLines() override { m_peripheralStateLines.Clear(); }
    void AddAlarmHistoryLine(std::string line) override { m_alarmHistoryLines.Add(std::move(line)); }
    void ClearAlarmHistoryLines() override { m_alarmHistoryLines.Clear(); }
    int DisplayCscReceiverState() override;
    int DisplayAlarmHistory() override;

    // The cash-box status screens; the history's four lists hold a value per entry.
    int DisplayBoxStatusMenu() override;
    int DisplayBoxStatusHistory(int box, const std::vector<std::uint8_t>& kinds, const std::vector<int>& firsts,
                                const std::vector<std::time_t>& times, const std::vector<int>& seconds) override;
    int DisplayBoxId(std::map<int, int> ids) override;

    // The container screens, by the dialogue's step.
    int DisplayTokenDump(int firstNumber, int firstQuantity, int secondNumber, int secondQuantity, int step,
                         int dispenser) override;
    int DisplayModuleReinsertion() override;
    int DisplayCoinDump(int firstCoin, int secondCoin, int firstHopper, int secondHopper, int step, int drum) override;
    // The message is not read.
    int DisplayConfirmOrError(const MMIMaintGridMsg* message, int step) override;
    int DisplayResetRecycler(std::int16_t row, std::uint8_t success) override;
    int DisplayResetTokenTrashResult(std::uint8_t done) override;
    int DisplayContainerInsertion(int function, int step, int id, int value, std::uint8_t showFacial) override;

    // The device test screens.
    int DisplayDioTest(std::int16_t row, std::uint8_t result) override;
    int DisplayTagTestInProgress() override;
    int DisplayTagTestResult(std::map<int, int> tags) override;
    int DisplayCommunicationTestResult(const char* address, int step) override;
    int DisplayDioSensorTest(const std::uint8_t* states) override;
    int DisplaySamId(std::uint8_t read, const std::uint8_t* id) override;
    int DisplayFirmwareVersion(int caption, std::uint8_t read, const char* version) override;

    // The mode, power and settings screens.
    int DisplayChangeMode(int choice) override;
    int DisplayRebootInProgress(int step) override;
    int DisplayOsAccessInProgress(int step) override;
    int DisplayShutdownInProgress(int step) override;
    int DisplayLoadOperationData(const std::map<std::string, int>* files, int bare) override;
    int DisplayPrintKeyIn() override;
    int DisplaySetSystemTime(const char* text, int step) override;

    // The box action grids and the checkout screens.
    int DisplayTokenDispenserActions(int serial1, int quantity1, bool alarm1, int serial2, int quantity2,
                                     bool alarm2) override;
    int DisplayBankNoteActions(int serial1, int quantity1, bool flagA1, int serial2, int quantity2, bool flagA2,
                               int serial3, int quantity3, bool flagA3, int serial4, int quantity4, bool flagA4,
                               bool flagB1, bool flagB2) override;
    int DisplayCoinActions(int serial1, int quantity1, bool alarm1, int serial2, int quantity2, bool alarm2,
                           int serial3, int quantity3, bool alarm3) override;
    // `states`: the eight checkout actions' states (read in mode 2 only).
    int DisplayCheckoutScreen(int mode, const std::int32_t* states) override;
    int DisplayCheckoutResult(int result, bool changeModule, bool tokenDispenser) override;
    int DisplayCheckoutHistory() override;
    int DisplayDenominationReport() override;

    // The maintenance result and setting screens.
    int DisplaySetIpResult(const char* ip, int result) override;
    int DisplayLoadOperationDataResult(const LoadedFiles* files, int bare) override;
    int DisplayRefundModeSetting(int mode) override;
    int DisplayPaymentModeSetting(int mode) override;
    int DisplayLoudSpeakerVolume(int volume) override;
    int DisplayFirmwareUpdateProgress(int caption, int step, int percent) override;
    int DisplayCardLoaderTest(int caption, int position) override;

    // The device status screens and their readings. The measurements screen
    // shows the reading given (the sample values when none); it is not written.
    int DisplayUpsTest(const UpsReading* reading, const std::uint8_t* flags) override;
    int DisplayUpsInfo(const char* version, bool alarm) override;
    int DisplayLedTest() override;
    int DisplayEcuStatus(int item) override;
    int GetMixerVolume(std::uint32_t componentType) override;
    bool SetMixerVolume(std::uint32_t componentType, int value) override;
    int GetDiskFreePercent();
    // Copies the record into the entry its index names; an index outside the table is ignored.
    void StorePeripheralStatus(PeripheralStatusRecord record) override;
    PeripheralStatusRecord PeripheralStatus(std::size_t index) const;

    // The service status: 0 when the link took it, else 5. Clears the station-screen flags.
    int SendServiceStatus(int serviceType, int localStation) override;
    // The generated label and sound files; 0, or 1 when a writer failed.
    int CreateGeneratedXml();

    // What Activate set up, for its callers and tests.
    const SMMISettings& Settings() const { return m_settings; }
    const std::map<int, std::string>& LabelPaths() const { return m_labelPaths; }
    const std::map<int, std::string>& SoundPaths() const { return m_soundPaths; }
    pid_t UiProgramPid() const { return m_starter->Pid(); }
    const std::map<int, std::string>& SoundNames() const { return m_soundNames; }

private:
    // The alarm of the lost link to the user-interface program, raised or cleared.
    void PostLinkAlarm(bool lost);
    void PostAnswerEvent(std::int16_t userType, std::int16_t status, std::optional<std::uint16_t> tag,
                         std::span<const std::uint8_t> data) override;
    template <class Record>
    int DropRecord(const Record* record);
    template <class Record>
    int Build(std::int32_t command);
    SVoiceSettings VoiceSettings();
    int SendSelection(const SelectionRule& rule, std::int32_t command, const std::vector<SelectionList>& lists);

    SMMISettings m_settings;
    IParameters* m_pParameters = nullptr;
    std::map<int, std::unique_ptr<TiXmlDocument>> m_labelDocuments;
    std::map<int, std::unique_ptr<TiXmlDocument>> m_soundDocuments;
    std::map<int, std::string> m_labelPaths;
    std::map<int, std::string> m_soundPaths;
    std::unique_ptr<CMMISocket> m_pLink;
    std::unique_ptr<CMMIAnswers> m_answers;
    std::unique_ptr<CUiProgramStarter> m_starter;
    std::function<std::string()> m_fileVersion;
    const ICheckoutHistory* const m_checkoutHistory;
    CMenuFunctions m_menuFunctions;
    CCaptionTrail m_captionTrail;
    PassengerScreenMemory m_shown;
    std::map<int, std::string> m_soundNames;
    std::unique_ptr<CVoiceGuidance> m_voice;
    // "UnderTest", read by the display operations on their callers' threads.
    std::atomic<int> m_underTest{0};
    CScreenLines m_peripheralStateLines;
    CScreenLines m_alarmHistoryLines;
    std::shared_ptr<IMixer> m_mixer;
    std::shared_ptr<IDiskSpaceProvider> m_disk;
    mutable platform::RankedMutex m_statusMutex{platform::locks::kMmiStatus};
    std::array<PeripheralStatusRecord, kPeripheralStatusEntries> m_peripheralStatus;
};
