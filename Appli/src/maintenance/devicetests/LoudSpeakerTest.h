#pragma once
// The loudspeaker's volume (state 74): its entry shows the wave output's
// volume in percent, the agent keys a new one from 0 to 100 and hears the
// volume's sample, and the escape goes back to the machine's menu. The
// volume goes through the bridge's mixer (0 to 65535). Runs on the
// application's thread.
#include <cstdint>
#include <span>
#include <string>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class IAutomatonTrace;
class IDeviceTestsHost;

// The bridge's mixer, volume screen and voice.
class ILoudSpeaker {
public:
    virtual ~ILoudSpeaker() = default;
    // A line's volume 0 to 65535; -1 when it cannot be read.
    virtual int MixerVolume(std::uint32_t line) = 0;
    // False when it cannot be set.
    [[nodiscard]] virtual bool SetMixerVolume(std::uint32_t line, int value) = 0;
    virtual void ShowVolume(int percent) = 0;
    // The voice sequence the agent hears the new volume with.
    virtual void PlaySample() = 0;
};

struct LoudSpeakerTestPorts {
    ILoudSpeaker* speaker = nullptr;
    IDeviceTestsHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class LoudSpeakerTest {
public:
    static constexpr int kFunction = 82;

    explicit LoudSpeakerTest(const LoudSpeakerTestPorts& ports) : m_ports(ports) {}

    // The volume screen, handed its keyed text.
    static std::span<const ScreenRoute<LoudSpeakerTest>> ScreenRoutes();

    // A line's volume (-1 when it cannot be read), set (false out of 0 to 65535 or when it cannot
    // be set), and the wave output's volume set in percent (false out of 0 to 100).
    int Volume(std::uint32_t line);
    [[nodiscard]] bool SetVolume(int value, std::uint32_t line);
    [[nodiscard]] bool SetPercent(int percent);

    void Begin();
    // `screen.typed` holds the keyed text.
    MaintenanceStep OnScreen(const MMIScreenEvent& screen);

private:
    void Trace(int level, const std::string& text) const;
    void RelaunchTimer();

    const LoudSpeakerTestPorts m_ports;
};
