// The common peripheral commands of the cash peripheral: identification,
// lock and unlock, tests and simulation.
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ExecCommands.h"

namespace {

// Answers the host's housekeeping calls from members and constants, without touching a device.
// Apart from CheckTestIndex, the methods return INTA_RESULT_OK whether or not they had anything to
// do, so a caller cannot tell a treated call from an ignored one by the result. Lock and Unlock
// also raise a return event, while several others only leave a trace.
constexpr const char* kInterfaceVersion = "1.0.0.0";
constexpr const char* kVersion = "1.00";
constexpr const char* kNotTreated = "Not Treat yet...";

}  // namespace

// Without m_pDMVariable there is nothing to reset, and that still counts as success.
std::uint32_t CRororoduzPeriph::ResetCounters(std::vector<std::string> counterNames) {
    if (!m_pDMVariable) return INTA_RESULT_OK;
    for (const std::string& name : counterNames) m_pDMVariable->ResetCounter(m_PackageName, m_ComponentName, name);
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::ExecuteReserved(std::uint32_t) { return INTA_RESULT_OK; }

std::uint32_t CRororoduzPeriph::ReloadConfigParameters() {
    Log("ReloadConfigParameters", kNotTreated, __FILE__, __LINE__);
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::ReloadConfigParameter(std::uint32_t) {
    Log("ReloadConfigParameter", kNotTreated, __FILE__, __LINE__);
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::LoadFile(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    Log("LoadFile", kNotTreated, __FILE__, __LINE__);
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::CommandReserved() { return INTA_RESULT_OK; }

// The peripheral is never locked against other callers: the answer is immediate.
std::uint32_t CRororoduzPeriph::Lock(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    // The event carries a zero word as its data. It is raised before the method returns, so a
    // listener may see the completion ahead of the result code.
    const std::uint32_t none = 0;
    CStaticCommonBase::RaiseReturnEvent(INTA_EVENT_SUCCESS, EXEC_LOCK, &none, sizeof none);
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::Unlock(std::uint32_t, std::uint32_t) {
    const std::uint32_t none = 0;
    CStaticCommonBase::RaiseReturnEvent(INTA_EVENT_SUCCESS, EXEC_UNLOCK, &none, sizeof none);
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::GetSimulationMode(bool* simulation) {
    // A null pointer is accepted: the answer is dropped and the call still succeeds.
    if (simulation) *simulation = false;
    return INTA_RESULT_OK;
}

// The cash library has no simulation mode.
std::uint32_t CRororoduzPeriph::SetSimulationMode(bool) { return INTA_RESULT_OK; }

std::uint32_t CRororoduzPeriph::TestFunction(std::uint32_t, std::uint32_t, std::uint32_t) {
    Log("TestFunction", kNotTreated, __FILE__, __LINE__);
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::AutoTest() {
    Log("AutoTest", kNotTreated, __FILE__, __LINE__);
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::GetTestCount(std::uint32_t* count) {
    if (count) *count = 0;
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::CheckTestIndex(std::uint32_t index, std::uint32_t) {
    // The index counts from 0: with three names 0 to 2 pass and 3 fails, and with an empty list
    // every index fails. The second argument plays no part.
    return index < m_TestNames.size() ? INTA_RESULT_OK : INTA_RESULT_PERIPHERAL_FAILURE;
}

std::uint32_t CRororoduzPeriph::GetPeripheralName(std::string* name) {
    if (name) *name = m_PeripheralName;
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::GetPackageName(std::string* name) {
    if (name) *name = m_PackageName;
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::GetComponentName(std::string* name) {
    if (name) *name = m_ComponentName;
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::GetVersions(std::vector<std::string>* versions) {
    // The version is appended, so entries the caller already has in the vector stay.
    if (versions) versions->push_back(kVersion);
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::GetInterfaceVersion(std::string* version) {
    if (version) *version = kInterfaceVersion;
    return INTA_RESULT_OK;
}
