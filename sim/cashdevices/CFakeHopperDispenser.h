#pragma once
// A scriptable hopper dispenser board driver: a distribute answers the scripted
// record, or nothing (all dispensed by default: status 0, the count in data byte 1).
#include <cstdint>
#include <mutex>
#include <optional>

#include "rororoduz/include/IHopperDispenser.h"
#include "sim/cashdevices/CFakeDeviceScript.h"

class CFakeHopperDispenser final : public IHopperDispenser {
public:
    CFakeDeviceScript& Script() { return m_script; }

    // `answered` false: the board gives no answer; else `record`, Ok when its result is success.
    void SetDistributeAnswer(bool answered, const STagEvent& record);

    bool Start(std::int32_t port, std::int32_t baudRate) override;
    bool CheckConnection() override { return m_script.Call("CheckConnection"); }
    TagCommandOutcome SendDistributeItem(int hopper, std::uint8_t count) override;

private:
    CFakeDeviceScript m_script;
    std::mutex m_mutex;
    bool m_answered = true;
    std::optional<STagEvent> m_record;
};
