// The device command screens on the automaton: the unit made at activation
// with its ports, the entries and the agent's answers handed to it, and the
// ports on the screens, the token dispenser, the settings, the removable
// disks, the state and the agent's timer.
#include <list>
#include <memory>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devices/DeviceCommandLinks.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "mmi/IMaintenanceMmi.h"
#include "platform/RemovableMedia.h"
#include "platform/Utf16.h"
#include "Services/framework/IDispenser.h"

namespace {
// The length limit Setting hands to the ini file reader, whichever key is asked for.
constexpr std::size_t kFolderChars = 260;
}  // namespace

void CMaintenanceAutomaton::MakeDeviceCommands() {
    // The unit is dropped before its links are replaced, because its ports point at them; in the
    // other order it would hold dangling pointers until it was made again.
    m_deviceCommands.reset();
    m_deviceCommandLinks = std::make_unique<DeviceCommandLinks>(*this);
    DeviceCommandPorts ports;
    // Screens and dispenser are passed as null when they do not exist at this moment, so the unit
    // can tell from the port alone. A service that turns up later is noticed only when this method
    // runs again. The link methods still test the service at each call.
    ports.screens = m_pMaintenanceMmi != nullptr ? m_deviceCommandLinks.get() : nullptr;
    ports.cash = m_peers.cashCommands;
    ports.dispenser = m_n.cstDispenser != nullptr ? m_deviceCommandLinks.get() : nullptr;
    ports.counters = m_n.financialCounter;
    ports.maintenanceCounters = m_n.maintenanceCounter;
    ports.reports = m_deviceCommandLinks.get();
    ports.files = m_deviceCommandLinks.get();
    ports.host = m_deviceCommandLinks.get();
    // The unit works on the automaton's own m_devices, the same object from which
    // ShowCommandResult and ShowAmountResult read the command flag.
    ports.command = &m_devices;
    ports.trace = m_pTrace;
    m_deviceCommands = std::make_unique<DeviceCommandScreens>(ports);
}

void CMaintenanceAutomaton::MakeCashReports() {
    // The same order as in MakeDeviceCommands, and for the same reason: the reports keep a pointer
    // to the links.
    m_cashReports.reset();
    m_cashReportLinks = std::make_unique<CashReportLinks>(*this);
    CashCommandReportsPorts ports;
    // The central proxy and the counter are handed over directly and as they are now; only the
    // agent's id and type go through the links, which look them up when asked.
    ports.central = m_n.centralProxy;
    ports.counters = m_n.maintenanceCounter;
    ports.agent = m_cashReportLinks.get();
    ports.trace = m_pTrace;
    m_cashReports = std::make_unique<CashCommandReports>(ports);
}

void CMaintenanceAutomaton::GenerateMaintenanceReport(const SDisRecord* report) {
    // Until MakeCashReports has run, this and the three send methods below do nothing.
    if (m_cashReports != nullptr) m_cashReports->Generate(report);
}

void CMaintenanceAutomaton::SendBnaEncashReport(std::int32_t amount) {
    if (m_cashReports != nullptr) m_cashReports->SendBanknoteEncash(amount);
}

void CMaintenanceAutomaton::SendChsEncashReport(std::int32_t amount) {
    if (m_cashReports != nullptr) m_cashReports->SendCoinEncash(amount);
}

void CMaintenanceAutomaton::SendHopperReport(const std::uint8_t* dispenseRecord, std::size_t length) {
    if (m_cashReports != nullptr) m_cashReports->SendHopperReport(dispenseRecord, length);
}

void CMaintenanceAutomaton::SetDeviceCommandScreenHandlers() {
    // The routes belong to the class and not to one object, so the table is the same however often
    // the unit is made again.
    Route(m_deviceCommands, DeviceCommandScreens::ScreenRoutes());
}

// The entries.

