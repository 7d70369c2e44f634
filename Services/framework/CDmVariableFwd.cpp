/*
 * Carries a driver library's variable and counter calls into the service that owns the link. Each
 * operation takes a Call from the link and holds it until it returns, so closing the link waits
 * for it; without an owner the call has no effect. What the service answers is discarded, and only
 * the boolean operations return something other than 0, through NotImplemented.
 */
#include "Services/framework/CDmVariableFwd.h"

#include "kivtools/CTrace.h"
#include "Services/framework/CIntaOwnerLink.h"
#include "Services/framework/IIntaOwner.h"
#include "Services/framework/IIntaVariableGroup.h"
#include "Services/framework/IntaText.h"
#include "Services/Inta/EIntaResult.h"

namespace {
constexpr std::size_t kMaxName = 1023;
}

std::uint32_t CDmVariableFwd::GetVariableText(const std::string& package, const std::string& component,
                                              const std::string& key, std::string* value) {
    const auto call = m_owner.Enter("GetVariableText");
    if (!call.Owner()) return 0;
    // The service starts from the caller's text, which the default operation in CServiceBase
    // traces. The local string also stands in for a null pointer, so the service gets a string to
    // read and write in either case.
    std::string text = value ? *value : std::string();
    call.Owner()->IntaGetVariableText(package, component, key, &text);
    if (value) *value = std::move(text);
    return 0;
}

std::uint32_t CDmVariableFwd::GetVariable(const std::string& package, const std::string& component,
                                          const std::string& key, std::int32_t* value) {
    const auto call = m_owner.Enter("GetVariable");
    if (!call.Owner()) return 0;
    // Starts at 0 and not at the caller's value: if the service leaves it alone, the library reads
    // 0. A dropped call has returned above and leaves *value as it was.
    std::int32_t local = 0;
    call.Owner()->IntaGetVariable(package, component, key, &local);
    if (value) *value = local;
    return 0;
}

std::uint32_t CDmVariableFwd::GetVariableBool(const std::string& package, const std::string& component,
                                              const std::string& key, bool* value) {
    // The caller's bool is only read: it goes into the trace as 0 or 1, and a null pointer as 0.
    return NotImplemented("GetVariableBool", package, component, key, value ? *value : 0);
}

std::uint32_t CDmVariableFwd::SetVariableText(const std::string& package, const std::string& component,
                                              const std::string& key, const std::string& value) {
    const auto call = m_owner.Enter("SetVariableText");
    if (call.Owner()) call.Owner()->IntaSetVariableText(package, component, key, value);
    return 0;
}

std::uint32_t CDmVariableFwd::SetVariable(const std::string& package, const std::string& component,
                                          const std::string& key, std::int32_t value) {
    const auto call = m_owner.Enter("SetVariable");
    if (call.Owner()) call.Owner()->IntaSetVariable(package, component, key, value);
    return 0;
}

std::uint32_t CDmVariableFwd::SetVariableBool(const std::string& package, const std::string& component,
                                              const std::string& key, bool value) {
    return NotImplemented("SetVariableBool", package, component, key, value);
}

std::uint32_t CDmVariableFwd::IncCounter(const std::string& package, const std::string& component,
                                         const std::string& key) {
    const auto call = m_owner.Enter("IncCounter");
    if (call.Owner()) call.Owner()->IntaIncCounter(package, component, key);
    return 0;
}

std::uint32_t CDmVariableFwd::DecCounter(const std::string& package, const std::string& component,
                                         const std::string& key) {
    const auto call = m_owner.Enter("DecCounter");
    if (call.Owner()) call.Owner()->IntaDecCounter(package, component, key);
    return 0;
}

std::uint32_t CDmVariableFwd::ResetCounter(const std::string& package, const std::string& component,
                                           const std::string& key) {
    const auto call = m_owner.Enter("ResetCounter");
    if (call.Owner()) call.Owner()->IntaResetCounter(package, component, key);
    return 0;
}

std::uint32_t CDmVariableFwd::AddVariables(const std::string& package, const std::string& component,
                                           const std::vector<VariableDelta>& deltas) {
    const auto call = m_owner.Enter("AddVariables");
    IIntaOwner* owner = call.Owner();
    if (!owner) return 0;
    // A service that has the group interface gets all deltas in one call and decides itself how to
    // apply them.
    if (auto* group = dynamic_cast<IIntaVariableGroup*>(owner)) {
        group->IntaAddVariables(package, component, deltas);
        return 0;
    }
    // A service without groups: one write per variable.
    for (const VariableDelta& change : deltas) {
        // Stays 0 if the service does not fill it, and the delta alone is then written. A key
        // listed twice is read again after its first write.
        std::int32_t value = 0;
        owner->IntaGetVariable(package, component, change.key, &value);
        // Added as unsigned because signed overflow is undefined; the sum wraps, so 2147483647
        // plus 1 gives -2147483648.
        owner->IntaSetVariable(
            package, component, change.key,
            static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + static_cast<std::uint32_t>(change.delta)));
    }
    return 0;
}

std::uint32_t CDmVariableFwd::NotImplemented(const char* what, const std::string& package, const std::string& component,
                                             const std::string& key, int value) {
    const auto call = m_owner.Enter(what);
    // After the stop Owner() is null and this line is left out, but the library still gets
    // INTA_RESULT_NOT_IMPLEMENTED.
    if (call.Owner() && call.Owner()->GetTrace()) {
        const std::string line = "Function Not Implemented ! ( Pck=" + intatext::Cut(package, kMaxName) +
                                 " Comp=" + intatext::Cut(component, kMaxName) +
                                 " key=" + intatext::Cut(key, kMaxName) + ")";
        call.Owner()->GetTrace()->Error(line, value, __FILE__, __LINE__);
    }
    return INTA_RESULT_NOT_IMPLEMENTED;
}
