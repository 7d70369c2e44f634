// The ALSA mixer's scaling and its answers without a usable line.
#include <gtest/gtest.h>

#include "Peripherals/CAlsaMixer.h"

namespace {

TEST(CAlsaMixer, ScalesTheElementsRangeOnto0To65535) {
    const struct {
        long value, min, max;
        int scaled;
    } cases[] = {
        {0, 0, 87, 0},  {87, 0, 87, 65535}, {43, 0, 87, 32390}, {-10, -20, 0, 32767}, {100, 0, 87, 65535},
        {-5, 0, 87, 0}, {5, 5, 5, -1},      {0, 10, 0, -1},     {255, 0, 255, 65535}, {128, 0, 255, 32896},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScaleMixerVolume(c.value, c.min, c.max), c.scaled) << c.value << " of " << c.min << ".." << c.max;
}

TEST(CAlsaMixer, ALineOfNoKnownTypeOrNoCardReadsMinusOne) {
    CAlsaMixer mixer;
    EXPECT_EQ(mixer.GetVolume(0x2000), -1);
    // With a card the reading lies on the scale; without one it is -1.
    const int wave = mixer.GetVolume(kMixerWaveOut);
    EXPECT_TRUE(wave == -1 || (wave >= 0 && wave <= 65535)) << wave;
}

}  // namespace
