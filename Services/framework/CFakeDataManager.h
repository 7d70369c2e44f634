#pragma once
// The data manager a service hands to its driver library's agent: it gives
// out the service's other host objects (not owned).
#include "Services/Inta/IDataManager.h"

class CFakeDataManager final : public IDataManager {
public:
    CFakeDataManager(IDMAlarm* alarm, IDMConfig* config, IDMVariable* variable, IDMLog* log)
        : m_alarm(alarm), m_config(config), m_variable(variable), m_log(log) {}

    std::uint32_t GetDMAlarm(IDMAlarm** tool) override { return Give(m_alarm, tool); }
    std::uint32_t GetDMConfig(IDMConfig** tool) override { return Give(m_config, tool); }
    std::uint32_t GetDMLog(IDMLog** tool) override { return Give(m_log, tool); }
    std::uint32_t GetDMVariable(IDMVariable** tool) override { return Give(m_variable, tool); }

private:
    template <class T>
    static std::uint32_t Give(T* object, T** out) {
        if (out) *out = object;
        return 0;
    }

    IDMAlarm* m_alarm;
    IDMConfig* m_config;
    IDMVariable* m_variable;
    IDMLog* m_log;
};
