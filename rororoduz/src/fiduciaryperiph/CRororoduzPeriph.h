#pragma once
// The cash peripheral: the payment acceptor, door supervisor and indicator of
// the cash library, owner of its twelve boxes, five drivers and five
// automatons, and receiver of every device response and automaton report.
// One per instance; the timer callbacks reach the newest through
// g_pRororoduzPeriph. Bodies live in rororoduz/src/fiduciaryperiph/, one file
// per concern.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Event.h"
#include "platform/RecursiveLock.h"
#include "platform/TimedMutex.h"
#include "rororoduz/include/CHSEvent.h"
#include "rororoduz/include/F56CommandResult.h"
#include "rororoduz/include/IBnaResp.h"
#include "rororoduz/include/IBNDispenserResp.h"
#include "rororoduz/include/ICHSResp.h"
#include "rororoduz/include/IDIOResp.h"
#include "rororoduz/include/IRororoduzDriverFactory.h"
#include "rororoduz/include/ITagResp.h"
#include "rororoduz/src/bnaautomaton/IBanknoteOperations.h"
#include "rororoduz/src/bnaautomaton/IBNAAutomatonResp.h"
#include "rororoduz/src/cardautomaton/IHopperDeliveryOperations.h"
#include "rororoduz/src/cardautomaton/IRororoduzCardAutomatonResp.h"
#include "rororoduz/src/chsautomaton/ICHSAutomatonResp.h"
#include "rororoduz/src/chsautomaton/ICoinModuleOperations.h"
#include "rororoduz/src/coinmoduleunit/CCoinModuleUnit.h"
#include "rororoduz/src/CStaticCommonBase.h"
#include "rororoduz/src/CTimerThread.h"
#include "rororoduz/src/currency/CCurrency.h"
#include "rororoduz/src/dioboardunit/CDioBoardUnit.h"
#include "rororoduz/src/fiduciaryautomaton/IFidAutoResp.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzBoxes.h"
#include "rororoduz/src/fiduciaryperiph/RororoduzAutomatonTable.h"
#include "rororoduz/src/fiduciaryperiph/RororoduzPaymentState.h"
#include "rororoduz/src/fiduciaryperiph/RororoduzSettings.h"
#include "rororoduz/src/fiduciaryperiph/RororoduzSteps.h"
#include "rororoduz/src/hopperbase/HopperMovementRecord.h"
#include "rororoduz/src/hopperbase/IBoxHost.h"
#include "rororoduz/src/hopperbase/ITreatHopper.h"
#include "rororoduz/src/IRororoduzDriverOwner.h"
#include "rororoduz/src/noteunit/CNoteUnit.h"
#include "rororoduz/src/qrcodeautomaton/IQRCODEAutomatonResp.h"
#include "rororoduz/src/RororoduzTimings.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CashPayloads.h"
#include "Services/Inta/ICmdAcceptor.h"
#include "Services/Inta/ICmdBoxSecurity.h"

class CBillTrashBoxFidiciary;
class CHopperBase;
class CBNAAutomaton;
class CCHSAutomaton;
class CCoinHopper;
class CHopperBNA;
class CHopperFidiciary;
class CQRCODEAutomaton;
class CRecyclerHopper;
class CRororoduzAutomaton;
class CRororoduzCardAutomaton;
class CTDHopperFidiciary;

// One source of one denomination in the change plan.
struct RefundStructure {
    std::int32_t Id = 0;          // cassette index (notes) or the coin value (coins)
    std::int32_t HopperType = 0;  // 2 bill dispenser cassette, 1 coins of one value
    std::int32_t Quantities = 0;  // pieces available; during the simulation, pieces left
    bool IsAvailable = false;
    std::int32_t StartQuantities = 0;  // pieces available when the plan was made
};

// One denomination of the change plan, with its sources in the order added.
struct RefundDenomination {
    std::int32_t Value = 0;
    std::list<RefundStructure> Structures;
};

// The pieces each device pays for one change plan.
struct RefundDispatch {
    std::uint32_t coins[2] = {};  // coins of the first (10) and second (5) type
    bool coinsUsed = false;
    std::uint32_t notes[2] = {};  // notes of cassettes 0 and 1
    bool notesUsed = false;
};

// A serial device's port and speed, as Start reads them.
struct RororoduzPortSettings {
    std::int32_t port = 0;
    std::uint32_t baudRate = 0;
};

// Version texts of the devices, as ICmdAcceptor hands them out.
struct RororoduzVersionData {
    std::uint8_t bna[16] = {};       // recycler firmware package, zero-terminated
    std::uint8_t billDisp[16] = {};  // bill dispenser, zero-terminated
    std::uint8_t chs[4] = {};        // the coin module's four version bytes
};

// The waits of the peripheral's handlers that a result releases.
enum class RororoduzWait { CoinDrumsCounted, CoinAcceptorOpened, DrumsFillingStopped, DenyPaymentDone };

