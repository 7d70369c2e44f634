#include "Services/CServicesFactory.h"

// Each service adds its identifiers here as it is built.
ComponentPtr CServicesFactory::Create(std::int32_t) { return nullptr; }
