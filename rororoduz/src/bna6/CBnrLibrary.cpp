/*
 * Loads the control library and fills a table of function pointers, all or nothing: one unresolved
 * name undoes the whole load.
 */
#include "rororoduz/src/bna6/CBnrLibrary.h"

namespace {

// Fn is deduced from the table field, so the symbol takes the signature declared in the library's
// header. Just the first missing name is reported, since later failures find the error text
// already filled.
template <class Fn>
bool Bind(const platform::Library& library, Fn& fn, const char* name, std::string& error) {
    fn = library.Symbol<Fn>(name);
    if (!fn && error.empty()) error = std::string("function not found: ") + name;
    return fn != nullptr;
}

}  // namespace

bool CBnrLibrary::Load(std::string_view name, std::string& error) {
    // A repeated Load starts from an empty table, so a failure cannot leave pointers of the
    // earlier library behind.
    Unload();
    error.clear();
    if (!m_library.Load(name)) {
        error = m_library.Error();
        return false;
    }
    BnrFunctions& f = m_api;
    const platform::Library& l = m_library;
    bool ok = Bind(l, f.Open, "bnr_Open", error);
    // The &= operator does not short-circuit, so the remaining names are still looked up after a
    // failure.
    ok &= Bind(l, f.SetDateTime, "bnr_SetDateTime", error);
    ok &= Bind(l, f.QueryDenominations, "bnr_QueryDenominations", error);
    ok &= Bind(l, f.UpdateDenominations, "bnr_UpdateDenominations", error);
    ok &= Bind(l, f.GetSystemConfiguration, "bnr_GetSystemConfiguration", error);
    ok &= Bind(l, f.SetSystemConfiguration, "bnr_SetSystemConfiguration", error);
    ok &= Bind(l, f.GetTransactionStatus, "bnr_GetTransactionStatus", error);
    ok &= Bind(l, f.CashInStart, "bnr_CashInStart", error);
    ok &= Bind(l, f.CashIn, "bnr_CashIn", error);
    ok &= Bind(l, f.CashInEnd, "bnr_CashInEnd", error);
    ok &= Bind(l, f.CashInRollback, "bnr_CashInRollback", error);
    ok &= Bind(l, f.Cancel, "bnr_Cancel", error);
    ok &= Bind(l, f.Retract, "bnr_Retract", error);
    ok &= Bind(l, f.Reset, "bnr_Reset", error);
    ok &= Bind(l, f.GetStatus, "bnr_GetStatus", error);
    ok &= Bind(l, f.GetSystemStatus, "bnr_GetSystemStatus", error);
    ok &= Bind(l, f.QueryCashUnit, "bnr_QueryCashUnit", error);
    ok &= Bind(l, f.GetModules, "bnr_GetModules", error);
    ok &= Bind(l, f.GetFirmwarePackageVersion, "bnr_GetFirmwarePackageVersion", error);
    ok &= Bind(l, f.ModuleGetStatus, "module_GetStatus", error);
    ok &= Bind(l, f.ModuleGetIdentification, "module_GetIdentification", error);
    ok &= Bind(l, f.ModuleUpdateFirmware, "module_UpdateFirmware", error);
    if (!ok) {
        Unload();
        return false;
    }
    m_bound = true;
    return true;
}

void CBnrLibrary::Unload() {
    // The flag and the pointers are cleared before the library is released, so no address into it
    // stays in the table.
    m_bound = false;
    m_api = {};
    m_library.Unload();
}
