// The agent's answers on the device test screens, each routed to its unit:
// the devices' self tests, the communication test, the loudspeaker, the top
// panel, the light and peripheral tests and the token dispenser's test. The
// doors' alarm test answers with its door command's result besides its step.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/CommunicationTest.h"
#include "Appli/src/maintenance/devicetests/DeviceSelfTests.h"
#include "Appli/src/maintenance/devicetests/DeviceTests.h"
#include "Appli/src/maintenance/devicetests/LoudSpeakerTest.h"
#include "Appli/src/maintenance/devicetests/TokenDispenserTest.h"
#include "Appli/src/maintenance/devicetests/TopPanelTest.h"

void CMaintenanceAutomaton::SetDeviceTestScreenHandlers() {
    Route(m_deviceSelfTests, DeviceSelfTests::ScreenRoutes());
    Route(m_communicationTest, CommunicationTest::ScreenRoutes());
    Route(m_loudSpeakerTest, LoudSpeakerTest::ScreenRoutes());
    Route(m_topPanelTest, TopPanelTest::ScreenRoutes());
    Route(m_deviceTests, DeviceTests::ScreenRoutes());
    Route(m_tokenDispenserTest, TokenDispenserTest::ScreenRoutes());
}
