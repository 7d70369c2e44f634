// The communication test through its ports: only a dotted IPv4 address is
// pinged, the ping's answer becomes the test's result, and the result is sent
// and shown as passed or failed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Appli/src/maintenance/devicetests/CommunicationTest.h"
#include "Appli/src/maintenance/devicetests/DeviceTests.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "mmi/MMICodes.h"

namespace {

// Plays the network and the screen for the communication test. The ping's answer is set beforehand
// and returned at once, so a whole test runs within one call; the shown steps and the sent results
// are kept in separate lists, which means their order relative to each other is not checked.
class NetworkLinks : public ICommunicationTestLinks {
public:
    // An empty optional means the station has no address to propose.
    std::optional<std::string> StationAddress() override { return station; }
    std::uint32_t Ping(std::uint32_t, const std::string& host) override {
        pinged.push_back(host);
        return answer;
    }
    void ShowResult(const std::string& address, int step) override { shown.emplace_back(address, step); }
    void SendResult(int result, const std::string& address) override { sent.emplace_back(address, result); }
    void AskTest() override { ++asked; }
    std::optional<std::string> station;
    std::uint32_t answer = 0;
    std::vector<std::string> pinged;
    std::vector<std::pair<std::string, int>> shown;
    std::vector<std::pair<std::string, int>> sent;
    int asked = 0;
};

class NetworkCommands : public IDeviceTestsScreens {
public:
    void SendTestCommand(std::int32_t command, int, std::int32_t status, std::initializer_list<std::int32_t>) override {
        sent.emplace_back(command, status);
    }
    void SendGrid(const MMIMaintGridMsg&) override {}
    void ShowTestMenu() override {}
    std::vector<std::pair<std::int32_t, std::int32_t>> sent;
};

MMIScreenEvent NetworkScreen(std::int16_t code, const std::string& address = {}) {
    MMIScreenEvent screen;
    screen.code = code;
    // Copies without a length check, so the address must fit the record's field.
    std::copy(address.begin(), address.end(), screen.record.ipAddress.begin());
    return screen;
}

class CommunicationTestTest : public ::testing::Test {
protected:
    NetworkLinks links;
    NetworkCommands commands;
    // The two null ports are not used by the paths driven here.
    CommunicationTest unit{CommunicationTestPorts{&commands, &links, nullptr, nullptr}};
};

TEST_F(CommunicationTestTest, OnlyADottedAddressIsPingedAndItsAnswerIsTheResult) {
    struct Case {
        const char* address;
        std::uint32_t answer;
        int result;
    };
    // Answer 0 becomes result 1 and other answers pass through as they are, such as 25. 0xFFFFFFFF
    // becomes -1, while 0x80000000, too large for a signed result, is held at INT32_MAX. A text
    // that is no full dotted address gives -2.
    for (const Case& c : {Case{"10.0.0.1", 0, 1}, Case{"10.0.0.1", 25, 25}, Case{"10.0.0.1", 0xFFFFFFFF, -1},
                          Case{"10.0.0.1", 0x80000000, INT32_MAX}, Case{"host; reboot", 0, -2}, Case{"10.0.0", 0, -2},
                          Case{"", 0, -2}}) {
        links.answer = c.answer;
        links.pinged.clear();
        EXPECT_EQ(unit.PingAddress(c.address), c.result) << c.address << " " << c.answer;
        // A result of -2 must mean that no ping went out at all, whatever answer was waiting.
        EXPECT_EQ(links.pinged.size(), c.result == -2 ? 0u : 1u) << c.address;
    }
}

TEST_F(CommunicationTestTest, TheTypedAddressIsPingedAndItsResultSentAndShown) {
    unit.Begin();
    links.station = "192.168.1.9";
    unit.Begin();
    // Without a station address the screen opens on 0.0.0.0. Both openings use step 0.
    EXPECT_EQ(links.shown, (std::vector<std::pair<std::string, int>>{{"0.0.0.0", 0}, {"192.168.1.9", 0}}));
    links.shown.clear();

    EXPECT_EQ(unit.OnScreen(NetworkScreen(E_TEST_SC_COM, "10.1.2.3")), MaintenanceStep::Stay());
    links.answer = 0xFFFFFFFF;
    EXPECT_EQ(unit.OnScreen(NetworkScreen(E_TEST_SC_COM, "10.1.2.4")), MaintenanceStep::Stay());
    EXPECT_EQ(links.sent, (std::vector<std::pair<std::string, int>>{{"10.1.2.3", 1}, {"10.1.2.4", -1}}));
    // Each test shows step 1 before its ping, then 2 when the result is 1, or 3 when it is -1.
    EXPECT_EQ(links.shown, (std::vector<std::pair<std::string, int>>{
                               {"10.1.2.3", 1}, {"10.1.2.3", 2}, {"10.1.2.4", 1}, {"10.1.2.4", 3}}));

    MMIScreenEvent key = NetworkScreen(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD));
    key.typed = "2";
    EXPECT_EQ(unit.OnScreen(key), MaintenanceStep::Stay());
    key.typed = "1";
    EXPECT_EQ(unit.OnScreen(key), MaintenanceStep::Stay());
    // Two keys, one request: only one of "2" and "1" asks for the test.
    EXPECT_EQ(links.asked, 1);
    EXPECT_EQ(unit.OnScreen(NetworkScreen(MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD))),
              MaintenanceStep::To(STATE_MAINTENANCE_HW_MAINTEN_MANAGER_MENU));
}

}  // namespace
