#pragma once
// The single maintenance commands of the cash devices, one state each: the
// entry, the screen's caption, the command, whether the screen shows an
// amount, and the agent-timer function; and the other entries of the device
// command, status and exchange screens.
#include <cstdint>
#include <string>
#include <vector>

#include "Appli/src/maintenance/MaintenanceState.h"

class IMaintenanceCashCommands;

enum class CashDeviceCommand : std::uint8_t {
    kBnaReset,
    kBnaCashInStart,
    kBnaCancel,
    kBnaCashIn,
    kBnaCashInEnd,
    kBnaCashInRollback,
    kBnaGetVersion,
    kBillDispReset,
    kBillDispDispense0,
    kBillDispDispense1,
    kBillDispGetVersion,
    kChsReInit,
    kChsOpenAcceptor,
    kChsCloseEscrow,
    kChsEncash,
    kChsPayBack,
    kChsGetVersion,
};

// state, entry, caption, command, amount screen, timer function
#define KIV_MAINTENANCE_DEVICE_COMMANDS(X)                                                               \
    X(STATE_MAINTENANCE_BNA_RESET, BeginBnaReset, 75, kBnaReset, false, 691)                             \
    X(STATE_MAINTENANCE_BNA_START_PAYMENT, BeginBnaStartPayment, 76, kBnaCashInStart, false, 692)        \
    X(STATE_MAINTENANCE_BNA_CLOSE_ESCROW, BeginBnaCloseEscrow, 78, kBnaCancel, false, 693)               \
    X(STATE_MAINTENANCE_BNA_OPEN_ESCROW, BeginBnaOpenEscrow, 77, kBnaCashIn, true, 694)                  \
    X(STATE_MAINTENANCE_BNA_ENCASH, BeginBnaEncash, 80, kBnaCashInEnd, false, 696)                       \
    X(STATE_MAINTENANCE_BNA_PAYBACK, BeginBnaPayback, 79, kBnaCashInRollback, false, 695)                \
    X(STATE_MAINTENANCE_BNA_GET_VERSION, BeginBnaGetVersion, 81, kBnaGetVersion, false, 612)             \
    X(STATE_MAINTENANCE_BD_RESET, BeginBDReset, 82, kBillDispReset, false, 711)                          \
    X(STATE_MAINTENANCE_BD_DISPENSE_HOPPER_1, BeginBDDispenseHopper1, 83, kBillDispDispense0, true, 712) \
    X(STATE_MAINTENANCE_BD_DISPENSE_HOPPER_2, BeginBDDispenseHopper2, 84, kBillDispDispense1, true, 713) \
    X(STATE_MAINTENANCE_BD_GET_VERSION, BeginBDGetVersion, 85, kBillDispGetVersion, false, 632)          \
    X(STATE_MAINTENANCE_CHS_RESET, BeginChsReset, 86, kChsReInit, false, 701)                            \
    X(STATE_MAINTENANCE_CHS_START_PAYMENT, BeginChsStartPayment, 87, kChsOpenAcceptor, true, 702)        \
    X(STATE_MAINTENANCE_CHS_STOP_PAYMENT, BeginChsStopPayment, 88, kChsCloseEscrow, false, 703)          \
    X(STATE_MAINTENANCE_CHS_ENCASH, BeginChsEncash, 90, kChsEncash, false, 705)                          \
    X(STATE_MAINTENANCE_CHS_PAYBACK, BeginChsPayback, 89, kChsPayBack, false, 704)                       \
    X(STATE_MAINTENANCE_CHS_GET_VERSION, BeginChsGetVersion, 91, kChsGetVersion, false, 622)

// The other entries of these screens: the wait for the cash service, the all-module and
// token-dispenser re-initialisations, the three firmware selections, the box-state grids,
// the token reader's identifier and version, and the removable-disk import and export.
#define KIV_MAINTENANCE_DEVICE_SCREEN_ENTRIES(X)                          \
    X(STATE_BNR_BOX_STATUS, BeginBNRBoxState)                             \
    X(STATE_CHS_BOX_STATUS, BeginCHSBoxState)                             \
    X(STATE_BID_BOX_STATUS, BeginBIDBoxState)                             \
    X(STATE_TD_BOX_STATUS, BeginTDBoxState)                               \
    X(STATE_TD_READER_SAMID, BeginTDReaderSamID)                          \
    X(STATE_TD_READER_FIRMWARE_VER, BeginTDReaderFirmwareVersion)         \
    X(STATE_MAINTEN_WAIT_RORORODUZ, BeginMaintanWaitRororoduz)            \
    X(STATE_MAINTENANCE_MAINTEN_ALL_MODULE_INIT, BeginMaintAllModuleInit) \
    X(STATE_MAINTENANCE_TD_RESET, BeginTDReset)                           \
    X(STATE_MAINTENANCE_TD_FIRMWARE_DOWNLOAD, BeginFirmwareDownloadTD)    \
    X(STATE_MAINTENANCE_BNA_UPDATE_FIRMWARE, BeginBnaUpdateFirmware)      \
    X(STATE_MAINTENANCE_F56_FIRMWARE_DOWNLOAD, BeginFirmwareDownloadF56)  \
    X(STATE_MAINTENANCE_EOD_IMPORT, BeginEodImport)                       \
    X(STATE_MAINTENANCE_TXN_EXPORT, BeginTxnExport)

// Gives the command to the service; the service's immediate answer.
[[nodiscard]] int RunCashDeviceCommand(IMaintenanceCashCommands& cash, CashDeviceCommand command);
