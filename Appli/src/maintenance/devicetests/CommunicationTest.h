#pragma once
// The test of the communication with the station's network (state 16): its
// entry shows the station computer's address, the agent types an address (or
// keys 1 for the one shown) and the address is pinged, never through a shell,
// its result sent and shown. Runs on the application's thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class IAutomatonTrace;
class IDeviceTestsHost;
class IDeviceTestsScreens;

// The network side of the test and its screens.
class ICommunicationTestLinks {
public:
    virtual ~ICommunicationTestLinks() = default;
    // The station computer's address; none without the network component.
    virtual std::optional<std::string> StationAddress() = 0;
    // The echo of `count` requests to `host`: the longest reply time in ms, or 0xFFFFFFFF when one got none.
    virtual std::uint32_t Ping(std::uint32_t count, const std::string& host) = 0;
    // The result screen of `address` at `step` (0 the entry, 1 running, 2 passed, 3 failed).
    virtual void ShowResult(const std::string& address, int step) = 0;
    // The test's result to the bridge: the ping's result and the address.
    virtual void SendResult(int result, const std::string& address) = 0;
    // The screen's own test request for the address shown.
    virtual void AskTest() = 0;
};

struct CommunicationTestPorts {
    IDeviceTestsScreens* commands = nullptr;
    ICommunicationTestLinks* links = nullptr;
    IDeviceTestsHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class CommunicationTest {
public:
    static constexpr int kFunction = 33;
    static constexpr int kNoReply = -1;
    static constexpr int kNoAddress = -2;

    explicit CommunicationTest(const CommunicationTestPorts& ports) : m_ports(ports) {}

    static std::span<const ScreenRoute<CommunicationTest>> ScreenRoutes();

    void Begin();
    MaintenanceStep OnScreen(const MMIScreenEvent& screen);
    // 1 passed (a reply time of 0 counts 1), -1 no reply, -2 not a dotted IPv4 address.
    int PingAddress(const std::string& address);

private:
    MaintenanceStep BackToTestMenu();
    void Trace(int level, const std::string& text) const;

    const CommunicationTestPorts m_ports;
};
