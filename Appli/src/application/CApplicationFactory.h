#pragma once
// Factory of the "CApplication" key: the application component.
#include "KivBase/IComponentFactory.h"

class CHistories;
class IMaintenanceVersions;

class CApplicationFactory : public IComponentFactory {
public:
    // The application made is given the histories and the versions (none: its own histories, no versions).
    CApplicationFactory(CHistories* histories, IMaintenanceVersions* versions)
        : m_histories(histories), m_versions(versions) {}
    ComponentPtr Create(std::int32_t componentId) override;

private:
    CHistories* const m_histories;
    IMaintenanceVersions* const m_versions;
};
