#pragma once
// The maintenance interfaces of the components the automaton's handlers use,
// looked up once at activation; a null one is absent.
class IAddValueReaderTests;
class IAgentDeviceScreens;
class IAgentSystemScreens;
class IAgentTestScreens;
class IApplicationSecurity;
class ICardPresence;
class ICardReceiverTrash;
class ICashAcceptanceTest;
class ICashDeviceTests;
class IChangeModuleCash;
class IDeviceTest;
class IDeviceTestScreens;
class IMaintenanceBoxCash;
class IMaintenanceCash;
class IMaintenanceCashCommands;
class IModeVersion;
class IMsgCom;
class IReceiptPage;
class IReceiptPrinterTest;
class IRecyclerScreens;
class IServitudeTests;
class ITemperatureTest;
class ITicketProcessing;

struct MaintenancePeers {
    // The user-interface bridge's screens.
    IAgentTestScreens* testScreens = nullptr;
    IAgentSystemScreens* systemScreens = nullptr;
    IAgentDeviceScreens* deviceScreens = nullptr;
    IDeviceTestScreens* deviceTestScreens = nullptr;
    IRecyclerScreens* recyclerScreens = nullptr;
    // The cash service's maintenance sides.
    IMaintenanceCash* cash = nullptr;
    ICashDeviceTests* cashTests = nullptr;
    ICashAcceptanceTest* acceptanceCash = nullptr;
    IMaintenanceBoxCash* boxCash = nullptr;
    IMaintenanceCashCommands* cashCommands = nullptr;
    IChangeModuleCash* changeModule = nullptr;
    // The device tests of the servitude, the front reader, the bank-card terminal and the printer.
    IServitudeTests* servitudeTests = nullptr;
    ITemperatureTest* temperatureTest = nullptr;
    IDeviceTest* readerTest = nullptr;
    ICardPresence* cardPresence = nullptr;
    IDeviceTest* terminalTest = nullptr;
    IReceiptPrinterTest* printerTest = nullptr;
    IReceiptPage* receiptPage = nullptr;
    ICardReceiverTrash* cardTrash = nullptr;
    IAddValueReaderTests* addValueTests = nullptr;
    // The message communication, the version manager, the security agent and the ticket processing.
    IMsgCom* msgCom = nullptr;
    IModeVersion* version = nullptr;
    IApplicationSecurity* security = nullptr;
    ITicketProcessing* tickets = nullptr;
};
