/*
 * Lets the agent set the wave output's volume by keying a percentage. Begin reads the mixer, shows
 * the volume in percent and arms the agent's timer; OnScreen then turns each keyed number into a
 * mixer value, shows it and plays the sample. Percentages are converted to the mixer's scale on
 * the way in and back on the way out, both rounded down.
 */
#include "Appli/src/maintenance/devicetests/LoudSpeakerTest.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/devicetests/DeviceTests.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "kivtools/CTrace.h"
#include "Peripherals/IMixer.h"

std::span<const ScreenRoute<LoudSpeakerTest>> LoudSpeakerTest::ScreenRoutes() {
    // Asks for the keyed text, which OnScreen reads from `screen.typed`.
    static constexpr ScreenRoute<LoudSpeakerTest> kRoutes[] = {
        {STATE_MAINTENANCE_ADJUST_LOUD_SPEAKER, &LoudSpeakerTest::OnScreen, ScreenInput::kKeyedText},
    };
    return kRoutes;
}

void LoudSpeakerTest::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

void LoudSpeakerTest::RelaunchTimer() {
    if (m_ports.host != nullptr) m_ports.host->RelaunchAgentTimer(kFunction);
}

int LoudSpeakerTest::Volume(std::uint32_t line) {
    return m_ports.speaker != nullptr ? m_ports.speaker->MixerVolume(line) : -1;
}

bool LoudSpeakerTest::SetVolume(int value, std::uint32_t line) {
    // The range is checked first, so a value outside it never reaches the mixer.
    return m_ports.speaker != nullptr && value >= 0 && value <= kMixerFullScale &&
           m_ports.speaker->SetMixerVolume(line, value);
}

bool LoudSpeakerTest::SetPercent(int percent) {
    if (percent < 0 || percent > 100) return false;
    // With a full scale of 65535, 50 percent gives 32767 and 100 percent gives 65535.
    return SetVolume(static_cast<int>(static_cast<long long>(percent) * kMixerFullScale / 100), kMixerWaveOut);
}

void LoudSpeakerTest::Begin() {
    Trace(CTrace::kInfo,
          "Begin of CMaintenanceAutomaton::BeginAdjustLoudSpeaker - new state = STATE_MAINTENANCE_ADJUST_LOUD_SPEAKER");
    if (m_ports.host != nullptr) m_ports.host->Settle(STATE_MAINTENANCE_ADJUST_LOUD_SPEAKER);
    if (m_ports.speaker != nullptr) {
        const int volume = Volume(kMixerWaveOut);
        // A volume that cannot be read is negative and shows as 0 percent.
        const int percent = volume < 0 ? 0 : static_cast<int>(static_cast<long long>(volume) * 100 / kMixerFullScale);
        m_ports.speaker->ShowVolume(percent);
    }
    RelaunchTimer();
    Trace(CTrace::kInfo, "End of CMaintenanceAutomaton::BeginAdjustLoudSpeaker");
}

MaintenanceStep LoudSpeakerTest::OnScreen(const MMIScreenEvent& screen) {
    Trace(CTrace::kDebug, "TreatAllMMIAll - adjust loud speaker");
    // The escape leaves at once, without relaunching the timer.
    if (IsEscape(screen)) {
        Trace(CTrace::kInfo, AutomatonText("ESC Received - %d", static_cast<int>(screen.code)));
        return MaintenanceStep::To(STATE_ECU_MAINTEN_MENU);
    }
    if (!IsKey(screen)) return MaintenanceStep::Stay();
    Trace(CTrace::kInfo, "KeyBoard Key IN [" + screen.typed + "]");
    const int volume = KeyedNumber(screen.typed);
    // SetPercent succeeds only with a speaker, so the two calls below need no null check. The
    // volume is set before the sample, which is thus heard at the new level.
    if (volume >= 0 && volume <= 100 && SetPercent(volume)) {
        m_ports.speaker->ShowVolume(volume);
        m_ports.speaker->PlaySample();
    }
    // A refused number also gives the agent a fresh delay to key another.
    RelaunchTimer();
    return MaintenanceStep::Stay();
}
