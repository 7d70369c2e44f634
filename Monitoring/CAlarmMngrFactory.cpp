#include "Monitoring/CAlarmMngrFactory.h"

#include <memory>

#include "Monitoring/CAlarmManager.h"

// The mode manager owns the component for the life of the process.
IComponent* CAlarmMngrFactory::Create(std::int32_t componentId) {
    return std::make_unique<CAlarmManager>(static_cast<std::uint32_t>(componentId)).release();
}
