#pragma once
// Where the answer reader posts the automatic events of the user-interface component.
#include <cstdint>
#include <optional>
#include <span>

class IMMIEventPoster {
public:
    virtual ~IMMIEventPoster() = default;
    // One event of the component with this user type and status and, when a
    // tag is given, one entry of that tag holding `data` (which may be empty).
    virtual void PostAnswerEvent(std::int16_t userType, std::int16_t status, std::optional<std::uint16_t> tag,
                                 std::span<const std::uint8_t> data) = 0;
};
