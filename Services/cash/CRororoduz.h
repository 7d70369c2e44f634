#pragma once
// The cash-handling service (component 13, "Rororoduz"): binds the cash
// library, starts and locks its acceptor, reads the doors, keeps the
// persistent records of the fifteen cash boxes, forwards the automatons'
// cash operations to the library and turns its alarm, counter and variable
// callbacks into alarms of component 13 and maintenance counters.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "Services/cash/IApplicationCash.h"
#include "Services/cash/ICashAcceptanceTest.h"
#include "Services/cash/ICashDeviceTests.h"
#include "Services/cash/IChangeModuleCash.h"
#include "Services/cash/IMaintenanceBoxCash.h"
#include "Services/cash/IMaintenanceCash.h"
#include "Services/cash/IMaintenanceCashCommands.h"
#include "Services/cash/IPaymentCash.h"
#include "Services/cash/IReceiptCash.h"

#include "Data/ILogCashService.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "KivCore/EventTypes.h"
#include "KivCore/IModePeripherals.h"
#include "platform/Event.h"
#include "platform/RecursiveLock.h"
#include "Services/cash/RororoduzBoxRecords.h"
#include "Services/cash/RororoduzHopperInfo.h"
#include "Services/cash/RororoduzPayback.h"
#include "Services/framework/CServiceBase.h"
#include "Services/framework/IIntaVariableGroup.h"
#include "Services/Inta/CashPayloads.h"

class CContextFile;
class IMaintenanceCounter;
class ICmdAcceptor;
class ICmdBoxSecurity;
class ICmdHopper;
class ICmdIndicator;
class IModeServitude;
namespace cash {
class CPayloadReader;
}

// The QR-code choice of the passenger: 1 while the payment on the screen is a
// QR-code payment. Set and cleared through IModeCashService::SetQrCodePayment
// (by the user-interface bridge); the payment reads it.
extern std::atomic<std::uint8_t> g_bQrCodePayment;

