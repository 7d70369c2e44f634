#pragma once
// The single maintenance commands of the cash devices that the agent's device
// menus give: each goes to the cash library at once and answers 0 when the
// library took it, 3 when it refused it and 7 when the service has no library
// or is not started; the device's answer comes later as a cash-service event.
#include <cstdint>
#include <string>

class IMaintenanceCashCommands {
public:
    virtual ~IMaintenanceCashCommands() = default;

    // Banknote recycler.
    virtual int KIV_BNA_Maint_Reset() = 0;
    virtual int KIV_BNA_Maint_CashInStart() = 0;
    virtual int KIV_BNA_Maint_Cancel() = 0;
    virtual int KIV_BNA_Maint_CashIn() = 0;
    virtual int KIV_BNA_Maint_CashInEnd() = 0;
    virtual int KIV_BNA_Maint_CashInRollback() = 0;
    virtual int KIV_BNA_GetVersion() = 0;
    // The recycler's firmware file, a path the cash library checks again.
    virtual int KIV_BNA_UpdateFirmware(const std::string& firmwarePath) = 0;
    // Bill dispenser (cassette 0 or 1).
    virtual int KIV_BillDisp_Maint_Reset() = 0;
    virtual int KIV_BillDisp_Maint_Dispense(std::uint32_t cassette) = 0;
    virtual int KIV_BillDisp_GetVersion() = 0;
    // The download request: the firmware file's path, zero-terminated, in 128 bytes.
    virtual int SendFirmwareDownload(const void* request) = 0;
    // Change module.
    virtual int CHS_SingleFunc_ReInit() = 0;
    virtual int OpenCoinAcceptor() = 0;
    virtual int CHS_SingleFunc_CloseEscrow() = 0;
    virtual int CHS_SingleFunc_EnCash(std::uint32_t value) = 0;
    virtual int CHS_SingleFunc_PayBack() = 0;
    virtual int CHS_SingleFuncGetVersionNumber() = 0;
    // Every cash device.
    virtual int IntaInitialization() = 0;
};
