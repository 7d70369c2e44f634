#pragma once
// The maintenance interfaces of the components the automaton's handlers use,
// looked up once at activation; a null one is absent.
class IAgentSystemScreens;
class IAgentTestScreens;
class ICashAcceptanceTest;
class ICashDeviceTests;
class IMaintenanceCash;

struct MaintenancePeers {
    // The user-interface bridge's test and system screens.
    IAgentTestScreens* testScreens = nullptr;
    IAgentSystemScreens* systemScreens = nullptr;
    // The cash service's maintenance, device-test and acceptance-test sides.
    IMaintenanceCash* cash = nullptr;
    ICashDeviceTests* cashTests = nullptr;
    ICashAcceptanceTest* acceptanceCash = nullptr;
};
