#pragma once
// The recycler maker's control library, loaded at run time with every
// function the driver calls bound by name.
#include <string>
#include <string_view>

#include "platform/Library.h"
#include "rororoduz/include/bna6/BnrCtlW32.h"

struct BnrFunctions {
    decltype(&bnr_Open) Open = nullptr;
    decltype(&bnr_SetDateTime) SetDateTime = nullptr;
    decltype(&bnr_QueryDenominations) QueryDenominations = nullptr;
    decltype(&bnr_UpdateDenominations) UpdateDenominations = nullptr;
    decltype(&bnr_GetSystemConfiguration) GetSystemConfiguration = nullptr;
    decltype(&bnr_SetSystemConfiguration) SetSystemConfiguration = nullptr;
    decltype(&bnr_GetTransactionStatus) GetTransactionStatus = nullptr;
    decltype(&bnr_CashInStart) CashInStart = nullptr;
    decltype(&bnr_CashIn) CashIn = nullptr;
    decltype(&bnr_CashInEnd) CashInEnd = nullptr;
    decltype(&bnr_CashInRollback) CashInRollback = nullptr;
    decltype(&bnr_Cancel) Cancel = nullptr;
    decltype(&bnr_Retract) Retract = nullptr;
    decltype(&bnr_Reset) Reset = nullptr;
    decltype(&bnr_GetStatus) GetStatus = nullptr;
    decltype(&bnr_GetSystemStatus) GetSystemStatus = nullptr;
    decltype(&bnr_QueryCashUnit) QueryCashUnit = nullptr;
    decltype(&bnr_GetModules) GetModules = nullptr;
    decltype(&bnr_GetFirmwarePackageVersion) GetFirmwarePackageVersion = nullptr;
    decltype(&module_GetStatus) ModuleGetStatus = nullptr;
    decltype(&module_GetIdentification) ModuleGetIdentification = nullptr;
    decltype(&module_UpdateFirmware) ModuleUpdateFirmware = nullptr;
};

class CBnrLibrary {
public:
    // Loads the library ("BnrCtlW32.dll" or a path) and binds every function.
    // False when the library or one function is missing; `error` says which.
    bool Load(std::string_view name, std::string& error);
    void Unload();
    bool IsLoaded() const { return m_bound; }
    // Valid while IsLoaded().
    const BnrFunctions& Api() const { return m_api; }

private:
    platform::Library m_library;
    BnrFunctions m_api;
    bool m_bound = false;
};
