/*
 * Makes an alarm manager for the given identifier and passes its ownership on.
 */
#include "Monitoring/CAlarmMngrFactory.h"

#include <memory>

#include "Monitoring/CAlarmManager.h"

ComponentPtr CAlarmMngrFactory::Create(std::int32_t componentId) {
    return OwnedComponent(std::make_unique<CAlarmManager>(static_cast<std::uint32_t>(componentId)));
}
