#pragma once
// What the agent's top-panel and power-supply screens ask of the servitude
// beside the indicator operations of the mode manager.
#include <cstdint>

struct SPowerRecord;
struct SPowerTestRecord;
struct SPowerSupplyInfo;

class IServitudeTests {
public:
    virtual ~IServitudeTests() = default;
    // A pictogram (indicator, duration, icon, blink mode, sound); 0 on success.
    virtual int IndicStartSignalPicto(int indicator, std::int32_t duration, std::int32_t icon, std::int32_t blinkMode,
                                      std::int32_t sound) = 0;
    // The power supply's status (12-byte driver record), its test readings and its information; the
    // reads fill their output only on success (0).
    virtual int PowSupGetStatus(SPowerRecord& record) = 0;
    virtual int PowSupGetTestStatus(SPowerTestRecord& record) = 0;
    virtual int PowSupGetInfo(SPowerSupplyInfo* info) = 0;
};
