#pragma once
// The components the application reaches, each through the interface it
// calls, looked up at activation; a null one is absent.
class IAlarmManager;
class IApplicationAddValue;
class IApplicationCash;
class IApplicationMmi;
class IApplicationReader;
class IApplicationReceiver;
class IApplicationReceiptPrinter;
class IApplicationSecurity;
class ICentralProxyKIV;
class IComponent;
class IDispenser;
class IFinancialCounter;
class IMaintenanceCounter;
class IModeLedBoard;
class IModeServitude;
class IParameters;
class ITicketProcessing;

struct ApplicationNeighbours {
    // Needed: without one of these the application does not start.
    IParameters* parameters = nullptr;
    IFinancialCounter* financialCounter = nullptr;
    IMaintenanceCounter* maintenanceCounter = nullptr;
    ICentralProxyKIV* centralProxy = nullptr;
    IApplicationMmi* mmi = nullptr;
    ITicketProcessing* ticketProcessing = nullptr;
    IModeServitude* servitude = nullptr;
    IApplicationAddValue* addValueReader = nullptr;
    IAlarmManager* alarmManager = nullptr;
    // Optional.
    IApplicationReader* frontReader = nullptr;
    IModeLedBoard* ledBoard = nullptr;
    IApplicationCash* cash = nullptr;
    IComponent* bankCardReader = nullptr;
    IApplicationReader* backReader = nullptr;
    IDispenser* tfcDispenser = nullptr;
    IDispenser* ctDispenser = nullptr;
    IDispenser* cscDispenser = nullptr;
    IDispenser* cstDispenser = nullptr;
    IApplicationReceiptPrinter* receiptPrinter = nullptr;
    IComponent* topPanel = nullptr;
    IComponent* cscReceiver = nullptr;
    IApplicationSecurity* security = nullptr;
    IApplicationReceiver* receiver = nullptr;
};
