// The loudspeaker's volume through its ports: the entry shows the wave
// output's volume in percent, a keyed volume from 0 to 100 is set on the
// mixer's scale and heard, another is refused, and every key rearms the timer.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "Appli/src/maintenance/devicetests/DeviceTests.h"
#include "Appli/src/maintenance/devicetests/LoudSpeakerTest.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "mmi/MMICodes.h"
#include "Peripherals/IMixer.h"

namespace {

// Drives the loudspeaker unit through two recording fakes, one for the mixer and screen side and
// one for the host that settles states and rearms the timer. A test calls Begin, OnScreen or a
// setter, then reads what the fakes kept. The records only grow, so a check on a single key has to
// clear them first, while the timer record is left to add up over a whole test.
class SpeakerMixer : public ILoudSpeaker {
public:
    // An absent line reads as -1, the value for a volume that could not be read. The count comes
    // before the index because indexing a map inserts a zero entry, which would turn an unread
    // line into a silent one.
    int MixerVolume(std::uint32_t line) override { return volumes.count(line) != 0 ? volumes[line] : -1; }
    bool SetMixerVolume(std::uint32_t line, int value) override {
        if (!settable) return false;
        volumes[line] = value;
        return true;
    }
    void ShowVolume(int percent) override { shown.push_back(percent); }
    void PlaySample() override { ++samples; }
    std::map<std::uint32_t, int> volumes;
    bool settable = true;
    std::vector<int> shown;
    int samples = 0;
};

class SpeakerHost : public IDeviceTestsHost {
public:
    void Settle(int state) override { settled = state; }
    void RelaunchAgentTimer(int function) override { relaunched.push_back(function); }
    const std::uint8_t* UnavailabilityFlags() override { return nullptr; }
    int settled = -1;
    std::vector<int> relaunched;
};

MMIScreenEvent SpeakerKey(const std::string& typed) {
    MMIScreenEvent screen;
    screen.code = MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD);
    screen.typed = typed;
    return screen;
}

class LoudSpeakerTestTest : public ::testing::Test {
protected:
    SpeakerMixer mixer;
    SpeakerHost host;
    // The unit holds pointers to the two fakes, so they are declared before it and outlive it. The
    // third port stays null.
    LoudSpeakerTest unit{LoudSpeakerTestPorts{&mixer, &host, nullptr}};
};

TEST_F(LoudSpeakerTestTest, TheEntryShowsTheWaveOutputInPercentOrZeroWhenUnread) {
    unit.Begin();
    mixer.volumes[kMixerWaveOut] = kMixerFullScale / 2;
    unit.Begin();
    // The first Begin finds no stored volume and shows 0. Half the full scale then gives 49 rather
    // than 50, because the divisions drop the remainder instead of rounding.
    EXPECT_EQ(mixer.shown, (std::vector<int>{0, 49}));
    EXPECT_EQ(host.settled, STATE_MAINTENANCE_ADJUST_LOUD_SPEAKER);
    EXPECT_EQ(host.relaunched, (std::vector<int>{LoudSpeakerTest::kFunction, LoudSpeakerTest::kFunction}));
}

TEST_F(LoudSpeakerTestTest, AKeyedVolumeFromZeroToOneHundredIsSetAndHeardAnotherIsRefused) {
    // A percent of -1 marks a text that must be refused. A text without digits counts as 0 and is
    // accepted, and leading zeros do not matter: sixteen characters ending in 50 set 50.
    for (const auto& [typed, percent] : std::vector<std::pair<std::string, int>>{
             {"100", 100}, {"0", 0}, {"101", -1}, {"-1", -1}, {"abc", 0}, {"0000000000000050", 50}}) {
        mixer.shown.clear();
        mixer.samples = 0;
        EXPECT_EQ(unit.OnScreen(SpeakerKey(typed)), MaintenanceStep::Stay()) << typed;
        if (percent < 0) {
            EXPECT_TRUE(mixer.shown.empty()) << typed;
            continue;
        }
        EXPECT_EQ(mixer.shown, std::vector<int>{percent}) << typed;
        EXPECT_EQ(mixer.volumes[kMixerWaveOut], percent * kMixerFullScale / 100) << typed;
        EXPECT_EQ(mixer.samples, 1) << typed;
    }
    // This record is not cleared in the loop, so the six texts give six relaunches, the two
    // refused ones included.
    EXPECT_EQ(host.relaunched.size(), 6u);
    mixer.settable = false;
    EXPECT_FALSE(unit.SetPercent(10));
    EXPECT_FALSE(unit.SetVolume(kMixerFullScale + 1, kMixerWaveOut));
}

TEST_F(LoudSpeakerTestTest, TheEscapeGoesBackToTheMachinesMenu) {
    MMIScreenEvent escape;
    escape.code = MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD);
    EXPECT_EQ(unit.OnScreen(escape), MaintenanceStep::To(STATE_ECU_MAINTEN_MENU));
    EXPECT_TRUE(host.relaunched.empty());
}

}  // namespace
