#pragma once
// What the screen builders need of the user-interface link.
#include <string_view>

class IMMILink {
public:
    virtual ~IMMILink() = default;
    // Queues one frame of `text`; a positive value when queued, -1 when the
    // link is down or the text does not fit a frame.
    [[nodiscard]] virtual int Send(std::string_view text) = 0;
};
