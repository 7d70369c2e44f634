// The command dispatch: the commands answered on the caller's thread, and the
// main thread's run of a queued command by its code.
#include <cstring>
#include <string>

#include "rororoduz/include/CRororoduzPeriph.h"
#include "Services/Inta/EIntaResult.h"

namespace {

constexpr const char* kExecute = "TreatExecuteCmd";
constexpr const char* kAsync = "TreateAsycCmd";

// The EXEC_ names the dispatch traces; a code without one traces nothing.
struct CommandName {
    std::uint32_t code;
    const char* name;
};
constexpr CommandName kCommandNames[] = {
    {1302, "EXEC_AC_ACCEPTPAYMENT"},
    {1305, "EXEC_AC_ENCASH"},
    {1306, "EXEC_AC_PAYBACK"},
    {1307, "EXEC_AC_REFUND"},
    {1308, "EXEC_AC_SUPERVISE"},
    {1310, "EXEC_AC_GETPAYMENTMEANS"},
    {1311, "EXEC_AC_GETMODULESTATUS"},
    {1312, "EXEC_AC_COUNTCOINDRUMS"},
    {1313, "EXEC_AC_DRUMS_FILLING"},
    {1314, "EXEC_AC_STOP_DRUMS_FILLING"},
    {1317, "EXEC_AC_TESTCOIN"},
    {1318, "EXEC_AC_TESTBNA"},
    {1319, "EXEC_AC_CLOSE_ESCROW"},
    {1320, "EXEC_AC_CLOSE_ACCEPTOR"},
    {1321, "EXEC_AC_MONEY_OUT_OUTLET"},
    {1322, "EXEC_AC_MOVE_INTO_BOX"},
    {1325, "EXEC_AC_INTAKE"},
    {1326, "EXEC_AC_OPENCOINACCEPTOR"},
    {1327, "EXEC_BNA_RESET"},
    {1328, "EXEC_BNA_CASHINSTART"},
    {1329, "EXEC_BNA_CASHINEND"},
    {1330, "EXEC_BNA_CASHIN"},
    {1331, "EXEC_BNA_CANCEL"},
    {1332, "EXEC_BNA_RETRACT"},
    {1333, "EXEC_BNA_RETURN"},
    {1336, "EXEC_BNA_MAINT_VERSION"},
    {1337, "EXEC_BILLDISP_DISPENSE_BILL"},
    {1338, "EXEC_BILLDISP_RESET"},
    {1339, "EXEC_BILLDISP_VERSION"},
    {1340, "EXEC_DIO_GET_VERSION"},
    {1342, "EXEC_AC_INITIALIZATION"},
    {1343, "EXEC_AC_SINGLEFUNC_REINIT"},
    {1344, "EXEC_AC_SINGLEFUNC_CLOSE_ESCROW"},
    {1345, "EXEC_AC_SINGLEFUNC_PAY_BACK"},
    {1346, "EXEC_AC_SINGLEFUNC_EN_CASH"},
    {1347, "EXEC_AC_SINGLEFUNC_GET_VERSION_NUMBER"},
    {1349, "EXEC_AC_PREPARE_REFUND"},
    {1350, "EXEC_AC_RELEASE_REFUND"},
    {1352, "EXEC_AC_GET_VERSION_ALL"},
};

const char* CommandNameOf(std::uint32_t code) {
    for (const CommandName& entry : kCommandNames) {
        if (entry.code == code) return entry.name;
    }
    return nullptr;
}

std::uint32_t Word(const void* block, std::size_t index) {
    std::uint32_t value = 0;
    if (block) std::memcpy(&value, static_cast<const std::uint8_t*>(block) + index * sizeof value, sizeof value);
    return value;
}

// The codes the main thread runs (each has a case in TreateAsycCmd).
constexpr std::uint32_t kQueuedCodes[] = {1302, 1305, 1306, 1307, 1308, 1310, 1311, 1312, 1313, 1314, 1317, 1318,
                                          1319, 1320, 1321, 1322, 1324, 1325, 1326, 1327, 1328, 1329, 1330, 1331,
                                          1332, 1333, 1337, 1338, 1343, 1344, 1345, 1346, 1347, 1349, 1350, 1352};

bool IsQueuedCode(std::uint32_t code) {
    for (const std::uint32_t queued : kQueuedCodes) {
        if (queued == code) return true;
    }
    return false;
}

bool Flag(const void* block) { return block && *static_cast<const std::uint8_t*>(block) != 0; }

}  // namespace

