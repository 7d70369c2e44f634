#pragma once
// The alarm tool of a driver library: each call goes to the owning service's
// INTA alarm operation; the library always gets 0.
#include "Services/Inta/IDMAlarm.h"

class CIntaOwnerLink;

class CDmAlarmFwd final : public IDMAlarm {
public:
    explicit CDmAlarmFwd(CIntaOwnerLink& owner) : m_owner(owner) {}

    std::uint32_t SetAlarm(const std::string& package, const std::string& component, const std::string& key) override;
    std::uint32_t ClearAlarm(const std::string& package, const std::string& component, const std::string& key) override;
    std::uint32_t GetAlarmState(const std::string& package, const std::string& component, const std::string& key,
                                std::int32_t* state) override;

private:
    CIntaOwnerLink& m_owner;
};