class CRororoduz : public CServiceBase,
                   public IIntaVariableGroup,
                   public IModeCashService,
                   public ILogCashService,
                   public IApplicationCash,
                   public IMaintenanceCash,
                   public ICashAcceptanceTest,
                   public IMaintenanceCashCommands,
                   public IReceiptCash,
                   public IMaintenanceBoxCash,
                   public ICashDeviceTests,
                   public IChangeModuleCash,
                   public IPaymentCash {
public:
    static constexpr int kBoxes = 15;
    static constexpr int kDoors = 12;

    explicit CRororoduz(EComponentId componentId = RORORODUZ_COMP, SServiceLinks links = SServiceLinks::Process());
    ~CRororoduz() override;
    CRororoduz(const CRororoduz&) = delete;
    CRororoduz& operator=(const CRororoduz&) = delete;

    // The waits of Start and GetElementState (6000 ms) and the pause of the busy retries (100 ms).
    struct Timing {
        std::chrono::milliseconds answerWait{6000};
        std::chrono::milliseconds retryPause{100};
    };
    void SetTiming(const Timing& timing);

    // IComponent
    int Start() override;
    int Stop() override;
    int OnEvent(const CKIVEvent& event) override;
    int ReloadConfig() override;
    int LoadConfig();

    // Alarms, counters and variables of the library.
    int IntaSetAlarm(const std::string& package, const std::string& component, const std::string& key) override;
    int IntaClearAlarm(const std::string& package, const std::string& component, const std::string& key) override;
    int IntaGetAlarmState(const std::string& package, const std::string& component, const std::string& key,
                          std::int32_t* state) override;
    int IntaIncCounter(const std::string& package, const std::string& component, const std::string& key) override;
    int IntaDecCounter(const std::string& package, const std::string& component, const std::string& key) override;
    int IntaResetCounter(const std::string& package, const std::string& component, const std::string& key) override;
    int IntaSetVariableText(const std::string& package, const std::string& component, const std::string& key,
                            const std::string& value) override;
    int IntaSetVariable(const std::string& package, const std::string& component, const std::string& key,
                        std::int32_t value) override;
    int IntaGetVariableText(const std::string& package, const std::string& component, const std::string& key,
                            std::string* value) override;
    int IntaAddVariables(const std::string& package, const std::string& component,
                         const std::vector<VariableDelta>& deltas) override;
    int IntaGetVariable(const std::string& package, const std::string& component, const std::string& key,
                        std::int32_t* value) override;
    // Events of the library.
    int IntaOnAutoEvent(const std::string& package, const std::string& component, const std::string& key,
                        std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                        std::uint32_t eventType, const void* data, std::uint32_t length) override;
    int IntaOnReturnEvent(const std::string& package, const std::string& component, const std::string& key,
                          std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                          std::uint32_t eventType, const void* data, std::uint32_t length) override;

    // Payment, change and transaction.
    int AcceptPayment(std::uint32_t amount, std::uint32_t timeoutSeconds) override;
    int AcceptPaymentSelection(std::uint32_t amount, std::uint32_t timeoutSeconds) override;
    int QrCodePaymentDone(std::uint32_t value) override;
    int DenyPayment(std::uint32_t amount, std::uint32_t timeoutSeconds) override;
    int Encash() override;
    int Payback() override;
    int Refund(std::uint32_t amount) override;
    int PrepareRefund(std::uint32_t amount) override;
    int ReleaseRefundMoney();
    int CHSTxnFinish() override;
    int isRefundPossible(std::uint32_t amount, bool* possible) override;
    int GetPaymentMeans(std::uint32_t value) override;
    // Waits for the 84-byte answer; copies it when `size` is 84.
    int GetElementState(void* buffer, std::uint32_t size) override;
    int ClearAlarmRefundFailed() override;
    int SetBillsAcceptationList(const std::vector<std::uint32_t>& list) override;
    int ResetAR(bool flag) override;
    // Sets user type 11 and adds the first two payment-means lists of the
    // library's report (the 1612 data block) as the 408-byte block under tag 16.
    void FillPaymentMeansEvent(const void* data, std::uint32_t length, CKIVEvent& event);
    // True when every entry is a banknote, no entry included.
    bool PaymentPaybackMeansOnlyNotes(const SRororoduzPaybackReport* report);
    void TracePaymentPayback(const SRororoduzPaybackReport* report);
    int UnLockCHSDoor() override;
    int ReinitCHS() override;

    // Extraction, supervision, tests and coin-module maintenance.
    int AcceptExtraction();
    int DenyExtraction();
    int SuperviseHoppers(bool on) override;
    int SetMaintenanceMode(bool on) override;
    int CountCoinDrums() override;
    int StartDrumsFilling() override;
    int StopDrumsFilling() override;
    int GetPeripheralModuleStatus(std::uint32_t module) override;
    int TestCoinAcceptor() override;
    int OpenCoinAcceptor() override;
    int TestBNAcceptor() override;
    int MaintenanceCloseEscrow(bool reopen) override;
    int MaintenanceCloseAcceptor() override;
    int MoneyatOutlet(bool reopenAcceptor) override;
    int ResetRecycler(bool first, bool second) override;
    int GetRororoduzHopperID(std::uint32_t index, std::uint32_t* id) override;
    int TestDioFunction(std::uint32_t output, bool on) override;
    bool GetPassengerDetection() override;
    void GetDioSensorStates(std::uint8_t (*buffer)[8]) override;
    void SetDioSensorTestMode(bool on) override;
    void UpdateSynthAlarm(const std::string& alarmName, bool on) override;
    int IntaInitialization() override;
    int TestFunction(std::uint32_t code, std::uint32_t second, std::uint32_t third) override;
    int CHS_SingleFunc_ReInit() override;
    int CHS_SingleFunc_CloseEscrow() override;
    int CHS_SingleFunc_PayBack() override;
    int CHS_SingleFunc_EnCash(std::uint32_t value) override;
    int CHS_SingleFuncGetVersionNumber() override;
    int SendFirmwareDownload(const void* request) override;
    int SendGetVersionAll() override;
    void Rororoduz_SetDisablePolling(bool disabled) override;
    void SetDisablePolling(bool disabled) override { Rororoduz_SetDisablePolling(disabled); }
    void SetQrCodePayment(bool qrCode) override { g_bQrCodePayment = qrCode ? 1 : 0; }
    void ClearQrCodePayment() override { SetQrCodePayment(false); }
    bool IsQrCodePayment() const override { return g_bQrCodePayment.load() == 1; }
    void SetQrCodePaymentDone(bool done) override { m_isQrCodePaymentDone = done ? 1 : 0; }
    bool IsQrCodePaymentDone() const override { return m_isQrCodePaymentDone.load() == 1; }

    // Banknote recycler, bill dispenser and input/output board maintenance.
    int KIV_BNA_Maint_Reset() override;
    int KIV_BNA_Maint_CashInStart() override;
    int KIV_BNA_Maint_CashInEnd() override;
    int KIV_BNA_Maint_CashIn() override;
    int KIV_BNA_Maint_Cancel() override;
    int KIV_BNA_Maint_Retrack();
    int KIV_BNA_Maint_CashInRollback() override;
    int KIV_BNA_Initializing() override;
    int KIV_BNA_GetVersion() override;
    int KIV_BillDisp_Maint_Dispense(std::uint32_t value) override;
    int KIV_BillDisp_Maint_Reset() override;
    int KIV_BillDisp_GetVersion() override;
    int KIV_DIO_GetVersion();
    int KIV_BNA_UpdateFirmware(const std::string& firmwarePath) override;

    // Cash boxes, by box id 0 to 14.
    int DistributeItem(int boxId, std::uint32_t count);
    int Hopper_AcceptExtraction(int boxId) override;
    int Hopper_DenyExtraction(int boxId) override;
    int PutIntoService(int boxId, std::int32_t serialNumber, std::uint32_t contentType, std::uint32_t count) override;
    int MoveIntoBox(int boxId, std::uint32_t vault, std::uint32_t coins) override;
    int IsAllowtoDump(std::uint32_t vault) override;

    // Doors and input/output board.
    int BoxSecuAcceptOpening(std::uint32_t door) override;
    int BoxSecuDenyOpening(std::uint32_t door) override;
    int BoxSecuGetDoorsStatus();
    int BoxSecuSetMaintenanceMode(bool on) override;
    int BoxSecuSwitchScreen(std::uint32_t value);
    int StartCountIntrusion() override;
    int StartDIOSignal(std::uint32_t output, bool on) override;

    // The automatic-reset counters of the coin module and the reset decided for each error class.
    void SetAutoResetState(int countS02, int countS03, bool resetS02, bool resetS03);
    void GetAutoResetState(int& countS02, int& countS03, bool& resetS02, bool& resetS03) const;

    // Local state.
    bool IsBnaAvailable() const override { return m_bBnaAvailable; }
    bool IsSimulationMode() const override { return m_bSimulation; }
    bool IsNotStarted() const override { return m_startState.load() != 0; }
    // Copies the first `count` door states (bit 0 unlocked, bit 1 open); nothing when count > 12.
    int GetDoorsState(std::uint8_t* buffer, std::size_t count) const override;
    std::time_t GetDoorClosedTime() const override { return m_doorsClosedTime.load(); }
    int GetStartState() const { return m_startState.load(); }
    // The box record of a box id, copied under the service's lock.
    RororoduzHopperInfo GetHopperInfo(int boxId) const;

    // Tags, box records and box counters.
    // The tag data come with the read's completion, whose user type follows the requester.
    int ReadTag(int boxId, std::int16_t requester) override;
    int WriteTag(int boxId, const void* data, std::uint32_t length) override;
    int RefreshHopperInformation() override;
    std::int32_t GetStartEscrowHeld() const override { return m_startEscrowHeld.load(); }
    [[nodiscard]] StartEscrowSettlement SettleStartEscrow(bool payBack) override;
    int GetHopperInformation(RororoduzHopperInfo* record, int boxId) override;
    void SetHopperExtractionState(int boxId, bool extracted, bool automatic) override;
    void SetHopperAutoInsertion(int boxId, bool automatic) override;
    // Books an agent's box exchange (user type 14 insertion, 15 extraction).
    void UpdateBoxExchangeCounters(const RororoduzHopperInfo& record, std::int16_t userType) override;
    void ClearHopperMap() override;
    // Writes the face value of each coin and banknote kind into the audit register.
    void UpdateFacialValuesAuditRegister() override;
    void GetInformation(int boxId, RororoduzBoxInformation* record) override;
    // The log component's time of a coin-module alarm: the prefix of the error-code log's next lines.
    void SetAlarmTime(std::time_t time) override;
    int GetVaultContent(int boxId, RororoduzVaultContent* record) override;
    // Kind 1 coins, 2 banknotes; index 0 to 15.
    int GetMoneyFacialValue(std::uint32_t kind, std::uint32_t index, std::uint32_t* value) override;
    int GetReceiptFacialValue(std::uint32_t kind, std::uint32_t index, std::uint32_t& value) override {
        return GetMoneyFacialValue(kind, index, &value);
    }
    static std::string GetBoxName(int boxId);
    static std::int32_t GetBoxItemKind(int boxId);

    // Coin-module reset, archive, versions.
    // 1 class S01, 2 class S02, 3 class S03 needing a reset, 0 no reset.
    int isCHSAutoResetNeeded(const std::string& errorCode);
    // Class 2, 3 or 4 (both).
    void setNumberAutoReset(int errorClass, int value) override;
    void WriteEC2File(const std::string& errorCode, const std::string& prefix);
    bool CleanArchive() override;
    int GetVersionAll(std::map<std::string, std::string>& versions) override;
    static std::string FormatDateTime(std::time_t time);
    static char HexCharacter(int value);
    static std::uint32_t ParseHex(const std::string& text);
    void WriteHopperAuditRegisters(int boxId);
    int GetFakeMoneyList(std::map<std::pair<std::int32_t, std::int32_t>, std::vector<std::uint32_t>>& lists);
    bool CheckIfSetARaceppt(int index, std::int64_t value);

    // A driver answer as the service result: Done for 0, else DriverFailed with an error line
    // that names the answer and its words.
    ServiceResult InterpretIntaResult(std::uint32_t driverResult, std::string_view operationText);

private:
    enum class EGuard { G1, G2, G3, G4 };
    enum class ERetry { R1, R2, R3, R4 };
    struct Guard {
        EGuard kind;
        std::string interfaceLine;
        std::string startLine;
    };
    static Guard G1(std::string_view operation, std::string_view member);
    static Guard G2(std::string_view operation, std::string_view member);
    Guard G3() const;
    static Guard G4() { return {EGuard::G4, {}, {}}; }

    struct Step {
        const char* begin = nullptr;  // begin line
        int beginValue = 0;
        const char* sleep = nullptr;  // line before each pause
    };
    // Guard, begin line, call with retry, interpretation.
    int Forward(const void* device, const Guard& guard, const Step& step, ERetry retry, std::string_view text,
                const std::function<std::uint32_t()>& call);
    // True when the guard lets the call through; writes the guard line otherwise.
    bool PassGuard(const void* device, const Guard& guard);
    std::uint32_t CallWithRetry(ERetry retry, const std::function<std::uint32_t()>& call, const char* sleepLine,
                                int& calls);
    ICmdHopper* Hopper(int boxId) const;

    // Start steps.
    void BindPeripherals();
    // Forgets the library's interfaces before its instance goes.
    void UnbindPeripherals();
    int WaitForDoorsAndIndicate();
    // The maintenance counters, looked up on first use.
    IMaintenanceCounter* Counters();
    IModeServitude* Servitude();
    IServiceAlarms* ServiceOf(EComponentId id);

    // One event of the library being translated: the event to post and its trace line.
    struct SEventFrame {
        SEventFrame(EComponentId source, EEventType type) : event(source, type) {}
        CKIVEvent event;
        std::string text;
        bool recognised = false;
        bool post = true;       // false where the row posts events of its own or ignores the event
        bool consumed = false;  // handed to a waiting caller: nothing posted or traced
        bool error = false;
    };
    void PostEvent(const CKIVEvent& event);
    void TranslateAutoEvent(std::uint32_t command, std::uint32_t eventType, const cash::CPayloadReader& payload,
                            SEventFrame& frame);
    void TranslateReturnEvent(const std::string& component, std::uint32_t command, std::uint32_t eventType,
                              const cash::CPayloadReader& payload, SEventFrame& frame);
    void OnMoneyInsertion(bool fromPayment, const cash::CPayloadReader& payload, SEventFrame& frame);
    void OnPaymentReport(const cash::CPayloadReader& payload, SEventFrame& frame);
    void OnPaybackReport(const cash::CPayloadReader& payload, SEventFrame& frame);
    void OnBnaHistory(const cash::CPayloadReader& payload, SEventFrame& frame);
    void OnBnaAlarms(const cash::CPayloadReader& payload, SEventFrame& frame);
    // The first four drum entries of a list payload, zero-filled; none when the payload is not a list.
    static std::optional<std::array<cash::RororoduzDrumEntry, 4>> DrumCounts(const cash::CPayloadReader& payload);
    void OnDoorSensor(std::uint32_t eventType, const cash::CPayloadReader& payload, SEventFrame& frame);
    void OnDoorsStatus(const cash::CPayloadReader& payload, SEventFrame& frame);
    void OnBoxMovement(std::uint32_t eventType, const cash::CPayloadReader& payload, SEventFrame& frame);
    void OnLockReport(const std::string& component, bool ok);
    void OnTagRead(std::uint32_t eventType, const cash::CPayloadReader& payload, SEventFrame& frame);
    void OnModuleStatus(std::uint32_t eventType, const cash::CPayloadReader& payload, SEventFrame& frame);
    void OnElementState(const void* data, std::uint32_t length);
    // Classifies the module's error code, logs it and commands a reset within the quota.
    void AutoResetOnErrorCode(const std::string& errorCode);

    // Alarms and counters.
    int FindAlarm(const std::string& package, const std::string& component, const std::string& key, int& number);
    int FindCounter(const std::string& package, const std::string& component, const std::string& key, int& index);
    int SetOrClearAlarm(const std::string& package, const std::string& component, const std::string& key, bool set);
    int RedirectAlarm(const std::string& package, const std::string& key, bool set, bool& redirected);
    void UpdateInsertionExtractionTotal(const std::string& package);
    bool ForcedWrite(const std::string& section, const std::string& key, const std::string& value);
    std::string ForcedRead(const std::string& section, const std::string& key, const std::string& fallback);

    void ResetAutoResetQuota();
    // AcceptPayment (coins and banknotes, or QR code) and AcceptPaymentSelection (banknotes only).
    int OpenPayment(std::uint32_t amount, std::uint32_t timeoutSeconds, bool banknotesOnly);
    void TraceError(std::string_view text, int value);
    void TraceWarning(std::string_view text, int value);
    void TraceInfo(std::string_view text, int value);
    void TraceDebug(std::string_view text, int value);

    Timing m_timing;
    mutable platform::RankedMutex m_lock{
        platform::locks::kCashState};  // box records, door states; never held across a library call

    platform::RankedMutex m_prefixLock{platform::locks::kCashPrefix};
    std::string m_errorCodeLogPrefix;  // under m_prefixLock
    std::atomic<ICmdAcceptor*> m_pAcceptor{nullptr};
    // The coin escrow a power cut left, as the library's start found it and as its settlement moved it.
    std::atomic<std::int32_t> m_startEscrowHeld{0};
    std::atomic<std::int32_t> m_startEscrowReturned{0};
    std::atomic<std::int32_t> m_startEscrowEncashed{0};
    platform::Event m_hStartEscrowEvent;
    std::array<std::atomic<ICmdHopper*>, kBoxes> m_pHopper{};
    std::atomic<ICmdBoxSecurity*> m_pBoxSecurity{nullptr};
    std::atomic<ICmdIndicator*> m_pIndicator{nullptr};
    std::string m_dllPath;
    bool m_bSimulation = false;
    bool m_bForceVariable = false;
    std::string m_forcedVariableFile = "D:\\temp\\Rororoduz_variables\\Rororoduz_variables";
    bool m_bBnaAvailable = false;
    std::atomic<int> m_startState{7};
    // Set by the token sale when the passenger's QR-code payment completed.
    std::atomic<std::uint8_t> m_isQrCodePaymentDone{0};
    platform::Event m_hAnswerEvent;  // the synchronous element-state answer
    std::atomic<IMaintenanceCounter*> m_pCounters{nullptr};
    std::atomic<bool> m_bAnswerOk{false};
    void* m_pSyncAnswer = nullptr;  // guarded by m_syncLock
    std::atomic<bool> m_bSyncAnswerPending{false};
    platform::RankedMutex m_syncLock{platform::locks::kCashAnswer};  // the hand-over of the element-state answer
    platform::RankedMutex m_elementStateCall{platform::locks::kCashElementStateCall};  // one GetElementState at a time
    std::map<ICmdHopper*, int> m_hopperIdByInterface;
    std::map<std::uint32_t, int> m_boxIdByIndex;                    // box id by the box's index in the peripheral list
    std::map<std::uint32_t, RororoduzHopperInfo> m_extractedBoxes;  // by serial number; guarded by m_lock
    cash::RororoduzTagData m_tagData{};                             // the one record of the tag writes
    platform::RankedMutex m_tagWriteLock{platform::locks::kCashTagWrite};
    std::map<int, int> m_defaultCoinCount;
    std::int32_t m_insertionTimeout = 0;
    std::atomic<int> m_chsResetCountS02{0};
    std::atomic<int> m_chsResetCountS03{0};
    int m_maxChsAutoReset = 2;
    std::atomic<bool> m_bChsResetS02{false};
    std::atomic<bool> m_bChsResetS03{false};
    std::atomic<std::int16_t> m_tagReadRequester{0};
    RororoduzHopperContext m_context{};  // m_hopperInfo and m_boxExtracted
    std::unique_ptr<CContextFile> m_pContext;
    std::int32_t m_fakeMoneyMinValue = 0;
    std::int32_t m_fakeMoneyMaxValue = 0;
    std::int32_t m_fakeMoneyAcceptTypes = 0;
    std::atomic<IModeServitude*> m_pServitude{nullptr};
    std::array<std::uint8_t, kDoors> m_doorState{};
    std::atomic<std::time_t> m_doorsClosedTime{0};
    platform::Event m_hDoorsStatusEvent;
};
