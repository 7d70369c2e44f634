/*
 * Joins the device tests to the maintenance automaton through one object that implements their ten
 * port interfaces. A test holds plain interface pointers and calls out through them, and the
 * object has the automaton at hand to answer. It keeps no state of its own besides that reference.
 * The tests therefore do not need to know the automaton's class, and a new call in one of the
 * interfaces needs its override here too.
 */
#pragma once
// The device tests' ports on the rest of the maintenance automaton: the test
// commands, grid and menu, the servitude's indicators, the cash elements, the
// alarms and counters resolved at activation, its state and timers, the
// servitude's top panel, the self tests' screens and doors, the mixer and the
// network of the communication test.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/CommunicationTest.h"
#include "Appli/src/maintenance/devicetests/DeviceSelfTests.h"
#include "Appli/src/maintenance/devicetests/DeviceTests.h"
#include "Appli/src/maintenance/devicetests/LoudSpeakerTest.h"
#include "Appli/src/maintenance/devicetests/TopPanelTest.h"

// Nested in the automaton, so its methods may use the automaton's private members. An override
// left out would make the class abstract, and it could no longer be created.
class CMaintenanceAutomaton::DeviceTestsLinks final : public IDeviceTestsScreens,
                                                      public ILightTestIndicators,
                                                      public IPeripheralTestSources,
                                                      public IDeviceTestsHost,
                                                      public ITopPanelSignals,
                                                      public ISelfTestScreens,
                                                      public IDoorSecurity,
                                                      public IDeviceTestFlag,
                                                      public ILoudSpeaker,
                                                      public ICommunicationTestLinks {
public:
    // The automaton is borrowed, not owned, and must outlive this object and the tests that point
    // to it.
    explicit DeviceTestsLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    void SendTestCommand(std::int32_t command, int function, std::int32_t status,
                         std::initializer_list<std::int32_t> values) override;
    void SendGrid(const MMIMaintGridMsg& grid) override;
    void ShowTestMenu() override;

    // 0 means done here, unlike the bool results of the indicator calls below; the light test
    // traces other values as a failure.
    int StartSignal(std::int32_t id, std::int32_t state) override;

    // On false the peripheral grid leaves out its cash rows and its screen handler does not
    // redraw.
    bool ReadElementState(ElementWords& words) override;
    bool AlarmActive(std::int16_t component, std::int16_t alarm) override;
    std::uint32_t Counter(int index) override;
    bool HasTokenDispenser() override;

    void Settle(int state) override;
    void RelaunchAgentTimer(int function) override;
    // A null result makes the light test refuse to start.
    const std::uint8_t* UnavailabilityFlags() override;

    bool StartIndicator(int indicator) override;
    bool StopIndicator(int indicator) override;
    bool SetPicto(bool on) override;
    bool UseMode(int mode) override;
    int CurrentMode() override;

    void SendIntrusionScreen(const IntrusionScreen& screen) override;
    void ShowError(int function) override;
    void ShowPrinterResult(int result) override;
    void ShowTouchScreenTest() override;
    void ShowTouchScreenResult(int result, const char* button) override;
    void PostScreenEvent(std::int16_t code) override;
    void SendInService() override;
    // An empty name means no intrusion screen is made.
    std::string TemporaryName(const char* prefix) override;

    bool HasServitude() override;
    bool ServitudeOutOfService() override;
    int ReadDoors(std::uint8_t* doors, std::size_t count) override;
    int DenyOpening() override;
    int AcceptOpening() override;

    void SetDeviceTestRunning(bool running) override;

    // A line's volume from 0 to 65535. On -1 the loudspeaker test shows 0 percent.
    int MixerVolume(std::uint32_t line) override;
    bool SetMixerVolume(std::uint32_t line, int value) override;
    void ShowVolume(int percent) override;
    void PlaySample() override;

    std::optional<std::string> StationAddress() override;
    std::uint32_t Ping(std::uint32_t count, const std::string& host) override;
    void ShowResult(const std::string& address, int step) override;
    void SendResult(int result, const std::string& address) override;
    void AskTest() override;

private:
    // A reference, so it is bound once at construction and needs no null check.
    CMaintenanceAutomaton& m_automaton;
};
