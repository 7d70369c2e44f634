/*
 * Reads and sets the playback volume of a line on the first ALSA card, on a scale of 0 to
 * kMixerFullScale instead of the card's own range. GetVolume and SetVolume each pass a lambda to
 * WithElement, which opens the mixer, finds the element and releases everything on return. No
 * handle is kept between calls, so each call sees the cards as they are at that moment.
 */
#include "Peripherals/CAlsaMixer.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>

namespace {

struct MixerCloser {
    void operator()(snd_mixer_t* mixer) const { snd_mixer_close(mixer); }
};
struct SelemIdFree {
    void operator()(snd_mixer_selem_id_t* id) const { snd_mixer_selem_id_free(id); }
};

// Names in order of preference: wave output falls back to "Master" when "PCM" is absent or has no
// playback volume. Any other type gives an empty list, which makes WithElement fail before it
// opens anything. The lists are static because an initializer_list does not own its elements, and
// returning a local one would leave it dangling.
std::initializer_list<const char*> ElementsOf(std::uint32_t componentType) {
    static constexpr std::initializer_list<const char*> waveOut = {"PCM", "Master"};
    static constexpr std::initializer_list<const char*> speakers = {"Master", "Speaker"};
    if (componentType == kMixerWaveOut) return waveOut;
    if (componentType == kMixerSpeakers) return speakers;
    return {};
}

}  // namespace

int ScaleMixerVolume(long value, long min, long max) {
    if (max <= min) return -1;
    // Computed in long long so that a wide range does not overflow where long has 32 bits. In a
    // range of -50 to 150, a value of 50 is 100 steps of 200 and gives half the full scale; a
    // value outside the range is clamped to its nearer end.
    const long long clamped = std::clamp(value, min, max) - static_cast<long long>(min);
    return static_cast<int>(clamped * kMixerFullScale / (static_cast<long long>(max) - min));
}

namespace {

// Runs `use` on the first playback-volume element of the line on the first card; false without one.
template <class Use>
bool WithElement(std::uint32_t componentType, Use use) {
    const auto names = ElementsOf(componentType);
    if (names.size() == 0) return false;
    int card = -1;
    // Starting from -1 asks ALSA for the first card; the number stays -1 when there is none.
    if (snd_card_next(&card) < 0 || card < 0) return false;
    snd_mixer_t* opened = nullptr;
    if (snd_mixer_open(&opened, 0) < 0) return false;
    // Owned from here on, so each early return closes the mixer. The id below is declared later
    // and is therefore freed first.
    const std::unique_ptr<snd_mixer_t, MixerCloser> mixer(opened);
    const std::string device = "hw:" + std::to_string(card);
    if (snd_mixer_attach(opened, device.c_str()) < 0 || snd_mixer_selem_register(opened, nullptr, nullptr) < 0 ||
        snd_mixer_load(opened) < 0)
        return false;
    snd_mixer_selem_id_t* allocated = nullptr;
    if (snd_mixer_selem_id_malloc(&allocated) < 0) return false;
    const std::unique_ptr<snd_mixer_selem_id_t, SelemIdFree> id(allocated);
    for (const char* name : names) {
        snd_mixer_selem_id_set_index(allocated, 0);
        snd_mixer_selem_id_set_name(allocated, name);
        snd_mixer_elem_t* element = snd_mixer_find_selem(opened, allocated);
        if (!element || !snd_mixer_selem_has_playback_volume(element)) continue;
        long min = 0;
        long max = 0;
        // A range that cannot be read ends the search; the next name is not tried.
        if (snd_mixer_selem_get_playback_volume_range(element, &min, &max) < 0) return false;
        return use(element, min, max);
    }
    return false;
}

}  // namespace

int CAlsaMixer::GetVolume(std::uint32_t componentType) {
    // Stays -1 when any step fails, which is why the result of WithElement can be ignored.
    int volume = -1;
    (void)WithElement(componentType, [&](snd_mixer_elem_t* element, long min, long max) {
        long value = 0;
        // The front left channel stands for the whole element, whereas SetVolume writes all
        // channels.
        if (snd_mixer_selem_get_playback_volume(element, SND_MIXER_SCHN_FRONT_LEFT, &value) < 0) return false;
        volume = ScaleMixerVolume(value, min, max);
        return true;
    });
    return volume;
}

bool CAlsaMixer::SetVolume(std::uint32_t componentType, int value) {
    if (value < 0 || value > kMixerFullScale) return false;
    return WithElement(componentType, [&](snd_mixer_elem_t* element, long min, long max) {
        if (max <= min) return false;
        // Multiplies before dividing to keep precision, then rounds towards the minimum. With a
        // card range of 0 to 3, half the full scale gives level 1, which GetVolume reads back as
        // about a third, so a set value need not be read back unchanged.
        const long level = min + static_cast<long>(static_cast<long long>(value) * (max - min) / kMixerFullScale);
        return snd_mixer_selem_set_playback_volume_all(element, level) >= 0;
    });
}