#define KIV_MAINTENANCE_DEFINE_COMMAND(state, entry, caption, command, amount, timer)                          \
    int CMaintenanceAutomaton::entry() {                                                                       \
        if (m_deviceCommands != nullptr)                                                                       \
            m_deviceCommands->BeginCommand(state, #entry, caption, CashDeviceCommand::command, amount, timer); \
        return AUTOMATON_OK;                                                                                   \
    }
// Each row of the list becomes one entry method that opens its command through BeginCommand, with
// the method's own name passed as text by #entry. A further command of this plain kind needs a row
// in the list and no method written here.
KIV_MAINTENANCE_DEVICE_COMMANDS(KIV_MAINTENANCE_DEFINE_COMMAND)
#undef KIV_MAINTENANCE_DEFINE_COMMAND

int CMaintenanceAutomaton::BeginMaintanWaitRororoduz() {
    // The present state has to be stored before the next line overwrites it; afterwards the way
    // back would lead to the waiting state itself.
    m_managerMenus->ReturnTo(m_state);
    m_state = STATE_MAINTEN_WAIT_RORORODUZ;
    Line(CTrace::kDebug, AutomatonText("BeginMaintanWaitRororoduz - return state - %d", m_managerMenus->ReturnState()));
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginMaintAllModuleInit() {
    // Like the entries after it, this one leaves m_state alone and answers AUTOMATON_OK with or
    // without the unit. The unit can set the state itself through the Enter port; without the unit
    // the automaton stays where it was.
    if (m_deviceCommands != nullptr) m_deviceCommands->BeginAllModuleInit();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginTDReset() {
    if (m_deviceCommands != nullptr) m_deviceCommands->BeginTokenDispenserReset();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginBnaUpdateFirmware() {
    // The three firmware entries share one file selection and differ only in the state and the
    // name they pass, so the state must be the right one for the unit to know which download was
    // asked for.
    if (m_deviceCommands != nullptr)
        m_deviceCommands->BeginFirmwareSelection(STATE_MAINTENANCE_BNA_UPDATE_FIRMWARE, "BeginBnaUpdateFirmware");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginFirmwareDownloadTD() {
    if (m_deviceCommands != nullptr)
        m_deviceCommands->BeginFirmwareSelection(STATE_MAINTENANCE_TD_FIRMWARE_DOWNLOAD, "BeginFirmwareDownloadTD");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginFirmwareDownloadF56() {
    if (m_deviceCommands != nullptr)
        m_deviceCommands->BeginFirmwareSelection(STATE_MAINTENANCE_F56_FIRMWARE_DOWNLOAD, "BeginFirmwareDownloadF56");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginBNRBoxState() {
    // The four box state entries share one grid and differ in the state, the name and the list of
    // numbers. The lists vary in length, from three numbers for BeginTDBoxState to seventeen for
    // BeginCHSBoxState, so the grid cannot count on a fixed size.
    if (m_deviceCommands != nullptr)
        m_deviceCommands->BeginBoxStateGrid(STATE_BNR_BOX_STATUS, "BeginBNRBoxState",
                                            {10, 11, 134, 135, 136, 137, 138});
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginCHSBoxState() {
    if (m_deviceCommands != nullptr)
        m_deviceCommands->BeginBoxStateGrid(STATE_CHS_BOX_STATUS, "BeginCHSBoxState",
                                            {8, 9, 12, 13, 16, 17, 20, 21, 22, 23, 24, 25, 129, 130, 131, 132, 133});
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginBIDBoxState() {
    if (m_deviceCommands != nullptr)
        m_deviceCommands->BeginBoxStateGrid(STATE_BID_BOX_STATUS, "BeginBIDBoxState", {182, 183, 184, 185, 186, 187});
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginTDBoxState() {
    if (m_deviceCommands != nullptr)
        m_deviceCommands->BeginBoxStateGrid(STATE_TD_BOX_STATUS, "BeginTDBoxState", {0, 1, 4});
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginTDReaderSamID() {
    if (m_deviceCommands != nullptr) m_deviceCommands->BeginReaderSamId();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginTDReaderFirmwareVersion() {
    if (m_deviceCommands != nullptr) m_deviceCommands->BeginReaderFirmwareVersion();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginEodImport() {
    // Import and export are one exchange told apart by this flag: true here, false in
    // BeginTxnExport.
    if (m_deviceCommands != nullptr) m_deviceCommands->BeginDiskExchange(true);
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginTxnExport() {
    if (m_deviceCommands != nullptr) m_deviceCommands->BeginDiskExchange(false);
    return AUTOMATON_OK;
}

// The ports.

void CMaintenanceAutomaton::DeviceCommandLinks::ShowCommandResult(int caption, int status, const std::string& value) {
    // An empty value goes to the screen as a null pointer, not as an empty text. Otherwise the
    // pointer leads into the caller's string and is good only as long as that string lives.
    if (IMaintenanceMmi* const screens = m_automaton.Screens())
        (void)screens->DisplayDeviceCommandResult(caption, status, m_automaton.m_devices.CommandFlag(),
                                                  value.empty() ? nullptr : value.c_str());
}

void CMaintenanceAutomaton::DeviceCommandLinks::ShowAmountResult(int caption, int status, const std::string& value) {
    // The value follows the same rule as in ShowCommandResult: null when empty, else a pointer
    // into the caller's string.
    if (IMaintenanceMmi* const screens = m_automaton.Screens())
        (void)screens->DisplayDeviceAmountResult(caption, status, m_automaton.m_devices.CommandFlag(),
                                                 value.empty() ? nullptr : value.c_str());
}

void CMaintenanceAutomaton::DeviceCommandLinks::ShowFiles(int caption, const std::vector<std::string>& names) {
    IMaintenanceMmi* const screens = m_automaton.Screens();
    if (screens == nullptr) return;
    // The screen takes a list of UTF-16 names, so each one is converted, in the order given; an
    // answer by position therefore fits the caller's own list.
    std::list<std::u16string> wide;
    for (const std::string& name : names) wide.push_back(platform::ToUtf16(name));
    (void)screens->DisplayFileSelection(caption, wide);
}

void CMaintenanceAutomaton::DeviceCommandLinks::ShowFirmwareProgress(int caption, int stage, int percent) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens())
        (void)screens->DisplayFirmwareUpdateProgress(caption, stage, percent);
}

void CMaintenanceAutomaton::DeviceCommandLinks::ShowAccountingState(const MMIMaintGridMsg& grid) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->DisplayAccountingState(grid);
}

void CMaintenanceAutomaton::DeviceCommandLinks::ShowSamIdUnread() {
    // This port shows only the unread case, with 0 and no text; it has no parameter for an id.
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->DisplaySamId(0, nullptr);
}

void CMaintenanceAutomaton::DeviceCommandLinks::ShowFirmwareVersionUnread(int caption) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens())
        (void)screens->DisplayFirmwareVersion(caption, 0, nullptr);
}

void CMaintenanceAutomaton::DeviceCommandLinks::Reinitialise() {
    // The dispenser's answer is dropped, as the port has no result to give back.
    if (m_automaton.m_n.cstDispenser != nullptr) (void)m_automaton.m_n.cstDispenser->IntaInitialization();
}

bool CMaintenanceAutomaton::DeviceCommandLinks::StartFirmwareDownload(const std::string& path) {
    // A missing dispenser and any answer other than 0 both count as not started.
    return m_automaton.m_n.cstDispenser != nullptr &&
           m_automaton.m_n.cstDispenser->SendStartFirmwareDownload(path) == 0;
}

bool CMaintenanceAutomaton::DeviceCommandLinks::SamIdFailed() {
    // Without a dispenser the answer is false, the same as for a call that returned 0, so false
    // alone does not prove that a request went out. The unit's dispenser port is null in that
    // case, which is the way to tell. FirmwareVersionFailed works alike.
    return m_automaton.m_n.cstDispenser != nullptr && m_automaton.m_n.cstDispenser->GetSamID() != 0;
}

bool CMaintenanceAutomaton::DeviceCommandLinks::FirmwareVersionFailed() {
    return m_automaton.m_n.cstDispenser != nullptr && m_automaton.m_n.cstDispenser->GetFirmwareVersion() != 0;
}

std::string CMaintenanceAutomaton::DeviceCommandLinks::Setting(const char* file, const char* section, const char* key) {
    // The reader's own result is dropped, so the caller has only the returned text to judge by.
    std::string value;
    (void)CIniFile(file).GetKey(section, key, value, "", kFolderChars);
    return value;
}

std::vector<std::string> CMaintenanceAutomaton::DeviceCommandLinks::RemovableDrives() {
    return platform::RemovableDrives();
}

FolderCopyOutcome CMaintenanceAutomaton::DeviceCommandLinks::CopyFolder(const std::string& source,
                                                                        const std::string& destination) {
    return CopyFolderFiles(source, destination);
}

// Read at each call, so settings loaded again take effect without making the unit anew.
bool CMaintenanceAutomaton::DeviceCommandLinks::Reporting() { return m_automaton.m_settings.newUdLog; }

void CMaintenanceAutomaton::DeviceCommandLinks::SendHopperReport(const std::array<std::uint8_t, 20>& dispense) {
    // The fixed array goes on as a pointer and a length, always 20 bytes; the record is only
    // borrowed for the call.
    if (m_automaton.m_cashReports != nullptr)
        m_automaton.m_cashReports->SendHopperReport(dispense.data(), dispense.size());
}

void CMaintenanceAutomaton::DeviceCommandLinks::SendBanknoteEncash(std::int32_t amount) {
    if (m_automaton.m_cashReports != nullptr) m_automaton.m_cashReports->SendBanknoteEncash(amount);
}

void CMaintenanceAutomaton::DeviceCommandLinks::SendCoinEncash(std::int32_t amount) {
    if (m_automaton.m_cashReports != nullptr) m_automaton.m_cashReports->SendCoinEncash(amount);
}

int CMaintenanceAutomaton::DeviceCommandLinks::State() { return m_automaton.m_state; }

// Only the state is set: no entry is run and m_nextState stays as it is. The unit is itself called
// from entries, so running one here could lead back into it.
void CMaintenanceAutomaton::DeviceCommandLinks::Enter(int state) { m_automaton.m_state = state; }

void CMaintenanceAutomaton::DeviceCommandLinks::RelaunchAgentTimer(int function) {
    m_automaton.RelaunchTimer(function);
}

// The state last stored with ReturnTo, as BeginMaintanWaitRororoduz does before it starts to wait.
int CMaintenanceAutomaton::DeviceCommandLinks::ReturnState() { return m_automaton.m_managerMenus->ReturnState(); }

// Id and type are looked up at each call, so a report carries the agent of that moment and not the
// one present when the links were made.
std::int32_t CMaintenanceAutomaton::CashReportLinks::AgentId() { return m_automaton.CurrentAgent().agentId; }

std::int32_t CMaintenanceAutomaton::CashReportLinks::AgentType() { return m_automaton.m_agent.Type(); }

void CMaintenanceAutomaton::DeviceCommandLinks::StateLine() { m_automaton.NewScreenStateLine(); }

std::string CMaintenanceAutomaton::DeviceCommandLinks::KeyedText(const CKIVEvent& event) {
    return m_automaton.NewScreenKeyedText(event);
}
