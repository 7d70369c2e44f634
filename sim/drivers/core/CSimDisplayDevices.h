#pragma once
// Models of the LED board and of the top panel graphic display. The display
// loads a scenario when its path names an existing file (through the
// installation's path mapping) and completes the load after the delay of the
// instance setting "SimLoadDelayMs" (default 20) when its script says async.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "Services/Inta/ICmdDisplay.h"
#include "Services/Inta/ICmdLedBoard.h"
#include "sim/drivers/core/CSimPeripheral.h"

class CSimLedBoard : public CSimPeripheral, public ICmdLedBoard {
public:
    using CSimPeripheral::CSimPeripheral;

    std::uint32_t DisplayLedMessage(std::uint16_t code) override;
    std::uint32_t DisplayLedMessageList(std::vector<std::int32_t> codes, std::int32_t value) override;
};

class CSimDisplay : public CSimPeripheral, public ICmdDisplay {
public:
    CSimDisplay(CSimInstance& instance, int index, std::uint32_t typeCode, std::string name,
                std::chrono::milliseconds loadDelay);

    std::uint32_t SetBrightness(std::uint8_t level, std::uint32_t value2, std::uint32_t value3) override;
    std::uint32_t LoadScenario(std::string path) override;
    std::uint32_t PlayScenario(std::int32_t reference) override;
    std::uint32_t StopScenario(std::int32_t value) override;

private:
    const std::chrono::milliseconds m_loadDelay;
};
