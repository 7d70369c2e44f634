#pragma once
// The host's data manager, handed to ICmdAgent::Initialise; it gives out the
// four other host tools. The objects live until the process ends.
#include <cstdint>

class IDMAlarm;
class IDMConfig;
class IDMLog;
class IDMVariable;

class IDataManager {
public:
    // Each writes the tool into `*tool` (nothing for a null `tool`) and answers 0.
    virtual std::uint32_t GetDMAlarm(IDMAlarm** tool) = 0;
    virtual std::uint32_t GetDMConfig(IDMConfig** tool) = 0;
    virtual std::uint32_t GetDMLog(IDMLog** tool) = 0;
    virtual std::uint32_t GetDMVariable(IDMVariable** tool) = 0;

protected:
    // No destructor slot: the host objects are never deleted through the interface.
    ~IDataManager() = default;
};
