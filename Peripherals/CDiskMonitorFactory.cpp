#include "Peripherals/CDiskMonitorFactory.h"

#include <memory>

#include "Peripherals/CDiskMonitor.h"

// The mode manager owns the component for the life of the process.
IComponent* CDiskMonitorFactory::Create(std::int32_t) { return std::make_unique<CDiskMonitor>().release(); }
