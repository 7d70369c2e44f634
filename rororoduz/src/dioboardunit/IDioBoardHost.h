#pragma once
// What the I/O board unit asks of the cash peripheral that owns it: the host
// events and alarms its inputs raise, its traces, and the boxes whose
// position sensor changed.
#include <cstdint>
#include <string>

class IDioBoardHost {
public:
    // ---- Host events and alarms ----
    virtual std::uint32_t RaiseAutoEvent(std::int32_t event, std::int32_t commandCode, const void* data,
                                         std::int32_t length) = 0;
    virtual std::uint32_t RaiseReturnEvent(std::int32_t event, std::int32_t commandCode, const void* data,
                                           std::int32_t length) = 0;
    virtual bool GetAlarmState(const std::string& alarmName) = 0;
    virtual void SetAlarm(const std::string& alarmName) = 0;
    virtual void ClearAlarm(const std::string& alarmName) = 0;
    virtual void Log(const std::string& function, const std::string& text, const char* sourceFile,
                     std::int32_t sourceLine) = 0;

    // ---- Boxes at the sensed positions (1 to 9) ----
    // The identifier of the box just put in at the position (its tag read on insertion).
    virtual std::uint32_t InsertedBoxId(std::int32_t position) = 0;
    // The box at the position went out (`out`) or came in with `id`.
    virtual void TreatBoxPosition(std::int32_t position, std::uint32_t id, bool out) = 0;

protected:
    ~IDioBoardHost() = default;
};
