#pragma once
// The reader/writers the security keys are loaded into: the front and back
// card readers (15, 16) without their alarm 1, then the CSC and CT
// dispensers (18, 19) unless both their alarms 20 and 1 are raised.
#include <cstdint>
#include <functional>
#include <vector>

#include "KivCore/ComponentIds.h"

class IComponent;
class ICmdReaderWriter;

using ComponentLookup = std::function<IComponent*(EComponentId)>;
using AlarmLookup = std::function<std::int32_t(std::int16_t component, std::int16_t alarm)>;

void CollectReaderWriters(const ComponentLookup& component, const AlarmLookup& alarm,
                          std::vector<ICmdReaderWriter*>& list);
