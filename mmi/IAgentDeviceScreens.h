#pragma once
// The card-loader test's screen as the maintenance automaton reaches it.
class IAgentDeviceScreens {
public:
    virtual ~IAgentDeviceScreens() = default;
    // Function 103 or 104, the card's position (1 present, 0 none).
    virtual int DisplayCardLoaderTest(int caption, int position) = 0;
};
