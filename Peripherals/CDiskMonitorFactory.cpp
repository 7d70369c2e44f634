/*
 * Hands out disk monitors built with the default statvfs space provider.
 */
#include "Peripherals/CDiskMonitorFactory.h"

#include <memory>

#include "Peripherals/CDiskMonitor.h"

ComponentPtr CDiskMonitorFactory::Create(std::int32_t) { return OwnedComponent(std::make_unique<CDiskMonitor>()); }
