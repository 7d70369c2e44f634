#pragma once
// The single maintenance commands of the cash devices, one state each: the
// entry, the screen's caption, the command, whether the screen shows an
// amount, and the agent-timer function; and the other entries of the device
// command, status and exchange screens.
#include <cstdint>
#include <string>
#include <vector>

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
#define KIV_MAINTENANCE_DEVICE_COMMANDS(X)                            \
    X(192, BeginBnaReset, 75, kBnaReset, false, 691)                  \
    X(193, BeginBnaStartPayment, 76, kBnaCashInStart, false, 692)     \
    X(194, BeginBnaCloseEscrow, 78, kBnaCancel, false, 693)           \
    X(195, BeginBnaOpenEscrow, 77, kBnaCashIn, true, 694)             \
    X(196, BeginBnaEncash, 80, kBnaCashInEnd, false, 696)             \
    X(197, BeginBnaPayback, 79, kBnaCashInRollback, false, 695)       \
    X(198, BeginBnaGetVersion, 81, kBnaGetVersion, false, 612)        \
    X(199, BeginBDReset, 82, kBillDispReset, false, 711)              \
    X(200, BeginBDDispenseHopper1, 83, kBillDispDispense0, true, 712) \
    X(201, BeginBDDispenseHopper2, 84, kBillDispDispense1, true, 713) \
    X(202, BeginBDGetVersion, 85, kBillDispGetVersion, false, 632)    \
    X(203, BeginChsReset, 86, kChsReInit, false, 701)                 \
    X(204, BeginChsStartPayment, 87, kChsOpenAcceptor, true, 702)     \
    X(205, BeginChsStopPayment, 88, kChsCloseEscrow, false, 703)      \
    X(206, BeginChsEncash, 90, kChsEncash, false, 705)                \
    X(207, BeginChsPayback, 89, kChsPayBack, false, 704)              \
    X(208, BeginChsGetVersion, 91, kChsGetVersion, false, 622)

// The other entries of these screens: the wait for the cash service, the all-module and
// token-dispenser re-initialisations, the three firmware selections, the box-state grids,
// the token reader's identifier and version, and the removable-disk import and export.
#define KIV_MAINTENANCE_DEVICE_SCREEN_ENTRIES(X) \
    X(165, BeginBNRBoxState)                     \
    X(167, BeginCHSBoxState)                     \
    X(169, BeginBIDBoxState)                     \
    X(171, BeginTDBoxState)                      \
    X(172, BeginTDReaderSamID)                   \
    X(173, BeginTDReaderFirmwareVersion)         \
    X(191, BeginMaintanWaitRororoduz)            \
    X(209, BeginMaintAllModuleInit)              \
    X(213, BeginTDReset)                         \
    X(214, BeginFirmwareDownloadTD)              \
    X(215, BeginBnaUpdateFirmware)               \
    X(219, BeginFirmwareDownloadF56)             \
    X(225, BeginEodImport)                       \
    X(226, BeginTxnExport)

// What the firmware and removable-disk screens listed, numbered from 1 for the agent's key.
struct MaintenanceExchangeLists {
    std::vector<std::string> firmwareFiles;
    std::vector<std::string> removableDisks;
};

// Gives the command to the service; the service's immediate answer.
[[nodiscard]] int RunCashDeviceCommand(IMaintenanceCashCommands& cash, CashDeviceCommand command);
