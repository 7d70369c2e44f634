#pragma once
// Every lock of the program, by name; their ranks are in the one table, platform/LockRanks.cpp.
// A thread takes locks in rising rank only: the outer layers first, the leaves last.

namespace platform {

struct LockId {
    const char* name;
    int rank;
};

namespace locks {

// The mode manager's lock and a component's own (held over its handlers): never held across a
// pause (platform/Pause.h) nor a call that may wait.
bool IsComponentLock(const LockId& id);

extern const LockId kMode;
extern const LockId kCentralProxy;
extern const LockId kDiskMonitor;
extern const LockId kThreadedComponent;
extern const LockId kApplication;
extern const LockId kMmi;
extern const LockId kMsgCom;
extern const LockId kFileCom;
extern const LockId kSecurityAgent;
extern const LockId kTicketProcessing;
extern const LockId kAlarmManager;
extern const LockId kLog;
extern const LockId kTimeWatcher;
extern const LockId kVersion;
extern const LockId kCardReaderExchange;
extern const LockId kCashElementStateCall;
extern const LockId kCashTagWrite;
extern const LockId kDispenserExchange;
extern const LockId kMsgComPortMove;
extern const LockId kMsgComClient;
extern const LockId kServitudeUseMode;
extern const LockId kTicketLibrary;
extern const LockId kVersionHandler;
extern const LockId kCardReaderMac;
extern const LockId kAutomatonTimers;
extern const LockId kCaptionTrail;
extern const LockId kCashAnswer;
extern const LockId kCashPeriphCounters;
extern const LockId kCashPrefix;
extern const LockId kCashState;
extern const LockId kDispenserAnswer;
extern const LockId kDispenserVersions;
extern const LockId kEqControllerHandler;
extern const LockId kIncidentWatch;
extern const LockId kMenuFunctions;
extern const LockId kMmiPrint;
extern const LockId kMmiStatus;
extern const LockId kMmiVersion;
extern const LockId kModeStartupEvents;
extern const LockId kReceiptLayouts;
extern const LockId kReceiptPrinter;
extern const LockId kReceiptTexts;
extern const LockId kServiceLibraries;
extern const LockId kServitudeModes;
extern const LockId kStateGrids;
extern const LockId kUdpWarned;
extern const LockId kUdpWorkers;
extern const LockId kDispatcher;
extern const LockId kSubscription;
extern const LockId kCashAlarms;
extern const LockId kFinancialCounter;
extern const LockId kHistory;
extern const LockId kMaintenanceCounter;
extern const LockId kParameters;
extern const LockId kProcessMonitor;
extern const LockId kContextFiles;
extern const LockId kParameterTables;
extern const LockId kTimerManager;
extern const LockId kMessageQueue;
extern const LockId kTrace;
extern const LockId kConsoleTrace;

}  // namespace locks
}  // namespace platform
