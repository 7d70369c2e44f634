/*
 * Runs the ping test of the maintenance screens. Begin shows the station's own address and arms
 * the agent's timer; the screen then sends back the address to try, which OnScreen reads from the
 * event, pings through PingAddress, and reports to both the bridge and the screen. The object
 * keeps no state besides its ports, and each port may be null, in which case its step is skipped
 * or counts as a failed ping.
 */
#include "Appli/src/maintenance/devicetests/CommunicationTest.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/devicetests/DeviceTests.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {
constexpr std::int32_t kRunningMessage = 11;
constexpr std::uint32_t kEchoes = 4;
constexpr std::uint32_t kPingFailed = 0xFFFFFFFF;
constexpr int kEntry = 0;
constexpr int kRunning = 1;
constexpr int kPassed = 2;
constexpr int kFailed = 3;
}  // namespace

std::span<const ScreenRoute<CommunicationTest>> CommunicationTest::ScreenRoutes() {
    // The table is static because the returned span only points at it.
    static constexpr ScreenRoute<CommunicationTest> kRoutes[] = {
        {STATE_MAINTENANCE_EXTERNAL_COM_TEST, &CommunicationTest::OnScreen},
    };
    return kRoutes;
}

void CommunicationTest::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

MaintenanceStep CommunicationTest::BackToTestMenu() {
    if (m_ports.commands != nullptr) m_ports.commands->ShowTestMenu();
    return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
}

int CommunicationTest::PingAddress(const std::string& address) {
    in_addr parsed{};
    // Only a dotted IPv4 address is pinged; anything else is a failed test.
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return kNoAddress;
    const std::uint32_t answer = m_ports.links != nullptr ? m_ports.links->Ping(kEchoes, address) : kPingFailed;
    if (answer == kPingFailed) return kNoReply;
    // A reply time of 0 becomes 1, and a huge one such as 0xFFFFFFFE is capped at 2147483647, so
    // that the cast cannot turn it negative and make it look like -1 or -2.
    return answer == 0 ? 1 : static_cast<int>(std::min<std::uint32_t>(answer, INT32_MAX));
}

void CommunicationTest::Begin() {
    Trace(
        CTrace::kInfo,
        "Begin of CMaintenanceAutomaton::BeginExternalCommunicationTest - new state = STATE_MAINTENANCE_EXTERNAL_COM_TEST");
    // The placeholder address covers both a null port and a station that gives no address, so the
    // entry screen has a text to show either way.
    const std::string address =
        m_ports.links != nullptr ? m_ports.links->StationAddress().value_or("0.0.0.0") : "0.0.0.0";
    if (m_ports.commands != nullptr) m_ports.commands->SendTestCommand(E_TEST_SC_VAL, kFunction, -2, {});
    if (m_ports.links != nullptr) m_ports.links->ShowResult(address, kEntry);
    if (m_ports.host != nullptr) m_ports.host->RelaunchAgentTimer(kFunction);
    Trace(CTrace::kInfo, "End of CMaintenanceAutomaton::BeginExternalCommunicationTest");
}

MaintenanceStep CommunicationTest::OnScreen(const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_TEST_SC_COM: {
            // The field is a fixed array that may be full without a closing zero, hence the
            // bounded length.
            const std::string address(screen.record.ipAddress.data(),
                                      strnlen(screen.record.ipAddress.data(), screen.record.ipAddress.size()));
            if (m_ports.commands != nullptr)
                m_ports.commands->SendTestCommand(E_INFORMATION_MSG, kFunction, 0, {kRunningMessage});
            // The running step is shown before the ping, since its answer is needed before this
            // method can go on.
            if (m_ports.links != nullptr) m_ports.links->ShowResult(address, kRunning);
            Trace(CTrace::kInfo, "Extrenal Communication test -> PING the following IP = " + address);
            const int result = PingAddress(address);
            Trace(CTrace::kInfo, AutomatonText("Extrenal Communication test -> PING Result = %d", result));
            if (m_ports.links != nullptr) {
                m_ports.links->SendResult(result, address);
                // Only the two negative codes mean failure; any reply time, however long, passes.
                m_ports.links->ShowResult(address, result == kNoReply || result == kNoAddress ? kFailed : kPassed);
            }
            if (m_ports.host != nullptr) m_ports.host->RelaunchAgentTimer(kFunction);
            return MaintenanceStep::Stay();
        }
        case MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD):
            // Keying 1 does not ping here: it asks the screen for its own test request. Other
            // numbers are ignored without a trace.
            if (KeyedNumber(screen.typed) == 1 && m_ports.links != nullptr) m_ports.links->AskTest();
            return MaintenanceStep::Stay();
        case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
            // Escape goes to the hardware menu without the ShowTestMenu call that leaving by
            // E_TEST_PERIPH makes.
            return MaintenanceStep::To(STATE_MAINTENANCE_HW_MAINTEN_MANAGER_MENU);
        case E_TEST_PERIPH:
            return BackToTestMenu();
        default:
            Trace(CTrace::kError, AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_EXTERNAL_COM_TEST. UnHandled "
                                                "evtUserType (cf arg) - %d",
                                                static_cast<int>(screen.code)));
            return MaintenanceStep::Stay();
    }
}
