#pragma once
// The components the sales, the payments and the sale's record reach, each
// through the interface its adapter calls. The application finds them once,
// when it is activated (every component exists by then); a null one is absent.
class IAlarmManager;
class IApplicationAddValue;
class IApplicationReader;
class IApplicationReceiptPrinter;
class ICentralProxyKIV;
class IDispenser;
class IMaintenanceCounter;
class IModeCashService;
class IModeServitude;
class IParameters;
class IPaymentCash;
class IReceiptCash;
class IReceiptLayoutPrinter;
class IReceiptPage;
class ISalesMmi;
class ITicketProcessing;

struct SalesPeers {
    ITicketProcessing* ticketProcessing = nullptr;
    // The user-interface bridge; `userInterface` is whether its component exists at all.
    ISalesMmi* mmi = nullptr;
    bool userInterface = false;
    IApplicationReader* frontReader = nullptr;
    IAlarmManager* alarmManager = nullptr;
    ICentralProxyKIV* centralProxy = nullptr;
    IModeServitude* servitude = nullptr;
    IMaintenanceCounter* maintenanceCounter = nullptr;
    IParameters* parameters = nullptr;
    IDispenser* tokenDispenser = nullptr;
    IApplicationAddValue* addValueReader = nullptr;
    // The cash service.
    IPaymentCash* cash = nullptr;
    IModeCashService* cashService = nullptr;
    IReceiptCash* receiptCash = nullptr;
    // The receipt printer.
    IApplicationReceiptPrinter* receiptPrinter = nullptr;
    IReceiptLayoutPrinter* receiptLayouts = nullptr;
    IReceiptPage* receiptPage = nullptr;
};
