#pragma once
// The mixer of the first ALSA sound card: the playback volume of the simple
// element that stands for a line (wave output: "PCM", else "Master"; speakers:
// "Master", else "Speaker"), its first channel scaled to 0 to 65535.
#include "Peripherals/IMixer.h"

class CAlsaMixer : public IMixer {
public:
    int GetVolume(std::uint32_t componentType) override;
    bool SetVolume(std::uint32_t componentType, int value) override;
};

// `value` of the range [min, max] on 0 to 65535; -1 for an empty range.
int ScaleMixerVolume(long value, long min, long max);
