/*
 * Maps each CashDeviceCommand to one call on the cash service and returns that call's answer
 * unchanged, so nothing here waits for the device or interprets the code.
 */
#include "Appli/src/maintenance/devices/MaintenanceDeviceCommands.h"

#include "Services/cash/IMaintenanceCashCommands.h"

int RunCashDeviceCommand(IMaintenanceCashCommands& cash, CashDeviceCommand command) {
    // There is no default label, so a compiler that checks switches over enums can report an
    // enumerator added without a case.
    switch (command) {
        case CashDeviceCommand::kBnaReset:
            return cash.KIV_BNA_Maint_Reset();
        case CashDeviceCommand::kBnaCashInStart:
            return cash.KIV_BNA_Maint_CashInStart();
        case CashDeviceCommand::kBnaCancel:
            return cash.KIV_BNA_Maint_Cancel();
        case CashDeviceCommand::kBnaCashIn:
            return cash.KIV_BNA_Maint_CashIn();
        case CashDeviceCommand::kBnaCashInEnd:
            return cash.KIV_BNA_Maint_CashInEnd();
        case CashDeviceCommand::kBnaCashInRollback:
            return cash.KIV_BNA_Maint_CashInRollback();
        case CashDeviceCommand::kBnaGetVersion:
            return cash.KIV_BNA_GetVersion();
        case CashDeviceCommand::kBillDispReset:
            return cash.KIV_BillDisp_Maint_Reset();
        // The argument counts from 0 while the state names count from 1: the state for hopper 1
        // runs kBillDispDispense0 and passes 0, the one for hopper 2 passes 1.
        case CashDeviceCommand::kBillDispDispense0:
            return cash.KIV_BillDisp_Maint_Dispense(0);
        case CashDeviceCommand::kBillDispDispense1:
            return cash.KIV_BillDisp_Maint_Dispense(1);
        case CashDeviceCommand::kBillDispGetVersion:
            return cash.KIV_BillDisp_GetVersion();
        case CashDeviceCommand::kChsReInit:
            return cash.CHS_SingleFunc_ReInit();
        case CashDeviceCommand::kChsOpenAcceptor:
            return cash.OpenCoinAcceptor();
        case CashDeviceCommand::kChsCloseEscrow:
            return cash.CHS_SingleFunc_CloseEscrow();
        case CashDeviceCommand::kChsEncash:
            return cash.CHS_SingleFunc_EnCash(0);
        case CashDeviceCommand::kChsPayBack:
            return cash.CHS_SingleFunc_PayBack();
        case CashDeviceCommand::kChsGetVersion:
            return cash.CHS_SingleFuncGetVersionNumber();
    }
    // Reached only by a value that matches no enumerator, such as a cast integer; the function
    // still has to return something then.
    return 5;
}
