#pragma once
// What every device unit of the cash peripheral asks of the peripheral that
// owns it: the host's events and alarms and the peripheral's trace.
#include <cstdint>
#include <string>

class IDeviceUnitHost {
public:
    virtual std::uint32_t RaiseAutoEvent(std::int32_t event, std::int32_t commandCode, const void* data,
                                         std::int32_t length) = 0;
    virtual std::uint32_t RaiseReturnEvent(std::int32_t event, std::int32_t commandCode, const void* data,
                                           std::int32_t length) = 0;
    virtual bool GetAlarmState(const std::string& alarmName) = 0;
    virtual void SetAlarm(const std::string& alarmName) = 0;
    virtual void ClearAlarm(const std::string& alarmName) = 0;
    virtual void Log(const std::string& function, const std::string& text, const char* sourceFile,
                     std::int32_t sourceLine) = 0;

protected:
    ~IDeviceUnitHost() = default;
};
