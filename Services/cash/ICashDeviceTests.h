#pragma once
// The input/output board and recycler tests of the agent's test screens.
#include <cstdint>

class ICashDeviceTests {
public:
    virtual ~ICashDeviceTests() = default;
    // Switches a digital output of the input/output board on or off; 0 on success.
    virtual int TestDioFunction(std::uint32_t output, bool on) = 0;
    // The eight digital-input sensor states.
    virtual void GetDioSensorStates(std::uint8_t (*states)[8]) = 0;
    // The board reports its sensors while the test mode is on.
    virtual void SetDioSensorTestMode(bool on) = 0;
    // Resets the first, the second or both coin recyclers; 0 on success.
    virtual int ResetRecycler(bool first, bool second) = 0;
};
