#pragma once
// The sound mixer's volume controls.
#include <cstdint>

// The component type of the wave-output source line.
inline constexpr std::uint32_t kMixerWaveOut = 0x1008;
// The component type of the speakers' destination line.
inline constexpr std::uint32_t kMixerSpeakers = 0x0004;
// The full scale of a volume reading.
inline constexpr int kMixerFullScale = 65535;

class IMixer {
public:
    virtual ~IMixer() = default;
    // The volume of the first mixer's line of that component type, 0 to
    // 65535; -1 without a mixer, such a line or its volume control.
    [[nodiscard]] virtual int GetVolume(std::uint32_t componentType) = 0;
    // Sets that line's volume (0 to 65535); false when it cannot.
    [[nodiscard]] virtual bool SetVolume(std::uint32_t componentType, int value) = 0;
};
