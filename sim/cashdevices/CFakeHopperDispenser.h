#pragma once
// A scriptable hopper dispenser board driver: a distribute answers the scripted
// exchange result and record (all dispensed by default: status 0, the count in data byte 1).
#include <cstdint>
#include <mutex>
#include <optional>

#include "rororoduz/include/IHopperDispenser.h"
#include "sim/cashdevices/CFakeDeviceScript.h"

class CFakeHopperDispenser final : public IHopperDispenser {
public:
    CFakeDeviceScript& Script() { return m_script; }

    void SetDistributeAnswer(std::int32_t exchangeResult, const STagEvent& record);

    bool Start(std::int32_t port, std::int32_t baudRate) override;
    bool CheckConnection() override { return m_script.Call("CheckConnection"); }
    std::int32_t SendDistributeItem(int hopper, std::uint8_t count, STagEvent* out) override;

private:
    CFakeDeviceScript m_script;
    std::mutex m_mutex;
    std::int32_t m_exchangeResult = 1;
    std::optional<STagEvent> m_record;
};