class CRororoduzPeriph final : public CStaticCommonBase,
                               public ICmdAcceptor,
                               public IFidAutoResp,
                               public IBNAAutomatonResp,
                               public ICHSAutomatonResp,
                               public IQRCODEAutomatonResp,
                               public IRororoduzCardAutomatonResp,
                               public ITreatHopper,
                               public ITagResp,
                               public ICHSResp,
                               public IDIOResp,
                               public IBnaResp,
                               public IBNDispenserResp,
                               public ICmdBoxSecurity,
                               public IRororoduzDriverOwner,
                               public ICoinModuleOperations,
                               public IBanknoteOperations,
                               public IHopperDeliveryOperations,
                               public IBoxHost {
public:
    static constexpr std::size_t kAlarmCount = 49;
    static constexpr std::uint32_t kTypeMask = cash::kPeripheralTypes;
    static constexpr std::size_t kBoxCount = 12;
    static constexpr std::int32_t kBoxPositions = CDioBoardUnit::kBoxPositions;

    // Makes the boxes and drivers and registers the alarms; starts nothing.
    // A null factory makes the library's own drivers.
    CRororoduzPeriph(std::string instanceName, std::string agentName, IDataManager* dataManager,
                     IRororoduzDriverFactory* driverFactory = nullptr, const RororoduzTimings& timings = {});
    // Ends the main thread, stops the automatons and timers, then deletes
    // drivers and boxes; clears g_pRororoduzPeriph when it names this object.
    ~CRororoduzPeriph() override;

    // ---- Primary operations (start and stop: CRororoduzPeriphStartStop) ----
    std::uint32_t Start(IReturnEvent* returnEvent, IAutoEvent* autoEvent) override;
    std::uint32_t Stop() override;
    void ReservedTwoArguments(std::uint32_t value1, std::uint32_t value2);
    std::uint32_t ReservedFourArguments(std::uint32_t value1, std::uint32_t value2, std::uint32_t value3,
                                        std::uint32_t value4);
    CCurrency* GetCurrency() { return &m_Currency; }
    const CCurrency* GetCurrency() const override { return &m_Currency; }
    // IBoxHost: the host access of CStaticCommonBase, and the state the boxes ask about.
    std::uint32_t GetVariable(const std::string& name, std::int32_t* value) override {
        return CStaticCommonBase::GetVariable(name, value);
    }
    std::uint32_t SetVariable(const std::string& name, std::int32_t value) override {
        return CStaticCommonBase::SetVariable(name, value);
    }
    std::uint32_t ResetCounter(const std::string& name) override { return CStaticCommonBase::ResetCounter(name); }
    bool GetAlarmState(const std::string& alarmName) override { return CStaticCommonBase::GetAlarmState(alarmName); }
    IBoxAlarms* AlarmCache() override { return &m_BoxAlarms; }
    bool IsBnaAvailable() const override { return m_Settings.bnaAvailable; }
    bool IsCoinTillExtracted() override;
    bool IsCoinTillAlarmSet(const std::string& shortName) override;
    std::uint32_t ReservedNoArgument();
    std::uint32_t ReservedThreeArguments(std::uint32_t value1, std::uint32_t value2, std::uint32_t value3);
    bool IsRefundPossible() override;
    std::uint32_t TreatMaintenanceCloseEscrow(bool reopenAcceptor);
    std::uint32_t TreatMaintenanceCloseAcceptor();
    std::uint32_t TreatMoneyatOutlet(bool reopenAcceptor);

    // ---- ICmdPeripheral (CRororoduzPeriphCommand) ----
    std::uint32_t ResetCounters(std::vector<std::string> counterNames) override;
    std::uint32_t ExecuteReserved(std::uint32_t value) override;
    std::uint32_t ReloadConfigParameters() override;
    std::uint32_t ReloadConfigParameter(std::uint32_t parameter) override;
    std::uint32_t LoadFile(std::uint32_t value1, std::uint32_t value2, std::uint32_t value3,
                           std::uint32_t value4) override;
    std::uint32_t CommandReserved() override;
    std::uint32_t Lock(std::uint32_t value1, std::uint32_t timeoutMs, std::uint32_t value3,
                       std::uint32_t value4) override;
    std::uint32_t Unlock(std::uint32_t value1, std::uint32_t value2) override;
    std::uint32_t GetSimulationMode(bool* simulation) override;
    std::uint32_t SetSimulationMode(bool simulation) override;
    std::uint32_t TestFunction(std::uint32_t test, std::uint32_t argument, std::uint32_t size) override;
    std::uint32_t AutoTest() override;
    std::uint32_t GetTestCount(std::uint32_t* count) override;
    std::uint32_t CheckTestIndex(std::uint32_t index, std::uint32_t argument) override;
    std::uint32_t GetPeripheralName(std::string* name) override;
    std::uint32_t GetPackageName(std::string* name) override;
    std::uint32_t GetComponentName(std::string* name) override;
    std::uint32_t GetVersions(std::vector<std::string>* versions) override;
    std::uint32_t GetInterfaceVersion(std::string* version) override;
    using CStaticCommonBase::GetComponentName;

    // ---- Configuration (CRororoduzPeriphConfig) ----
    // 0, or 0x80002008 when a host key holds a value out of its range.
    std::uint32_t LoadConfig();

    // ---- ICmdAcceptor (acceptor command interface) ----
    std::uint32_t BNA_Maint_Reset() override;
    std::uint32_t BNA_Maint_CashInStart() override;
    std::uint32_t BNA_Maint_CashInEnd() override;
    std::uint32_t BNA_Maint_CashIn() override;
    std::uint32_t BNA_Maint_Cancel() override;
    std::uint32_t BNA_Maint_Retract() override;
    std::uint32_t BNA_Maint_CashInRollback() override;
    std::uint32_t BNA_Initializing() override;
    std::uint32_t BNA_GetVersion() override;
    std::uint32_t BillDisp_Maint_Dispense(std::uint32_t amount) override;
    std::uint32_t BillDisp_Maint_Reset() override;
    std::uint32_t BillDisp_GetVersion() override;
    std::uint32_t DIO_GetVersion() override;
    std::uint32_t TagController_GetVersion() override;
    std::uint32_t Initialization() override;
    std::uint32_t AcceptExtraction() override;
    std::uint32_t AcceptPayment(std::uint32_t amount, std::uint32_t timeoutSeconds, std::uint32_t mode) override;
    std::uint32_t QrCodePaymentDone(std::uint32_t amount) override;
    std::uint32_t DenyExtraction() override;
    std::uint32_t DenyPayment(std::uint32_t amount, std::uint32_t timeoutSeconds) override;
    std::uint32_t Encash() override;
    std::uint32_t PayBack() override;
    std::uint32_t Refund(std::uint32_t amount) override;
    std::uint32_t SuperviseHoppers(bool on) override;
    std::uint32_t ResetMaintenanceCounters(std::string counterName) override;
    std::uint32_t GetElementState() override;
    // Also ICmdBoxSecurity::SetMaintenanceMode.
    std::uint32_t SetMaintenanceMode(bool on) override;
    void ClearAlarmRefundFailed() override;
    std::uint32_t IsMoneyReturnPossible(std::uint32_t amount, bool* possible) override;
    std::uint32_t updateGlobalAmountCounter() override;
    std::uint32_t CountCoinDrums() override;
    std::uint32_t DrumsFilling() override;
    std::uint32_t StopDrumsFilling() override;
    std::uint32_t ReservedOperation(std::uint32_t value) override;
    std::uint32_t GetPaymentMeans(std::uint32_t value) override;
    void AcceptorAutoTest(std::uint32_t value) override;
    std::uint32_t GetPeripheralModuleStatus(std::uint32_t module) override;
    std::uint32_t TestCoinAcceptor() override;
    std::uint32_t OpenCoinAcceptor() override;
    std::uint32_t TestBNAcceptor() override;
    std::uint32_t MaintenanceCloseEscrow(bool reopenAcceptor) override;
    std::uint32_t MaintenanceCloseAcceptor() override;
    std::uint32_t MoneyatOutlet(bool reopenAcceptor) override;
    std::uint32_t Intake() override;
    std::uint32_t ResetRecycler(bool resetRecycler1, bool resetRecycler2) override;
    std::uint32_t GetRororoduzHopperIDs(std::uint32_t (*ids)[10]) override;
    std::uint32_t GetRororoduzHopperID(std::uint32_t index, std::uint32_t* id) override;
    std::uint32_t TestDioFunction(std::uint32_t output, bool on) override;
    bool GetPassengerDetection() override;
    void GetDioInputs(std::uint8_t (*inputs)[8]) override;
    void SetDioOutputFlag(bool on) override;
    void UpdateFakeAlarm(std::string alarmName, bool on) override;
    std::uint32_t SingleFuncReInit() override;
    std::uint32_t SingleFuncCloseEscrow() override;
    std::uint32_t SingleFuncPayBack() override;
    std::uint32_t SingleFuncEnCash(std::uint32_t unused) override;
    std::uint32_t SingleFuncGetVersionNumber() override;
    const std::uint8_t* GetVersionAllBna() override;
    const std::uint8_t* GetVersionAllBillDisp() override;
    const std::uint8_t* GetVersionAllChs() override;
    std::uint32_t UpdateBNRFrmw(const char* firmwarePath) override;
    std::uint32_t PrepareRefund(std::uint32_t amount) override;
    std::uint32_t ReleaseRefundMoney() override;
    std::uint32_t SettleStartEscrow(bool payBack) override;
    std::uint32_t CHSTxnFinish() override;
    std::uint32_t SendFirmwareDownload(const void* request) override;
    std::uint32_t SendGetVersionAll() override;
    void SetDisablePolling(bool disabled) override;

    // ---- ICmdIndicator and ICmdBoxSecurity ----
    std::uint32_t StartSoundSignal(std::int32_t duration, std::int32_t signal, std::int32_t sound) override;
    std::uint32_t StopSignal(std::int32_t value) override;
    std::uint32_t StartDIOSignal(std::uint32_t output, std::uint32_t flag) override;
    std::uint32_t AcceptOpenning(std::uint32_t door) override;
    std::uint32_t DenyOpenning(std::uint32_t door) override;
    std::uint32_t GetDoorsStatus() override;
    std::uint32_t SendIntrusionState() override;
    std::uint32_t SwitchScreen(std::uint32_t value) override;
    std::uint32_t StartCountIntrusion() override;

    // ---- Start and stop helpers ----
    // A box reports a dispense: return event and automatic event 2003 of command 801.
    void ReportDistributeItem(std::uint32_t asked, std::uint32_t dispensed) override;
    bool LoadDioLibrary();
    // Withdraws the board's callback; the library stays loaded.
    void ReleaseDioLibrary();
    // The keys Start reads just before it uses them (CRororoduzPeriphStartConfig).
    void ReadTransactionLimits();
    RororoduzPortSettings ReadCardPortSettings();
    RororoduzPortSettings ReadCoinPortSettings();
    RororoduzPortSettings ReadBillDispenserPortSettings();
    CassetteInitRecord ReadBillHopperCassettes(bool cassette0, bool cassette1);
    void ReadRetryBillDispense();
    // The keys the constructor reads (trash maximum, refund passes, pick retries).
    void ReadConstructorSettings();
    // True once Start has finished: commands are refused before.
    bool AcceptsCommands() const { return m_bStartFinished; }

    // ---- Command slot and main thread ----
    std::uint32_t RegisterAsycCmd(std::uint32_t commandCode, const void* parameters);
    std::uint32_t TreatAsyncExecuteCmd();
    // Registration and hand-over of one host command under the host lock;
    // 0x80002011 until Start has finished.
    std::uint32_t HandOverAsyncCmd(std::uint32_t commandCode, const void* parameters);
    void ThreadGlobalFid();
    void PollDevices();

    // ---- Command dispatch ----
    std::uint32_t TreatExecuteCmd(std::uint32_t commandCode, const void* parameters, std::uint32_t reserved);
    std::uint32_t TreateAsycCmd(std::uint32_t commandCode, std::unique_ptr<std::uint8_t[]> parameters);

    // ---- Payment command handlers ----
    std::uint32_t TreatAcceptPayment(std::uint32_t amount, std::uint32_t timeoutSeconds, std::uint32_t kind);
    std::uint32_t TreatDenyPayment(std::uint32_t amount, std::uint32_t timeoutSeconds);
    std::uint32_t TreatEncash();
    std::uint32_t TreatPayBack();
    std::uint32_t TreatRefund(std::uint32_t amount);
    std::uint32_t TreatIntake();
    std::uint32_t TreatBnaStartInsersion();
    // A payment handler's wait for the payment automaton's answer: armed with the answer's
    // notification code before the request goes out (an earlier signal is dropped), released
    // only by that answer. False when the wait ran out.
    void ExpectAutomatonAnswer(std::uint32_t notificationCode);
    bool WaitAutomatonAnswer(std::chrono::milliseconds timeout);
    // The notification handling's side: releases the armed wait when `notificationCode` is its answer.
    void SignalAutomatonAnswer(std::uint32_t notificationCode);
    // An acceptor entry point that passes its command: "Begin"/"End" (or the texts given) under
    // `name`, then TreatExecuteCmd's result.
    std::uint32_t PassAcceptorCommand(const char* name, std::uint32_t commandCode, const void* block,
                                      const char* beginText = "Begin", const char* endText = "End");
    // The precondition of an entry point refused: its trace (when it has one) and the failure result.
    std::uint32_t RefuseAcceptorCommand(const char* name, const char* refusal);

    // ---- Maintenance and test command handlers ----
    std::uint32_t TreatResetMaintenanceCounters(const std::string& counterName);
    std::uint32_t TreatAcceptExtraction();
    std::uint32_t TreatDenyExtraction();
    std::uint32_t TreatSuperviseHoppers(bool on);
    std::uint32_t TreatGetPaymentMeans(std::uint32_t value);
    std::uint32_t TreatGetPeripheralModuleStatus(std::uint32_t module);
    std::uint32_t TreatCountCoinDrums();
    std::uint32_t TreatDrumsFilling();
    std::uint32_t TreatStopDrumsFilling();
    std::uint32_t TreatTestCoinAcceptor();
    std::uint32_t TreatTestBanknote();
    std::uint32_t TreatOpenCoinAcceptor();
    std::uint32_t TreatReInitChs();

    // ---- Change computation ----
    bool CalcRefund(std::uint32_t amount);
    void DispatchRefund(std::uint32_t (*coins)[2], bool* coinsUsed, std::uint32_t (*notes)[2], bool* notesUsed);
    bool CalcCoinRefund(std::uint32_t amount);
    // CalcRefund then DispatchRefund under one hold of the refund-check lock, so that no
    // money-return question in between replaces the plan; empty when no plan was made.
    [[nodiscard]] std::optional<RefundDispatch> PlanAndDispatchRefund(std::uint32_t amount);

    // ---- Coin module operations ----
    bool IsCoinModuleConnected() override;
    bool RealModeCoinOpen(bool filling) override;
    bool RealModeCoinClose() override;
    // `pieces`: the coins given back, by value (those of the current acceptance).
    bool RealModeCoinPayBack(std::uint32_t* amount, std::map<std::uint32_t, std::uint32_t>* pieces) override;
    bool RealModeCoinSequestreGiveBack();
    bool RealModeCoinEncash(std::uint32_t* amount) override;
    // `coins`: the pieces of the first and of the second coin type to pay.
    bool RealModeCoinRefund(const std::uint32_t (&coins)[2], std::uint32_t* amount,
                            std::map<std::uint32_t, std::uint32_t>* pieces) override;
    bool RefreshCoinModuleStatus(std::uint32_t unused) override;
    // The open-acceptor command and its answer, then the shutter and the light.
    bool SendCoinAcceptorOpen();

    // ---- Banknote operations ----
    bool IsRecyclerConnected() override;
    bool IsBanknoteTillFull() override { return GetAlarmState("ALARM_BNA_TILL_FULL"); }
    bool RealModebanknoteOpen(bool filling) override;
    bool RealModebanknoteClose() override;
    bool RealModebanknoteEncash(std::uint32_t* amount) override;
    bool RealModebanknotePayBack(std::uint32_t* amount, std::uint32_t unused) override;
    bool RealModebanknoteSequestreGiveBack();
    bool RealModebanknoteRefund(const std::uint32_t (&notes)[2], std::uint32_t* amount,
                                std::map<std::uint32_t, std::uint32_t>* pieces) override;

    // ---- Hopper and card dispensing ----
    bool IsHopperBoardConnected() override;
    bool DistribItemsFromFidHoppers(const std::uint32_t (&counts)[2], std::uint32_t* amount,
                                    std::map<std::uint32_t, std::uint32_t>* pieces) override;
    bool RealModeCardDeliverFromHopper(std::uint32_t boardHopper, std::uint32_t count);

    // ---- Change possibility and alarm recomputation ----
    bool IsBillRefundIsPossible() override;
    bool IsCoinRefundIsPossible() override;
    // The three change alarms, notes then coins then the overall rule, after the stock or a device changed.
    void RefreshChangeAlarms();
    bool IsBrenlogCoinRefundPosible(std::uint32_t amount);
    bool IsBrenlogRefundPosible(std::uint32_t amount);
    void UpdateBnaOOSAlarm() override;
    void UpdateChsOOSAlarm() override;
    void UpdateFidOOSAlarm() override;
    void UpdateOutOfServiceAlarm();
    void UpdateCoinAlarms();
    void UpdateGlobalState() override;
    void UpdateRecyclerValue();
    // ---- Amount counters (CRororoduzPeriphAmountCounters), each under m_csCounters ----
    void AddInsertedAmount(std::uint32_t amount);
    // The machine totals' changes for an inserted amount, to be saved with the move's other counters.
    static std::vector<VariableDelta> InsertedAmountDeltas(std::uint32_t amount);
    void SaveBanknoteEncash(std::vector<VariableDelta> deltas, const std::uint32_t* noteCounts);
    void DecreaseGlobalAmount(std::uint32_t amount);
    void AddRefundedAmount(std::uint32_t amount);
    // The cash in the coin recyclers, coin hoppers and bill cassettes, plus the till's amount.
    std::uint32_t GetRororoduzTotalAmount(std::uint32_t coinTillAmount);
    // The peripheral's own copy of the base's cache refill.
    void InitializeCachedAlarmStates();
    bool IsRororoduzAutomatonIdle() override;
    bool IsBanknoteBoxIn() override;
    bool IsBNDispenserConnected() override;
    std::uint32_t IncrementVariable(const std::string& name, std::int32_t delta) override {
        return CStaticCommonBase::IncrementVariable(name, delta);
    }

    // ---- Device error reports (event 3501 of command 1901) ----
    void RaiseCHSErrorCode(CHSEvent event);
    void ClearCHSErrorCode();
    void RaiseF56ErrorCode(F56CommandResult result);
    void ClearF56ErrorCode() override;

    // ---- Boxes, tags and refunds ----
    std::uint32_t ReadTag(std::int32_t position) override;
    std::uint32_t WriteTag(std::int32_t position, const std::uint8_t* data, std::int32_t length) override;
    // The identifier of the box at the position: 0 when it could not be read,
    // -1 for the banknote box without a recycler driver. On insertion three tries.
    std::int32_t GetInsertedHopperID(std::int32_t position, bool onInsertion);
    // Extracts or inserts the box when the sensor (true = out) says it moved. A box never
    // identified starts extracted: found in at its first report since the start, it has not
    // moved and is taken in without booking an insertion.
    void TreatHopperState(CHopperBase* box, std::int32_t tagHopperId, bool sensor);
    // m_BoxSensors of one position, under its lock; a position outside 0..9 reads zero and stores nothing.
    RororoduzBoxSensor GetBoxSensor(std::int32_t position) const;
    void SetBoxSensor(std::int32_t position, RororoduzBoxSensor sensor);
    void SetBoxSensorId(std::int32_t position, std::uint32_t id);
    // While one lives the main thread skips the coin module and recycler polls;
    // it never lifts the suspension of SetDisablePolling.
    class DevicePollSuspension {
    public:
        explicit DevicePollSuspension(CRororoduzPeriph& periph) : m_periph(periph) {
            ++m_periph.m_nDevicePollSuspensions;
        }
        ~DevicePollSuspension() { --m_periph.m_nDevicePollSuspensions; }
        DevicePollSuspension(const DevicePollSuspension&) = delete;
        DevicePollSuspension& operator=(const DevicePollSuspension&) = delete;

    private:
        CRororoduzPeriph& m_periph;
    };
    bool IsDevicePollSuspended() const { return m_bSuspendDevicePoll || m_nDevicePollSuspensions > 0; }
    // Clears the coin report state a new payment starts from.
    void ResetCoinReportState();
    std::uint32_t SendHopperExtractionEvent(const HopperMovementRecord* record) override;
    std::uint32_t SendHopperInsertionEvent(const HopperMovementRecord* record) override;
    // The boxes' ICmdPeripheral parts in the order of the instance's list (null for a box not made).
    std::array<ICmdPeripheral*, kBoxCount> BoxPeripherals();
    // The box's place in the instance's list (1 to 12); 0 for none of ours.
    std::uint32_t BoxListIndex(const CHopperBase* box);
    // The return event of PutIntoService (804) on behalf of a box.
    std::uint32_t RaiseReturnEvent(std::string boxComponentName, std::int32_t event) override;
    using CStaticCommonBase::RaiseReturnEvent;
    void SendHopperConf(std::int32_t boxIndex, std::uint16_t count) override;
    std::uint32_t MoveIntoBox(std::uint32_t recyclerId, std::uint32_t coins) override;
    std::uint32_t AllowtoDump(std::uint32_t recycler, std::uint32_t items) override;
    void AutoDump(std::uint32_t recycler) override;
    void LoadBillHopperConfig() override;
    bool RealModeCoinPrepareRefund(const std::uint32_t (&coins)[2], std::uint32_t* amount,
                                   std::map<std::uint32_t, std::uint32_t>* pieces) override;
    bool RealModebanknotePrepareRefund(const std::uint32_t (&notes)[2], std::uint32_t* amount,
                                       std::map<std::uint32_t, std::uint32_t>* pieces) override;
    void SendPaymentMeansAutoEvent(std::uint32_t value1, std::uint32_t value2, std::uint32_t value3);

    // ---- Timers and the buzzer ----
    void StartBuzzer();
    void StopBuzzer();
    void StartDoorTimer();
    void OnDoorTimer();

    // ---- Device state (CRororoduzPeriphDeviceState) ----
    void GetStatusText(std::string& text);
    // Logs the first range whose bounds are reversed or that meets a later one.
    void ValidateRangesForBillsAcceptationList(const std::list<std::pair<std::int32_t, std::int32_t>>& ranges);
    bool IsVaultRefillNeeded();
    // The coin type index of the value, or -1.
    std::int32_t GetCoinTypeFromValue(std::int32_t value);

    // ---- I/O board inputs and box positions (CRororoduzPeriphDoorsAndBuzzer) ----
    // The image byte behind a logical input; 0 when its mapping is above 7.
    std::uint8_t GetDioInput(std::uint32_t logicalInput, const std::uint8_t* image) const;
    // The box at a box position (1 to 9), null for none.
    CHopperBase* GetBoxForPosition(std::int32_t position);
    // The position sensor's value (0 to 255); -1 for a position without a sensor.
    std::int32_t GetBoxSensorValue(const std::uint8_t* image, std::int32_t position) const;
    // Joins the short-lived door-timer and buzzer threads.
    void JoinShortLivedThreads();

    // ---- Event and maintenance command handlers ----
    std::uint32_t TreatBNA_Maint_Reset();
    std::uint32_t TreatBNA_Maint_CashInStart();
    std::uint32_t TreatBNA_Maint_CashInEnd();
    std::uint32_t TreatBNA_Maint_CashIn();
    std::uint32_t TreatBNA_Maint_Cancel();
    std::uint32_t TreatBNA_Maint_Retrack();
    std::uint32_t TreatBNA_Maint_CashInRollback();
    std::uint32_t TreatBNA_GetVersion();
    std::uint32_t TreatBillDisp_GetVersion();
    std::uint32_t TreatBillDisp_Maint_Dispense(std::uint32_t amount);
    std::uint32_t TreatBillDisp_Maint_Reset();
    std::uint32_t TreatDIO_GetVersion();
    std::uint32_t TreatTagController_GetVersion();
    std::uint32_t TreatInitialization();
    std::uint32_t TestSingleFuncReInit();
    std::uint32_t TestSingleFuncCloseEscrow();
    std::uint32_t TreatSingleFuncPayBack();
    std::uint32_t TreatSingleFuncEnCash(std::uint32_t* amount);
    // The command's encash: its amount kept for the success payload.
    std::uint32_t TreatSingleFuncEnCash() { return TreatSingleFuncEnCash(&m_ulSingleFuncEncashAmount); }
    std::uint32_t TreatSingleFuncGetVersionNumber();
    std::uint32_t TreatMoveIntoBox(std::uint32_t recyclerId, std::uint32_t coins);
    std::uint32_t TreatPrepareRefund(std::uint32_t amount);
    std::uint32_t TreatReleaseRefundMoney();
    std::uint32_t TreatSettleStartEscrow(bool payBack);
    std::uint32_t TreatGetVersionAll();

    // ---- Automaton and driver responses ----
    void OnFidAutoNotification(FidAutoNotification* notification) override;
    void OnBNAAutomatonNotification(AutomatonNotification* notification) override;
    void OnCHSAutomatonNotification(AutomatonNotification* notification) override;
    void OnQRCODEAutomatonNotification(AutomatonNotification* notification) override;
    void OnRororoduzCardAutomatonNotification(AutomatonNotification* notification) override;
    void OnTagResponse(const STagEvent* event) override;
    void OnCHSResponse(const CHSEvent* event) override;
    void OnSensorChange(const std::uint8_t* inputs) override;
    void OnBnaEscrowResp(std::uint32_t amount) override;
    void OnBnaMaintEscrowResp(std::uint32_t amount) override;
    void OnBnaBoxResp(std::uint32_t amount, std::uint32_t notes, const std::uint32_t* noteCounts) override;
    void OnBnaMaintBoxResp(std::uint32_t amount, std::uint32_t notes, const std::uint32_t* noteCounts) override;
    void OnBnaSensorResp(bool boxIn, bool firstPolling) override;
    void OnBnaDisconnectResp(bool connected) override;
    void OnBnaOOSResp(bool outOfService) override;
    void OnBNDispenserResp(EBNDispenserEvent event) override;

    // ---- ITreatHopper ----
    void TreatExtraction(std::int32_t amount, CHopperBase* box) override;
    void TreatInsertion(CHopperBase* box, std::int32_t amount) override;
    void TreatAgentAddition(CHopperBase* box, std::int32_t amount) override;
    void TreatBoxReserved1(CHopperBase* box) override;
    void TreatBoxReserved2(CHopperBase* box) override;
    void TreatBoxFull(CHopperBase* box) override;

    // The timer threads' callbacks: StopBuzzer and OnDoorTimer on g_pRororoduzPeriph.
    static void BuzzerTimerCallback(std::uint32_t context);
    static void DoorTimerCallback(std::uint32_t context);

    // The settings as the constructor, LoadConfig and Start last read them.
    const RororoduzSettings& Settings() const { return m_Settings; }
    // The waits the peripheral and its automatons use.
    const RororoduzTimings& Timings() const { return m_Timings; }
    // The automatons, null before Start makes them.
    CRororoduzAutomaton* PaymentAutomaton() const { return m_pRororoduzAutomaton.get(); }
    CCHSAutomaton* CoinAutomaton() const { return m_pCHSAutomaton.get(); }
    CBNAAutomaton* BanknoteAutomaton() const { return m_pBNAAutomaton.get(); }
    CQRCODEAutomaton* QrCodeAutomaton() const { return m_pQRCODEAutomaton.get(); }
    // Each puts the automaton given in the place of the one held, which it hands back.
    rororoduzautomatons::Owned<CRororoduzAutomaton> ReplacePaymentAutomaton(
        rororoduzautomatons::Owned<CRororoduzAutomaton> automaton);
    rororoduzautomatons::Owned<CCHSAutomaton> ReplaceCoinAutomaton(rororoduzautomatons::Owned<CCHSAutomaton> automaton);
    rororoduzautomatons::Owned<CBNAAutomaton> ReplaceBanknoteAutomaton(
        rororoduzautomatons::Owned<CBNAAutomaton> automaton);
    rororoduzautomatons::Owned<CQRCODEAutomaton> ReplaceQrCodeAutomaton(
        rororoduzautomatons::Owned<CQRCODEAutomaton> automaton);
    // ---- State queries (and the few states a maintenance or payment step sets) ----
    bool AreAcceptorsOpen() const { return m_bAcceptorsOpen; }
    void SetAcceptorsOpen(bool open) { m_bAcceptorsOpen = open; }
    bool IsCoinAcceptorOpen() const { return m_pCoin->IsAcceptorOpen(); }
    // The coin acceptor counts for maintenance (set by its maintenance open).
    bool IsMaintenanceCoinCount() const { return m_pCoin->IsMaintenanceCount(); }
    void SetMaintenanceCoinCount(bool on) { m_pCoin->SetMaintenanceCount(on); }
    // The coin module answered a fault; a successful encash test clears it.
    bool HasCoinModuleFault() const { return m_pCoin->HasFault(); }
    void SetCoinModuleFault(bool fault) { m_pCoin->SetFault(fault); }
    // The kind of the running payment, as its acceptance set it.
    void SetPaymentKind(std::uint32_t kind) { m_ulPaymentKind = kind; }
    bool IsTransactionTimedOut() const { return m_bTransactionTimedOut; }
    bool IsCoinChangeEnabled() const { return m_bCoinChangeEnabled; }
    // The coin module and recycler drivers, null when the factory made none.
    IESM2500* CoinModuleDriver() const { return m_pCoin->Driver(); }
    IBNA6* RecyclerDriver() const { return m_pNotes->Recycler(); }
    std::int32_t BanknoteBoxTagId() const { return m_BanknoteBoxTagId; }
    // One word of the element state record; 0 outside it.
    std::uint32_t ElementStateWord(std::size_t index);
    // The last change plan.
    const std::list<RefundDenomination>& RefundPlan() const { return m_RefundPlan; }
    // Holds the lock a change plan and its dispatch are made under.
    [[nodiscard]] std::unique_lock<platform::RecursiveTimedMutex> HoldRefundCheck();
    // No dump into a box is running.
    bool IsMoveIntoBoxFree();
    // True when a result released the wait since it was last taken; takes that release.
    bool TakeRelease(RororoduzWait wait);
    // The I/O board library's place (empty: beside the cash library) and its entry points.
    void SetDioLibraryPath(std::filesystem::path path) { m_pDioBoard->SetLibraryPath(std::move(path)); }
    bool IsDioLibraryLoaded() const { return m_pDioBoard->IsLibraryLoaded(); }
    const DioEntryPoints& DioEntries() const { return m_pDioBoard->Entries(); }
    // Puts one entry point of the board in place (a board of the test's own).
    template <class Entry>
    void SetDioEntry(Entry DioEntryPoints::*entry, std::type_identity_t<Entry> function) {
        m_pDioBoard->SetEntry(entry, function);
    }
    // Called on the main thread at the end of each polling pass; set before Start.
    void SetPollTick(std::function<void()> tick) { m_PollTick = std::move(tick); }
    // Told of each step of RororoduzStep as it is taken; set before Start.
    void SetStepSink(RororoduzStepSink sink) { m_StepSink = std::move(sink); }
    // Asks the main thread to end; EndThreads then waits for it and joins it.
    void RequestMainThreadStop() { m_hEventStopThread.Set(); }
    void EndThreads();

    // One payment's state, as a value.
    RororoduzPaymentState PaymentState() const { return m_Payment.Get(); }
    // Changes that state under its lock; `change` calls nothing outside the state.
    template <class Change>
    void UpdatePaymentState(Change&& change) {
        m_Payment.Update(std::forward<Change>(change));
    }
    // The boxes, each null while not made.
    const CRororoduzBoxes& Boxes() const { return m_Boxes; }

    // Names the registered alarms, in registration order.
    const std::list<std::string>& AlarmNames() const { return m_AlarmNames; }

private:
    // The peripheral as its device units see it: one host for the I/O board, coin module and note
    // units (each unit sees only its own interface).
    class UnitHost final : public IDioBoardHost, public ICoinModuleHost, public INoteUnitHost {
    public:
        explicit UnitHost(CRororoduzPeriph& periph) : m_periph(periph) {}
        std::uint32_t RaiseAutoEvent(std::int32_t event, std::int32_t commandCode, const void* data,
                                     std::int32_t length) override;
        std::uint32_t RaiseReturnEvent(std::int32_t event, std::int32_t commandCode, const void* data,
                                       std::int32_t length) override;
        bool GetAlarmState(const std::string& alarmName) override;
        void SetAlarm(const std::string& alarmName) override;
        void ClearAlarm(const std::string& alarmName) override;
        void Log(const std::string& function, const std::string& text, const char* sourceFile,
                 std::int32_t sourceLine) override;
        // IDioBoardHost
        std::uint32_t InsertedBoxId(std::int32_t position) override;
        void TreatBoxPosition(std::int32_t position, std::uint32_t id, bool out) override;
        // ICoinModuleHost
        std::optional<bool> OpenCoinEntry() override;
        bool CloseCoinEntry() override;
        void TakeStoreCounts(const CHSEvent& answer) override;
        void UpdateRecyclerValue() override;
        void BookCoinBoxEncash(const CHSEvent& answer, std::uint32_t* amount) override;
        std::uint32_t StoreCoinValue(int store) override;
        // INoteUnitHost
        void SetBanknoteLight(bool on) override;
        void UpdateBnaOOSAlarm() override;

    private:
        CRororoduzPeriph& m_periph;
    };

    // The peripheral's alarm cache as the boxes see it.
    class BoxAlarms final : public IBoxAlarms {
    public:
        explicit BoxAlarms(CStaticCommonBase& cache) : m_cache(cache) {}
        void RegisterAlarmName(const std::string& alarmName) override { m_cache.RegisterAlarmName(alarmName); }
        void InitializeCachedAlarmStates() override { m_cache.InitializeCachedAlarmStates(); }
        bool GetAlarmState(const std::string& alarmName) override { return m_cache.GetAlarmState(alarmName); }
        void SetAlarm(const std::string& alarmName) override { m_cache.SetAlarm(alarmName); }
        void ClearAlarm(const std::string& alarmName) override { m_cache.ClearAlarm(alarmName); }

    private:
        CStaticCommonBase& m_cache;
    };

    // ---- Data: private to the peripheral; tests and peers use the operations above ----
    BoxAlarms m_BoxAlarms{*this};
    // ---- Cash boxes ----
    CRororoduzBoxes m_Boxes;

    // ---- I/O board unit: doors, inputs, box position sensors, outputs, buzzer and their timers ----
    UnitHost m_UnitHost{*this};
    std::unique_ptr<CDioBoardUnit> m_pDioBoard;

    // ---- Coin module unit: the coin module's driver, its operations and the acceptor's flags ----
    std::unique_ptr<CCoinModuleUnit> m_pCoin;

    // ---- Note unit: the recycler's driver (shared by the process's peripherals) and the bill dispenser's ----
    std::unique_ptr<CNoteUnit> m_pNotes;

    // ---- Device drivers ----
    std::unique_ptr<ITagControl> m_pTagControl;
    std::unique_ptr<IHopperDispenser> m_pHopperDispenser;

    // ---- Automatons (made by start) ----
    rororoduzautomatons::Owned<CRororoduzAutomaton> m_pRororoduzAutomaton;
    rororoduzautomatons::Owned<CCHSAutomaton> m_pCHSAutomaton;
    rororoduzautomatons::Owned<CBNAAutomaton> m_pBNAAutomaton;
    rororoduzautomatons::Owned<CQRCODEAutomaton> m_pQRCODEAutomaton;
    rororoduzautomatons::Owned<CRororoduzCardAutomaton> m_pRororoduzCardAutomaton;

    // ---- Main thread and command hand-over ----
    const RororoduzTimings m_Timings;
    std::thread m_hThreadGlobal;
    platform::Event m_hEventStopThread{platform::Event::ResetMode::Auto};
    platform::Event m_hEventThreadEnded{platform::Event::ResetMode::Auto};
    platform::Event m_hEventCmdReceived{platform::Event::ResetMode::Manual};
    platform::Event m_hEventCmdTaken{platform::Event::ResetMode::Manual};
    std::uint32_t m_ulPollingPeriod = 2000;
    std::uint32_t m_ulAsyncCmdCode = 0;
    std::unique_ptr<std::uint8_t[]> m_pAsyncCmdParam;
    bool m_bAsyncCmdPending = false;  // a command waits in the slot, not yet taken
    std::mutex m_csAsyncCmd;          // the one-command slot, held only briefly
    std::mutex m_csHostCommand;       // one host command at a time, across its hand-over
    std::atomic<bool> m_bStartFinished{false};
    // The coin escrow the start found, until the host settles it.
    std::atomic<std::uint32_t> m_startEscrowHeld{0};
    std::function<void()> m_PollTick;
    RororoduzStepSink m_StepSink;

    // ---- Other synchronisation ----
    // Lock order, outer first: m_csHostCommand, m_hRefundCheckMutex, m_csElementState,
    // m_csCounters; the others (m_csAsyncCmd, the payment record's lock, the I/O board
    // unit's locks, the alarm cache's lock of CStaticCommonBase, m_csBoxReports) are leaves: nothing is
    // taken under them. The rule of
    // CThreadAutomaton.h holds for all of them; m_csCounters keeps a group of counter
    // changes together across the host's variable calls.
    // Held over a change plan and its dispatch (re-entrant: a refund holds it around both).
    platform::RecursiveTimedMutex m_hRefundCheckMutex;
    std::binary_semaphore m_hMoveIntoBoxSemaphore{1};
    platform::Event m_hEventDenyPaymentDone{platform::Event::ResetMode::Auto};
    platform::Event m_hEventCoinDrumsCounted{platform::Event::ResetMode::Auto};
    platform::Event m_hEventDrumsFillingStopped{platform::Event::ResetMode::Auto};
    platform::Event m_hEventCoinAcceptorOpened{platform::Event::ResetMode::Auto};
    platform::Event m_hEventAutomatonAnswer{platform::Event::ResetMode::Auto};
    platform::RecursiveLock m_csCounters{platform::locks::kCashPeriphCounters};

    // ---- Flags read across threads ----
    std::atomic<bool> m_bAcceptorsOpen{false};
    std::atomic<bool> m_bBnaOutOfService{false};
    std::atomic<bool> m_bRefundImpossible{false};
    std::atomic<bool> m_bTransactionTimedOut{false};  // the running payment's time-out expired
    std::atomic<bool> m_bStartTransactionResult{false};
    std::atomic<bool> m_bBnaStarted{false};
    std::atomic<bool> m_bOutOfServiceMemo{false};

    // ---- Records and values ----
    CCurrency m_Currency;
    std::array<std::uint32_t, 20> m_StatusValues{};
    cash::RororoduzElementState m_ElementState;
    // The state words, the coin alarm flags and the out-of-service memo.
    std::recursive_mutex m_csElementState;
    std::string m_StatusText;
    std::list<RefundDenomination> m_RefundPlan;
    // One payment's state, under its own lock.
    using Pay = RororoduzPaymentState;
    CRororoduzPaymentRecord m_Payment;
    // SetDisablePolling's suspension, and the count of operations that talk to the devices outside the poll.
    std::atomic<bool> m_bSuspendDevicePoll{false};
    std::atomic<int> m_nDevicePollSuspensions{0};
    // The banknote box as the recycler last reported it: 2 not yet, then 0 in, 1 out.
    std::atomic<std::uint8_t> m_bBanknoteBoxExtracted{2};
    std::atomic<std::int32_t> m_BanknoteBoxTagId{0};
    // The boxes that reported their sensor since the start, and the one being taken in where it
    // stood at the start (a leaf lock, held only over these lists).
    std::mutex m_csBoxReports;
    std::vector<const CHopperBase*> m_ReportedBoxes;
    std::vector<const CHopperBase*> m_BoxesInPlace;
    std::uint32_t m_ulPaymentKind = 0;
    std::uint32_t m_ulSingleFuncState = 0;
    RororoduzVersionData m_VersionData;
    // The amount the change checks hand to the coin rules; nothing sets it.
    std::int32_t m_RefundReferenceAmount = 0;
    bool m_bCoinChangeEnabled = true;
    // The notification code the waiting payment handler accepts as its answer; -1 while none waits.
    std::atomic<std::int32_t> m_nAwaitedAnswer{-1};
    // The running payment was started as a QR-code payment (kind 4).
    std::atomic<bool> m_bQrCodeTransaction{false};

    // ---- Settings ----
    RororoduzSettings m_Settings;

    // ---- Maintenance tests and dumps ----
    // The amount the last single-function encash found: the payload of its success.
    std::uint32_t m_ulSingleFuncEncashAmount = 0;

public:
    // ---- Recycler maintenance (CRororoduzPeriphRecyclerMaintenance) ----
    // An entry point of the family: its command handed to the dispatch, traced under `name`.
    std::uint32_t RecyclerMaintenanceCommand(const char* name, std::uint32_t commandCode);
    // The return event of a handler by its outcome; the result.
    std::uint32_t FinishRecyclerCommand(const char* name, std::uint32_t commandCode, bool ok, const void* data,
                                        std::int32_t length);
    // The firmware file's real path when it lies inside the configured folder, is a regular
    // file and is writable by its owner only; path, size and SHA-256 traced.
    std::optional<std::string> CheckedRecyclerFirmware(const char* firmwarePath);

    // ---- Dumps into the coin till (CRororoduzPeriphDumps) ----
    void TreatDumpRecycler(cash::RororoduzDumpReport* report);
    // Counts what the collection answer reports into the till and its counters; true always.
    bool GetNumberCoinDump(cash::RororoduzDumpReport* report);
    void ClearAutoDumpingAlarm();
    // Sets each recycler not marked removed to the module's count; true when one changed.
    bool ResynchroniseRecyclers(const CHSEvent& answer);
    // Coins into (or, negative, out of) the till; the till's count never falls below 0.
    void AddTillCoins(std::int32_t count, std::int32_t weight);
    // Weight of one coin of a type; 0 outside the currency's table.
    std::int32_t CoinWeight(std::int32_t type) const;
    // Value of one coin of the box's type; 0 for none.
    std::int32_t BoxCoinValue(const CHopperBase* box) const;

private:
    // Tells the step sink, when one is set, of a step taken on this thread.
    void NoteStep(RororoduzStep step, std::uint32_t value = 0) const {
        if (m_StepSink) m_StepSink({step, value, std::this_thread::get_id()});
    }
    // The steps of Start, one device or group each.
    void StartTagReader();
    void StartBanknoteRecycler();
    void StartCoinModule();
    void ReportEscrowAtStart(const CHSEvent& closed);
    void SendCoinModuleParameters(CHSEvent& answer);
    void StartBoxes(IReturnEvent* returnEvent, IAutoEvent* autoEvent);
    void StartBillDispenser();
    // The steps of a polling pass.
    void PollCoinModule();
    void RecoverCoinModule();
    void PollBanknoteRecycler();
    void PollBillDispenser();
    void PollTagReader();
    void PollDioBoard();
    // The coin module's reports.
    void TreatCoinReport(const CHSEvent& event);
    void TreatCoinModuleStatus(const CHSEvent& event);
    void BookReplenishmentCoin(std::uint32_t value);
    void RaiseModuleStatus(std::uint32_t module, bool success);
    // Hands the command to the coin automaton and waits for its result; completion 2 when none comes.
    std::uint32_t AskCoinAutomaton(const char* function, std::uint32_t command, platform::Event& result,
                                   std::int32_t commandCode, const char* timeoutFunction, const char* timeoutText,
                                   const char* endText);
    // Sends one coin module command and puts its answer of `answerType` into `answer` (result
    // 99 when none came): its named outcome; a refusal goes to RaiseCHSErrorCode.
    CHSCommandOutcome SendCoinCommand(const std::function<CHSCommandOutcome(IESM2500&)>& send, std::uint32_t answerType,
                                      CHSEvent& answer);
    // A single-function test of the coin module: the pause, then `test`, then completion 1 for
    // `command` when it succeeded, else 2.
    std::uint32_t RunSingleFuncTest(const char* function, std::int32_t command, const std::function<bool()>& test);
    // The rejected notes of a bill count into the trash box's counters, at their cassettes'
    // values; with `skipZero` a counter with nothing to add is not written.
    void CountRejectedNotes(const std::int32_t (&rejected)[2], bool skipZero);
    // Each cassette's count less the notes it dispensed and rejected, kept at 0 (traced as
    // `function` at the caller's source place), then its alarms.
    void CountDownCassettes(const std::int32_t (&dispensed)[2], const std::int32_t (&rejected)[2], const char* function,
                            const char* sourceFile, std::int32_t sourceLine);
    // AcceptExtraction (or DenyExtraction) of the boxes an agent may take out, in their
    // order: the last box's result.
    std::uint32_t SetExtraction(const char* function, bool accept);

    void CreateBoxes(const std::string& instanceName, const std::string& agentName, IDataManager* dataManager,
                     IRororoduzDriverFactory& factory);
    void RegisterAlarms();
    void CreateDrivers(IRororoduzDriverFactory& factory);
    // Raises and counts ALARM_OUT_OF_SERVICE, or clears it, on a change of the verdict.
    void ApplyOutOfService(bool outOfService);
    std::uint32_t SendHopperMovementEvent(std::int32_t event, const HopperMovementRecord* record);
    void ReevaluateBoxDevice(CHopperBase* box);
    void ReevaluateBankNotesBox(CHopperBase* box);
    // The banknote box by its name: the peripheral's name followed by "_BankNotesHopper".
    bool IsBankNotesBox(const std::string& boxName) const;
    // The greedy change plan of CalcRefund (with notes) and CalcCoinRefund (coins only).
    bool ComputeRefundPlan(std::uint32_t amount, bool withNotes, std::list<RefundDenomination>& plan);
    void LogRefundPlan(const std::list<RefundDenomination>& plan, const char* function, const char* valueFormat);
};

// The newest cash peripheral, for the timer callbacks; null when none lives.
extern std::atomic<CRororoduzPeriph*> g_pRororoduzPeriph;
