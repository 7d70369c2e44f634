#pragma once
// Creates the peripheral services by component identifier; the mode manager
// owns what it creates. Identifiers without a service built give null.
#include "KivBase/IComponentFactory.h"
#include "Services/framework/ServiceLinks.h"

class CServicesFactory : public IComponentFactory {
public:
    // Every service made is given `links`.
    explicit CServicesFactory(SServiceLinks links) : m_links(links) {}
    ComponentPtr Create(std::int32_t componentId) override;

private:
    const SServiceLinks m_links;
};
