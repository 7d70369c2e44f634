#pragma once
// Creates the peripheral services by component identifier and keeps them;
// identifiers without a service built give null.
#include <memory>
#include <vector>

#include "KivBase/IComponentFactory.h"

class CServicesFactory : public IComponentFactory {
public:
    IComponent* Create(std::int32_t componentId) override;
    ~CServicesFactory() override;

private:
    std::vector<std::unique_ptr<IComponent>> m_services;
};
