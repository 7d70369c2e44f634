// The rank table: one line a lock, grouped by rank (platform/LockRanks.h names the ranks).
#include "platform/LockRanks.h"

namespace platform::locks {
namespace lockrank {

// The mode manager, which owns the components and starts and stops them.
constexpr int kModeManager = 100;
// The application, whose automatons drive the components below through their interfaces; they
// post to it and read its published state, never its lock.
constexpr int kApplicationLayer = 150;
// The version manager, which asks the central proxy for files and answers through it.
constexpr int kCentralClient = 170;
// A component's own lock, held over each of its handlers and public operations. Peers share
// this rank: no component takes another's lock under its own.
constexpr int kComponent = 200;
// The links the central proxy drives: the message link and the file transfers.
constexpr int kCentralLink = 250;
// One call or exchange at a time, taken under the component's lock.
constexpr int kComponentCall = 300;
// A step inside such a call: the card reader's exchange inside its MAC steps.
constexpr int kComponentCallInner = 310;
// A component's state (tables, records, status), held briefly and never across a call out.
constexpr int kComponentState = 400;
// The services every component calls at once, under its own lock: they call no component back
// under theirs. The log has the security agent sign its closed files, and both raise alarms.
constexpr int kLogService = 450;
constexpr int kSigningService = 460;
constexpr int kAlarmService = 470;
// Settings, counters and histories, read and booked under a component's lock.
constexpr int kData = 600;
// The maintenance counters, which the financial counter reads and books under its lock.
constexpr int kLinkedCounters = 605;
// A table inside those.
constexpr int kDataTable = 610;
// The timer manager.
constexpr int kTimers = 700;
// A component's list of subscriptions, and the event dispatcher: what holds a lock posts events.
constexpr int kSubscription = 740;
constexpr int kDispatcher = 750;
// An event queue.
constexpr int kQueue = 800;
// A trace file.
constexpr int kTrace = 900;
// The console, which a trace writes to.
constexpr int kConsole = 910;

}  // namespace lockrank

bool IsComponentLock(const LockId& id) { return id.rank <= lockrank::kCentralLink; }

constinit const LockId kMode{"CMode", lockrank::kModeManager};

constinit const LockId kApplication{"CApplication", lockrank::kApplicationLayer};

constinit const LockId kVersion{"CVersion", lockrank::kCentralClient};

constinit const LockId kCentralProxy{"CCentralProxyKIV", lockrank::kComponent};
constinit const LockId kDiskMonitor{"CDiskMonitor", lockrank::kComponent};
constinit const LockId kThreadedComponent{"CThreadedComponent", lockrank::kComponent};
constinit const LockId kMmi{"CKIVMMI", lockrank::kComponent};
constinit const LockId kTicketProcessing{"CTicketProcessing", lockrank::kComponent};
constinit const LockId kTimeWatcher{"CTimeWatcher", lockrank::kComponent};

constinit const LockId kFileCom{"CFileCom", lockrank::kCentralLink};
constinit const LockId kMsgCom{"CMsgCom_v2", lockrank::kCentralLink};

constinit const LockId kCardReaderExchange{"CCSCReader exchange", lockrank::kComponentCallInner};
constinit const LockId kCashElementStateCall{"CRororoduz element state call", lockrank::kComponentCall};
constinit const LockId kCashTagWrite{"CRororoduz tag write", lockrank::kComponentCall};
constinit const LockId kDispenserExchange{"CMediaDispenser exchange", lockrank::kComponentCall};
constinit const LockId kMsgComPortMove{"CMsgCom_v2 port move", lockrank::kComponentCall};
constinit const LockId kMsgComClient{"CMsgCom_v2 central client", lockrank::kComponentCall};
constinit const LockId kServitudeUseMode{"CServitude use mode", lockrank::kComponentCall};
constinit const LockId kTicketLibrary{"CTicketProcessing library", lockrank::kComponentCall};
constinit const LockId kVersionHandler{"CVersionHandler", lockrank::kComponentCall};

constinit const LockId kCardReaderMac{"CCSCReader MAC steps", lockrank::kComponentCall};

constinit const LockId kAutomatonTimers{"AutomatonTimers", lockrank::kComponentState};
constinit const LockId kCaptionTrail{"CCaptionTrail", lockrank::kComponentState};
constinit const LockId kCashAnswer{"CRororoduz answer hand-over", lockrank::kComponentState};
constinit const LockId kCashPeriphCounters{"CRororoduzPeriph counters", lockrank::kComponentState};
constinit const LockId kCashPrefix{"CRororoduz log prefix", lockrank::kComponentState};
constinit const LockId kCashState{"CRororoduz state", lockrank::kComponentState};
constinit const LockId kDispenserAnswer{"CDispenserAnswer", lockrank::kComponentState};
constinit const LockId kDispenserVersions{"CMediaDispenser versions", lockrank::kComponentState};
constinit const LockId kEqControllerHandler{"EqController handler", lockrank::kComponentState};
constinit const LockId kIncidentWatch{"CIncidentHistoryProcessing watch", lockrank::kComponentState};
constinit const LockId kMenuFunctions{"CMenuFunctions", lockrank::kComponentState};
constinit const LockId kMmiPrint{"CMMIAnswers print", lockrank::kComponentState};
constinit const LockId kMmiStatus{"CKIVMMI status", lockrank::kComponentState};
constinit const LockId kMmiVersion{"KIVMMIVersion", lockrank::kComponentState};
constinit const LockId kModeStartupEvents{"CMode startup events", lockrank::kComponentState};
constinit const LockId kReceiptLayouts{"CReceiptLayouts", lockrank::kComponentState};
constinit const LockId kReceiptPrinter{"CReceiptPrinter state", lockrank::kComponentState};
constinit const LockId kReceiptTexts{"ReceiptTextConfig", lockrank::kComponentState};
constinit const LockId kServiceLibraries{"ServiceDllMapper", lockrank::kComponentState};
constinit const LockId kServitudeModes{"CServitude mode table", lockrank::kComponentState};
constinit const LockId kStateGrids{"StateGrids", lockrank::kComponentState};
constinit const LockId kUdpWarned{"CUdpConnector warnings", lockrank::kComponentState};
constinit const LockId kUdpWorkers{"CUdpConnector workers", lockrank::kComponentState};

constinit const LockId kLog{"CLog", lockrank::kLogService};
constinit const LockId kSecurityAgent{"CSecurityAgentKIV", lockrank::kSigningService};
constinit const LockId kAlarmManager{"CAlarmManager", lockrank::kAlarmService};

constinit const LockId kCashAlarms{"CStaticCommonBase alarms", lockrank::kData};
constinit const LockId kFinancialCounter{"CFinancialCounter", lockrank::kData};
constinit const LockId kHistory{"HistoryKeeper", lockrank::kData};
constinit const LockId kParameters{"CParameters", lockrank::kData};
constinit const LockId kProcessMonitor{"CProcessMonitor", lockrank::kData};

constinit const LockId kMaintenanceCounter{"CMaintenanceCounter", lockrank::kLinkedCounters};

constinit const LockId kContextFiles{"ContextFileRegistry", lockrank::kDataTable};
constinit const LockId kParameterTables{"CParameterTables", lockrank::kDataTable};

constinit const LockId kTimerManager{"CTimerManager", lockrank::kTimers};

constinit const LockId kSubscription{"CSubscription", lockrank::kSubscription};
constinit const LockId kDispatcher{"CDispatcher", lockrank::kDispatcher};

constinit const LockId kMessageQueue{"CMessageQueue", lockrank::kQueue};

constinit const LockId kTrace{"CTrace", lockrank::kTrace};

constinit const LockId kConsoleTrace{"CConsoleTrace", lockrank::kConsole};

}  // namespace platform::locks
