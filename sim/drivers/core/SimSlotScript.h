#pragma once
// What one slot of a simulated peripheral does when called.
#include <cstdint>
#include <string>

enum class SimCompletion {
    Inside,  // raised during the call, on the caller's thread
    Async,   // raised on the simulator's thread
    Held,    // kept until the "release" command, then raised on the simulator's thread
    Never,
};

struct SimSlotScript {
    std::uint32_t answer = 0;
    int busyCalls = 0;  // the next calls that answer busy before `answer`
    bool throws = false;
    bool holds = false;  // calls wait inside the slot until the hold is lifted
    SimCompletion completion = SimCompletion::Inside;
    std::uint32_t completionEvent = 1;
    std::string completionComponent;  // empty: the instance's name
};
