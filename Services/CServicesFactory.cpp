#include "Services/CServicesFactory.h"

#include "KivCore/IComponent.h"

// Each service adds its identifiers here as it is built.
IComponent* CServicesFactory::Create(std::int32_t) { return nullptr; }

CServicesFactory::~CServicesFactory() = default;