std::uint32_t CRororoduzPeriph::TreatExecuteCmd(std::uint32_t commandCode, const void* parameters, std::uint32_t) {
    Log(kExecute, "Begin", __FILE__, __LINE__);
    if (!AcceptsCommands()) return INTA_RESULT_NOT_STARTED;
    if (commandCode == 1336 || commandCode == 1339 || commandCode == 1340 || commandCode == 1342)
        Log(kExecute, CommandNameOf(commandCode), __FILE__, __LINE__);
    switch (commandCode) {
        case 902:
            return TreatResetMaintenanceCounters(parameters ? std::string(static_cast<const char*>(parameters))
                                                            : std::string());
        case 1301:
            return TreatAcceptExtraction();
        case 1303:
            return TreatDenyExtraction();
        case 1304:
            return TreatDenyPayment(Word(parameters, 0), Word(parameters, 1));
        case 1315:
            return TreatReInitChs();
        case 1336:
            return TreatBNA_GetVersion();
        case 1339:
            return TreatBillDisp_GetVersion();
        case 1340:
            return TreatDIO_GetVersion();
        case 1341:
            return TreatTagController_GetVersion();
        case 1342:
            return TreatInitialization();
        default:
            // A code no handler answers is refused here: queued, it would be answered 0 and never again.
            if (!IsQueuedCode(commandCode)) {
                Log(kExecute, "Not Treat Cmd", __FILE__, __LINE__);
                return INTA_RESULT_PERIPHERAL_FAILURE;
            }
            return HandOverAsyncCmd(commandCode, parameters);
    }
}

std::uint32_t CRororoduzPeriph::TreateAsycCmd(std::uint32_t commandCode, std::unique_ptr<std::uint8_t[]> parameters) {
    Log(kAsync, "Begin", __FILE__, __LINE__);
    if (const char* name = CommandNameOf(commandCode); name) Log(kAsync, name, __FILE__, __LINE__);
    const void* block = parameters.get();
    std::uint32_t result = INTA_RESULT_PERIPHERAL_FAILURE;
    switch (commandCode) {
        case 1302:
            result = TreatAcceptPayment(Word(block, 0), Word(block, 1), Word(block, 2));
            break;
        case 1305:
            result = TreatEncash();
            break;
        case 1306:
            result = TreatPayBack();
            break;
        case 1307:
            result = TreatRefund(Word(block, 0));
            break;
        case 1308:
            result = TreatSuperviseHoppers(Flag(block));
            break;
        case 1310:
            result = TreatGetPaymentMeans(Word(block, 0));
            break;
        case 1311:
            result = TreatGetPeripheralModuleStatus(Word(block, 0));
            break;
        case 1312:
            result = TreatCountCoinDrums();
            break;
        case 1313:
            result = TreatDrumsFilling();
            break;
        case 1314:
            result = TreatStopDrumsFilling();
            break;
        case 1317:
            result = TreatTestCoinAcceptor();
            break;
        case 1318:
            result = TreatTestBanknote();
            break;
        case 1319:
            result = TreatMaintenanceCloseEscrow(Flag(block));
            break;
        case 1320:
            result = TreatMaintenanceCloseAcceptor();
            break;
        case 1321:
            result = TreatMoneyatOutlet(Flag(block));
            break;
        case 1322:
            result = TreatMoveIntoBox(Word(block, 0), Word(block, 1));
            break;
        case 1324:
            result = TreatBnaStartInsersion();
            break;
        case 1325:
            result = TreatIntake();
            break;
        case 1326:
            result = TreatOpenCoinAcceptor();
            break;
        case 1327:
            result = TreatBNA_Maint_Reset();
            break;
        case 1328:
            result = TreatBNA_Maint_CashInStart();
            break;
        case 1329:
            result = TreatBNA_Maint_CashInEnd();
            break;
        case 1330:
            result = TreatBNA_Maint_CashIn();
            break;
        case 1331:
            result = TreatBNA_Maint_Cancel();
            break;
        case 1332:
            result = TreatBNA_Maint_Retrack();
            break;
        case 1333:
            result = TreatBNA_Maint_CashInRollback();
            break;
        case 1337:
            result = TreatBillDisp_Maint_Dispense(Word(block, 0));
            break;
        case 1338:
            result = TreatBillDisp_Maint_Reset();
            break;
        case 1343:
            result = TestSingleFuncReInit();
            break;
        case 1344:
            result = TestSingleFuncCloseEscrow();
            break;
        case 1345:
            result = TreatSingleFuncPayBack();
            break;
        case 1346:
            result = TreatSingleFuncEnCash(&m_ulSingleFuncEncashAmount);
            break;
        case 1347:
            result = TreatSingleFuncGetVersionNumber();
            break;
        case 1349:
            result = TreatPrepareRefund(Word(block, 0));
            break;
        case 1350:
            result = TreatReleaseRefundMoney();
            break;
        case 1352:
            result = TreatGetVersionAll();
            break;
        default:
            Log(kAsync, "Not Treat Cmd", __FILE__, __LINE__);
            break;
    }
    Log(kAsync, "End", __FILE__, __LINE__);
    return result;
}
