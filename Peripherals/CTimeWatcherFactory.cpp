/*
 * Hands out a time watcher built with its default arguments, whatever identifier is asked for.
 */
#include "Peripherals/CTimeWatcherFactory.h"

#include <memory>

#include "Peripherals/CTimeWatcher.h"

ComponentPtr CTimeWatcherFactory::Create(std::int32_t) { return OwnedComponent(std::make_unique<CTimeWatcher>()); }
