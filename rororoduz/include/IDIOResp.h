#pragma once
// The input/output board library's report of a new input image, on its own thread.
#include <cstdint>

class IDIOResp {
public:
    // The eight input bytes, valid during the call.
    virtual void OnSensorChange(const std::uint8_t* inputs) = 0;

protected:
    ~IDIOResp() = default;
};
