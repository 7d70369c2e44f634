/*
 * Passes a driver's alarm calls on to the service that owns it: each method enters through the
 * owner link, calls the owner if there is one, and returns 0 whatever came of it.
 */
#include "Services/framework/CDmAlarmFwd.h"

#include "Services/framework/CIntaOwnerLink.h"
#include "Services/framework/IIntaOwner.h"

std::uint32_t CDmAlarmFwd::SetAlarm(const std::string& package, const std::string& component, const std::string& key) {
    const auto call = m_owner.Enter("SetAlarm");
    if (call.Owner()) call.Owner()->IntaSetAlarm(package, component, key);
    return 0;
}

std::uint32_t CDmAlarmFwd::ClearAlarm(const std::string& package, const std::string& component,
                                      const std::string& key) {
    const auto call = m_owner.Enter("ClearAlarm");
    if (call.Owner()) call.Owner()->IntaClearAlarm(package, component, key);
    return 0;
}

std::uint32_t CDmAlarmFwd::GetAlarmState(const std::string& package, const std::string& component,
                                         const std::string& key, std::int32_t* state) {
    const auto call = m_owner.Enter("GetAlarmState");
    if (!call.Owner()) return 0;
    // The local starts from the caller's value, so a null `state` is accepted and a state the
    // owner leaves alone stays unchanged.
    std::int32_t value = state ? *state : 0;
    call.Owner()->IntaGetAlarmState(package, component, key, &value);
    if (state) *state = value;
    return 0;
}
