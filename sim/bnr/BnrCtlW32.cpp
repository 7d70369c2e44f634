// The stand-in control library: each function hands over to the simulated
// recycler; its control channel listens on $KIV_ROOT/Run/bnr.sock while the
// library is loaded.
#include "rororoduz/include/bna6/BnrCtlW32.h"

#include "sim/bnr/SimRecycler.h"
#include "sim/control/ControlServer.h"

namespace {

// The exported functions and the control channel share this one instance, so a state set by a
// control command is what the next exported call sees.
sim::SimRecycler& Recycler() { return sim::SimRecycler::Instance(); }

// Started when the library is loaded, stopped before the recycler goes away.
struct ControlChannel {
    sim::ControlServer server;
    ControlChannel() {
        // Calling this here finishes the recycler's construction before that of g_controlChannel.
        // Statics are destroyed in reverse order, so the recycler outlives the server and the
        // reference the handler holds.
        sim::SimRecycler& recycler = Recycler();
        server.Start(sim::ControlSocketPath("bnr.sock"),
                     [&recycler](const std::string& command) { return recycler.Control(command); });
    }
} g_controlChannel;

}  // namespace

// Must succeed with a non-null completion function before other calls are accepted; until then
// they return -1. The intermediate function is passed on, but the recycler does not use it.
BNR_API std::int32_t bnr_Open(bnr::OperationCompleteFn complete, bnr::StatusOccuredFn status,
                              bnr::IntermediateOccuredFn intermediate) {
    return Recycler().Open(complete, status, intermediate);
}
BNR_API std::int32_t bnr_SetDateTime(std::int64_t seconds) { return Recycler().SetDateTime(seconds); }
BNR_API std::int32_t bnr_QueryDenominations(bnr::DenominationList* list) { return Recycler().QueryDenominations(list); }
BNR_API std::int32_t bnr_UpdateDenominations(bnr::DenominationList* list) {
    return Recycler().UpdateDenominations(list);
}
// Like the other queries, this answers through its argument before it returns, with no callback; a
// null argument gives -1.
BNR_API std::int32_t bnr_GetSystemConfiguration(bnr::SystemConfiguration* config) {
    return Recycler().GetSystemConfiguration(config);
}
BNR_API std::int32_t bnr_SetSystemConfiguration(bnr::SystemConfiguration* config) {
    return Recycler().SetSystemConfiguration(config);
}
BNR_API std::int32_t bnr_GetTransactionStatus(bnr::TransactionStatus* status) {
    return Recycler().GetTransactionStatus(status);
}
// CashInStart, CashIn and CashInEnd return a positive number taken from a counter when accepted,
// while rollback, cancel, retract and reset return 0. The outcome itself arrives through the
// completion function given to bnr_Open.
BNR_API std::int32_t bnr_CashInStart() { return Recycler().CashInStart(); }
BNR_API std::int32_t bnr_CashIn(std::int32_t a, std::int32_t b) { return Recycler().CashIn(a, b); }
BNR_API std::int32_t bnr_CashInEnd() { return Recycler().CashInEnd(); }
BNR_API std::int32_t bnr_CashInRollback() { return Recycler().CashInRollback(); }
BNR_API std::int32_t bnr_Cancel() { return Recycler().Cancel(); }
BNR_API std::int32_t bnr_Retract() { return Recycler().Retract(); }
BNR_API std::int32_t bnr_Reset() { return Recycler().Reset(); }
BNR_API std::int32_t bnr_GetStatus(bnr::DeviceStatus* status) { return Recycler().GetStatus(status); }
BNR_API std::int32_t bnr_GetSystemStatus(bnr::SystemStatus* status) { return Recycler().GetSystemStatus(status); }
BNR_API std::int32_t bnr_QueryCashUnit(bnr::CashUnit* unit) { return Recycler().QueryCashUnit(unit); }
BNR_API std::int32_t bnr_GetModules(bnr::ModuleList* modules) { return Recycler().GetModules(modules); }
BNR_API std::int32_t bnr_GetFirmwarePackageVersion(bnr::FirmwarePackageVersion* version, std::uint32_t* extra) {
    return Recycler().GetFirmwarePackageVersion(version, extra);
}
// Only the cash box module is answered here and in module_GetIdentification; another id gives -1,
// even one listed by bnr_GetModules.
BNR_API std::int32_t module_GetStatus(std::uint32_t moduleId, bnr::ModuleStatus* status) {
    return Recycler().ModuleGetStatus(moduleId, status);
}
BNR_API std::int32_t module_GetIdentification(std::uint32_t moduleId, bnr::ModuleIdentification* identification) {
    return Recycler().ModuleGetIdentification(moduleId, identification);
}
// The path is only recorded in the call list; no file is opened.
BNR_API std::int32_t module_UpdateFirmware(std::uint32_t moduleId, const char* path) {
    return Recycler().ModuleUpdateFirmware(moduleId, path);
}
