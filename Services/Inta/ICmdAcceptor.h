#pragma once
// The payment acceptor of the cash library (ECMDTYPE_ACCEPTOR), in slot
// order. A queued command answers 0 once the library's main thread took it
// (INTA_RESULT_PERIPHERAL_FAILURE when not taken within 10000 ms) and reports
// its outcome later as an event with the command code in the comment.
#include <cstdint>
#include <string>

#include "Services/Inta/ICmdPeripheral.h"

class ICmdAcceptor : public virtual ICmdPeripheral {
public:
    // Banknote recycler and bill dispenser maintenance.
    virtual std::uint32_t BNA_Maint_Reset() = 0;           // 1327
    virtual std::uint32_t BNA_Maint_CashInStart() = 0;     // 1328
    virtual std::uint32_t BNA_Maint_CashInEnd() = 0;       // 1329
    virtual std::uint32_t BNA_Maint_CashIn() = 0;          // 1330
    virtual std::uint32_t BNA_Maint_Cancel() = 0;          // 1331
    virtual std::uint32_t BNA_Maint_Retract() = 0;         // 1332
    virtual std::uint32_t BNA_Maint_CashInRollback() = 0;  // 1333
    virtual std::uint32_t BNA_Initializing() = 0;
    virtual std::uint32_t BNA_GetVersion() = 0;                               // 1336, before the call returns
    virtual std::uint32_t BillDisp_Maint_Dispense(std::uint32_t amount) = 0;  // 1337
    virtual std::uint32_t BillDisp_Maint_Reset() = 0;                         // 1338
    virtual std::uint32_t BillDisp_GetVersion() = 0;                          // 1339, before the call returns
    virtual std::uint32_t DIO_GetVersion() = 0;                               // 1340, before the call returns
    virtual std::uint32_t TagController_GetVersion() = 0;                     // 1341, before the call returns
    virtual std::uint32_t Initialization() = 0;                               // 1342

    // Payment.
    virtual std::uint32_t AcceptExtraction() = 0;
    // 1302. `timeoutSeconds` 0 takes the library's default; `mode` 2 banknotes
    // only, 3 coins and banknotes, 4 a QR-code payment.
    virtual std::uint32_t AcceptPayment(std::uint32_t amount, std::uint32_t timeoutSeconds, std::uint32_t mode) = 0;
    virtual std::uint32_t QrCodePaymentDone(std::uint32_t amount) = 0;
    virtual std::uint32_t DenyExtraction() = 0;
    virtual std::uint32_t DenyPayment(std::uint32_t amount, std::uint32_t timeoutSeconds) = 0;  // 1304
    virtual std::uint32_t Encash() = 0;                                                         // 1305
    virtual std::uint32_t PayBack() = 0;                                                        // 1306
    virtual std::uint32_t Refund(std::uint32_t amount) = 0;                                     // 1307
    virtual std::uint32_t SuperviseHoppers(bool on) = 0;                                        // 1308
    virtual std::uint32_t ResetMaintenanceCounters(std::string counterName) = 0;                // 902
    // Event 1611 of 1309 with the 84-byte element state.
    virtual std::uint32_t GetElementState() = 0;
    virtual std::uint32_t SetMaintenanceMode(bool on) = 0;  // 1004
    virtual void ClearAlarmRefundFailed() = 0;
    // Answers at once; `possible` is written only with result 0.
    virtual std::uint32_t IsMoneyReturnPossible(std::uint32_t amount, bool* possible) = 0;
    virtual std::uint32_t updateGlobalAmountCounter() = 0;

    // Coin module and acceptors.
    virtual std::uint32_t CountCoinDrums() = 0;    // 1312
    virtual std::uint32_t DrumsFilling() = 0;      // 1313
    virtual std::uint32_t StopDrumsFilling() = 0;  // 1314
    virtual std::uint32_t ReservedOperation(std::uint32_t value) = 0;
    virtual std::uint32_t GetPaymentMeans(std::uint32_t value) = 0;  // event 1612 of 1310
    virtual void AcceptorAutoTest(std::uint32_t value) = 0;
    virtual std::uint32_t GetPeripheralModuleStatus(std::uint32_t module) = 0;  // 1311; module 1 or 2
    virtual std::uint32_t TestCoinAcceptor() = 0;                               // 1317
    virtual std::uint32_t OpenCoinAcceptor() = 0;                               // 1326
    virtual std::uint32_t TestBNAcceptor() = 0;                                 // 1318
    virtual std::uint32_t MaintenanceCloseEscrow(bool reopenAcceptor) = 0;      // 1319
    virtual std::uint32_t MaintenanceCloseAcceptor() = 0;                       // 1320
    virtual std::uint32_t MoneyatOutlet(bool reopenAcceptor) = 0;               // 1321
    virtual std::uint32_t Intake() = 0;                                         // 1325
    virtual std::uint32_t ResetRecycler(bool resetRecycler1, bool resetRecycler2) = 0;

    // Boxes and the input/output board.
    virtual std::uint32_t GetRororoduzHopperIDs(std::uint32_t (*ids)[10]) = 0;
    virtual std::uint32_t GetRororoduzHopperID(std::uint32_t index, std::uint32_t* id) = 0;
    // 1 when the board function succeeded, else 0; output 0 to 4.
    virtual std::uint32_t TestDioFunction(std::uint32_t output, bool on) = 0;
    virtual bool GetPassengerDetection() = 0;
    virtual void GetDioInputs(std::uint8_t (*inputs)[8]) = 0;
    virtual void SetDioOutputFlag(bool on) = 0;
    // One of the five "ALARM_SYNTH_..." names.
    virtual void UpdateFakeAlarm(std::string alarmName, bool on) = 0;

    // Coin module single functions.
    virtual std::uint32_t SingleFuncReInit() = 0;                          // 1343
    virtual std::uint32_t SingleFuncCloseEscrow() = 0;                     // 1344
    virtual std::uint32_t SingleFuncPayBack() = 0;                         // 1345
    virtual std::uint32_t SingleFuncEnCash(std::uint32_t /*unused*/) = 0;  // 1346
    virtual std::uint32_t SingleFuncGetVersionNumber() = 0;                // 1347

    // The versions stored by SendGetVersionAll and the single version requests.
    // Slots 57 to 59 keep this order (recycler, bill dispenser, coin module),
    // which the cash library and the host both follow, although another
    // listing of the three puts the coin module first.
    virtual const std::uint8_t* GetVersionAllBna() = 0;       // 4 bytes
    virtual const std::uint8_t* GetVersionAllBillDisp() = 0;  // 16 bytes
    virtual const std::uint8_t* GetVersionAllChs() = 0;       // 16 bytes, the first two the version

    virtual std::uint32_t UpdateBNRFrmw(const char* firmwarePath) = 0;
    virtual std::uint32_t PrepareRefund(std::uint32_t amount) = 0;  // 1349
    virtual std::uint32_t ReleaseRefundMoney() = 0;                 // 1350
    virtual std::uint32_t CHSTxnFinish() { return 0; }
    // The bill dispenser's 128-byte download request.
    virtual std::uint32_t SendFirmwareDownload(const void* /*request*/) { return 0; }
    virtual std::uint32_t SendGetVersionAll() { return 0; }  // 1352
    // True suspends the polling of the coin module and the recycler.
    virtual void SetDisablePolling(bool disabled) = 0;
    // The coin escrow the start reported: given back (into the box when it cannot be), or into the
    // box. A slot after the older ones.
    virtual std::uint32_t SettleStartEscrow(bool payBack) = 0;  // 1353
};
