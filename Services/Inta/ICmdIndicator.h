#pragma once
// Indicator peripheral (ECMDTYPE_INDICATOR): a light, pictogram or sound of
// the servitude library, or the input/output board outputs of the cash library.
// Commands answer at once; StartSoundSignal completes later with the return
// event INDICATOR_START_SIGNAL.
#include <cstdint>

#include "Services/Inta/ICmdPeripheral.h"

constexpr std::uint32_t INDICATOR_START_SIGNAL = 1101;
constexpr std::uint32_t INDICATOR_STOP_SIGNAL = 1102;

class ICmdIndicator : public virtual ICmdPeripheral {
public:
    // The units of the three values, and a duration of -1, belong to the library.
    virtual std::uint32_t StartSoundSignal(std::int32_t duration, std::int32_t signal, std::int32_t sound) = 0;
    // Stops the signal; the value belongs to the library.
    virtual std::uint32_t StopSignal(std::int32_t value) = 0;
    // Drives one output of the input/output board.
    virtual std::uint32_t StartDIOSignal(std::uint32_t output, std::uint32_t flag) = 0;
};
