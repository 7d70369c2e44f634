// The agent's device command screens: one single command of a cash device
// per state (its screen in progress, the command, a refusal shown at once),
// the all-module and token-dispenser re-initialisations, the three firmware
// selections and their key handling, the box-state grids of the audit
// registers, the token reader's identifier and version, and the exchange of
// files with a removable disk.
#include <algorithm>
#include <array>
#include <cstring>
#include <list>
#include <map>
#include <set>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devices/AuditRegisterText.h"
#include "Appli/src/maintenance/devices/FirmwareFolder.h"
#include "Appli/src/maintenance/devices/RemovableDiskExchange.h"
#include "Appli/src/maintenance/MaintenanceGrid.h"
#include "Data/IFinancialCounter.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "platform/RemovableMedia.h"
#include "platform/Utf16.h"
#include "Services/cash/IMaintenanceCashCommands.h"
#include "Services/framework/IDispenser.h"

namespace {

constexpr int kDone = 1;
constexpr int kFailed = 2;
constexpr int kInProgress = 3;
constexpr int kAllModulesDone = 5;
constexpr int kDownloadStarted = 1;
constexpr int kDownloadDone = 2;
constexpr int kDownloadFailed = 3;

constexpr int kAllModuleCaption = 93;
constexpr int kAllModuleFunction = 5;
constexpr int kTdResetCaption = 97;
constexpr int kTdResetFunction = 721;
constexpr int kRecyclerFirmwareCaption = 99;
constexpr int kRecyclerFirmwareFunction = 697;
constexpr int kTdFirmwareCaption = 100;
constexpr int kBillFirmwareCaption = 101;
constexpr int kImportCaption = 105;
constexpr int kExportCaption = 106;
constexpr int kBoxStateFunction = 18;
constexpr int kSamIdFunction = 645;
constexpr int kReaderFirmwareFunction = 646;
constexpr int kReaderFirmwareCaption = 96;
constexpr std::int32_t kAuditGroup = 3;
constexpr std::size_t kGridTextBytes = 20;
constexpr std::size_t kFolderChars = 260;
constexpr std::size_t kDownloadRequestBytes = 128;

// Where each firmware screen's folder is set, and the separator of the path it builds.
struct FirmwareSource {
    int state;
    const char* file;
    const char* section;
    const char* key;
    int caption;
    char separator;
};

constexpr FirmwareSource kFirmwareSources[] = {
    {STATE_MAINTENANCE_BNA_UPDATE_FIRMWARE, "Version", "Firmware", "BNR Firmware Path", kRecyclerFirmwareCaption, '\\'},
    {STATE_MAINTENANCE_TD_FIRMWARE_DOWNLOAD, "TokenDispenser", "TokenDispenser", "FileToLoadPath", kTdFirmwareCaption,
     '/'},
    {STATE_MAINTENANCE_F56_FIRMWARE_DOWNLOAD, "Rororoduz", "BankNote_Dispenser", "FileToLoadPath", kBillFirmwareCaption,
     '/'},
};

const FirmwareSource* FirmwareSourceOf(int state) {
    for (const FirmwareSource& source : kFirmwareSources)
        if (source.state == state) return &source;
    return nullptr;
}

std::string FirmwareFolderSetting(const FirmwareSource& source) {
    std::string folder;
    (void)CIniFile(source.file).GetKey(source.section, source.key, folder, "", kFolderChars);
    return folder;
}

void ShowNames(IMaintenanceMmi* screens, int caption, const std::vector<std::string>& names) {
    if (screens == nullptr) return;
    std::list<std::u16string> wide;
    for (const std::string& name : names) wide.push_back(platform::ToUtf16(name));
    (void)screens->DisplayFileSelection(caption, wide);
}

}  // namespace

void CMaintenanceAutomaton::SetDeviceCommandScreenHandlers() {
    for (int state = STATE_MAINTENANCE_BNA_RESET; state <= STATE_MAINTENANCE_BNA_PAYBACK; ++state)
        SetMMIStateHandler(state, &CMaintenanceAutomaton::TreatDeviceCommandScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_BNA_UPDATE_FIRMWARE, &CMaintenanceAutomaton::TreatDeviceCommandScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_TD_RESET, &CMaintenanceAutomaton::TreatDeviceCommandScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_TD_FIRMWARE_DOWNLOAD, &CMaintenanceAutomaton::TreatFirmwareDownloadScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_F56_FIRMWARE_DOWNLOAD, &CMaintenanceAutomaton::TreatFirmwareDownloadScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_EOD_IMPORT, &CMaintenanceAutomaton::TreatRemovableDiskScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_TXN_EXPORT, &CMaintenanceAutomaton::TreatRemovableDiskScreen);
}

// The single commands.

int CMaintenanceAutomaton::EnterDeviceCommand(int state, const char* entry, int caption, CashDeviceCommand command,
                                              bool amount, int timer) {
    Line(CTrace::kDebug, AutomatonText("%s - START", entry));
    m_state = state;
    IMaintenanceMmi* const screens = Screens();
    const auto show = [&](int status) {
        if (screens == nullptr) return;
        if (amount)
            (void)screens->DisplayDeviceAmountResult(caption, status, &m_dev.commandInProgress, nullptr);
        else
            (void)screens->DisplayDeviceCommandResult(caption, status, &m_dev.commandInProgress, nullptr);
    };
    if (IMaintenanceCashCommands* const cash = m_peers.cashCommands) {
        show(kInProgress);
        if (state == STATE_MAINTENANCE_CHS_RESET) Line(CTrace::kInfo, "Call CHS_SingleFunc_ReInit");
        const int answer = RunCashDeviceCommand(*cash, command);
        if (answer != 0) {
            Line(CTrace::kError, AutomatonText("%s - the cash service refused the command - %d", entry, answer));
            show(kFailed);
        }
    } else {
        show(kFailed);
    }
    RelaunchTimer(timer);
    Line(CTrace::kDebug, AutomatonText("%s - END - %d", entry, AUTOMATON_OK));
    return AUTOMATON_OK;
}

#define KIV_MAINTENANCE_DEFINE_COMMAND(state, entry, caption, command, amount, timer)                 \
    int CMaintenanceAutomaton::entry() {                                                              \
        return EnterDeviceCommand(state, #entry, caption, CashDeviceCommand::command, amount, timer); \
    }
KIV_MAINTENANCE_DEVICE_COMMANDS(KIV_MAINTENANCE_DEFINE_COMMAND)
#undef KIV_MAINTENANCE_DEFINE_COMMAND

int CMaintenanceAutomaton::BeginMaintanWaitRororoduz() {
    m_ReturnState = m_state;
    m_state = STATE_MAINTEN_WAIT_RORORODUZ;
    Line(CTrace::kDebug, AutomatonText("BeginMaintanWaitRororoduz - return state - %d", m_ReturnState));
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginMaintAllModuleInit() {
    Line(CTrace::kDebug, "BeginMaintAllModuleInit - START");
    m_state = STATE_MAINTENANCE_MAINTEN_ALL_MODULE_INIT;
    if (IMaintenanceMmi* const screens = Screens()) {
        (void)screens->DisplayDeviceCommandResult(kAllModuleCaption, kInProgress, &m_dev.commandInProgress, nullptr);
        if (IMaintenanceCashCommands* const cash = m_peers.cashCommands) (void)cash->IntaInitialization();
        if (m_n.cstDispenser != nullptr) (void)m_n.cstDispenser->IntaInitialization();
        (void)screens->DisplayDeviceCommandResult(kAllModuleCaption, kAllModulesDone, &m_dev.commandInProgress,
                                                  nullptr);
    }
    RelaunchTimer(kAllModuleFunction);
    Line(CTrace::kDebug, "BeginMaintAllModuleInit - END");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginTDReset() {
    Line(CTrace::kDebug, "BeginTDReset - START");
    m_state = STATE_MAINTENANCE_TD_RESET;
    IMaintenanceMmi* const screens = Screens();
    const auto show = [&](int status) {
        if (screens != nullptr)
            (void)screens->DisplayDeviceCommandResult(kTdResetCaption, status, &m_dev.commandInProgress, nullptr);
    };
    if (m_n.cstDispenser != nullptr) {
        show(kInProgress);
        (void)m_n.cstDispenser->IntaInitialization();
        show(kDone);
    } else {
        show(kFailed);
    }
    RelaunchTimer(kTdResetFunction);
    Line(CTrace::kDebug, "BeginTDReset - END");
    return AUTOMATON_OK;
}

// The firmware selections.

int CMaintenanceAutomaton::EnterFirmwareSelection(int state, const char* entry) {
    Line(CTrace::kDebug, AutomatonText("%s - START", entry));
    m_state = state;
    m_exchange.firmwareFiles.clear();
    const FirmwareSource& source = *FirmwareSourceOf(state);
    const bool recycler = state == STATE_MAINTENANCE_BNA_UPDATE_FIRMWARE;
    IMaintenanceMmi* const screens = Screens();
    const auto refuse = [&] {
        if (screens != nullptr)
            (void)screens->DisplayDeviceCommandResult(source.caption, kFailed, &m_dev.commandInProgress, nullptr);
    };
    if (m_peers.cashCommands != nullptr) {
        const FirmwareListing listing = ListFirmwareFolder(FirmwareFolderSetting(source));
        if (!listing.folderSet) {
            Line(CTrace::kWarning, AutomatonText("%s - no firmware folder is set (%s, %s), nothing listed", entry,
                                                 source.file, source.key));
            refuse();
        } else {
            m_exchange.firmwareFiles = listing.files;
            ShowNames(screens, source.caption, listing.files);
        }
    } else if (recycler) {
        refuse();
    }
    if (recycler) RelaunchTimer(kRecyclerFirmwareFunction);
    Line(CTrace::kDebug, AutomatonText("%s - END - %d", entry, AUTOMATON_OK));
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginBnaUpdateFirmware() {
    return EnterFirmwareSelection(STATE_MAINTENANCE_BNA_UPDATE_FIRMWARE, "BeginBnaUpdateFirmware");
}

int CMaintenanceAutomaton::BeginFirmwareDownloadTD() {
    return EnterFirmwareSelection(STATE_MAINTENANCE_TD_FIRMWARE_DOWNLOAD, "BeginFirmwareDownloadTD");
}

int CMaintenanceAutomaton::BeginFirmwareDownloadF56() {
    return EnterFirmwareSelection(STATE_MAINTENANCE_F56_FIRMWARE_DOWNLOAD, "BeginFirmwareDownloadF56");
}

// The file the agent's number chose, handed to its device once checked; 0.
int CMaintenanceAutomaton::StartFirmwareFile(int number) {
    const std::vector<std::string>& files = m_exchange.firmwareFiles;
    const FirmwareSource* const source = FirmwareSourceOf(m_state);
    if (source == nullptr || number < 1 || static_cast<std::size_t>(number) > files.size()) return AUTOMATON_OK;
    const std::string& name = files[static_cast<std::size_t>(number) - 1];
    const std::optional<std::string> path =
        CheckedFirmwarePath(FirmwareFolderSetting(*source), name, source->separator);
    if (!path)
        Line(
            CTrace::kError,
            AutomatonText("TreatAllMMIAll - firmware file %s refused: not a regular file of its folder", name.c_str()));
    IMaintenanceMmi* const screens = Screens();
    switch (m_state) {
        case STATE_MAINTENANCE_BNA_UPDATE_FIRMWARE: {
            const auto show = [&](int status) {
                if (screens != nullptr)
                    (void)screens->DisplayDeviceCommandResult(source->caption, status, &m_dev.commandInProgress,
                                                              nullptr);
            };
            IMaintenanceCashCommands* const cash = m_peers.cashCommands;
            if (!path || cash == nullptr) {
                show(kFailed);
                return AUTOMATON_OK;
            }
            show(kInProgress);
            show(cash->KIV_BNA_UpdateFirmware(*path) == 0 ? kDone : kFailed);
            return AUTOMATON_OK;
        }
        case STATE_MAINTENANCE_TD_FIRMWARE_DOWNLOAD: {
            if (m_n.cstDispenser == nullptr) return AUTOMATON_OK;
            const auto progress = [&](int stage) {
                if (screens != nullptr) (void)screens->DisplayFirmwareUpdateProgress(source->caption, stage, -1);
            };
            if (path) progress(kDownloadStarted);
            if (path && m_n.cstDispenser->SendStartFirmwareDownload(*path) == 0) {
                progress(kDownloadDone);
                Line(CTrace::kInfo, "In BeginFirmwareDownloadTD - Success - 0");
            } else {
                Line(CTrace::kError, "In BeginFirmwareDownloadTD - error - 0");
                progress(kDownloadFailed);
            }
            return AUTOMATON_OK;
        }
        case STATE_MAINTENANCE_F56_FIRMWARE_DOWNLOAD: {
            std::array<char, kDownloadRequestBytes> request{};
            IMaintenanceCashCommands* const cash = m_peers.cashCommands;
            const bool fits = path && path->size() < request.size();
            if (fits) std::memcpy(request.data(), path->data(), path->size());
            if (screens != nullptr)
                (void)screens->DisplayFirmwareUpdateProgress(source->caption, fits ? kDownloadStarted : kDownloadFailed,
                                                             0);
            if (!fits || cash == nullptr) return AUTOMATON_OK;
            SetCommandInProgress(true);
            const int answer = cash->SendFirmwareDownload(request.data());
            if (answer != 0) {
                // No report follows a refused download: the screen must not stay locked.
                Line(CTrace::kError, AutomatonText("TreatAllMMIAll - SendFirmwareDownload refused - %d", answer));
                SetCommandInProgress(false);
                if (screens != nullptr)
                    (void)screens->DisplayFirmwareUpdateProgress(source->caption, kDownloadFailed, 0);
            }
            return AUTOMATON_OK;
        }
        default:
            return AUTOMATON_OK;
    }
}

int CMaintenanceAutomaton::TreatDeviceCommandScreen(const CKIVEvent& event) {
    NewScreenStateLine();
    const std::int16_t userType = event.GetUserType();
    if (userType == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) {
        Line(CTrace::kInfo, AutomatonText("ECS Received - %d", static_cast<int>(userType)));
        m_nextState = m_state == STATE_MAINTENANCE_TD_RESET ? STATE_TD_MAINTEN_MENU : STATE_BNR_MAINTEN_MENU;
        return AUTOMATON_NEXT_STATE;
    }
    if (userType != MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD) || m_state == STATE_MAINTENANCE_TD_RESET) return AUTOMATON_OK;
    const int number = KeyedNumber(NewScreenKeyedText(event));
    // Only the firmware screen's own list starts an update.
    if (m_state != STATE_MAINTENANCE_BNA_UPDATE_FIRMWARE) return AUTOMATON_OK;
    return StartFirmwareFile(number);
}

int CMaintenanceAutomaton::TreatFirmwareDownloadScreen(const CKIVEvent& event) {
    const std::int16_t userType = event.GetUserType();
    if (userType == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) {
        if (m_state == STATE_MAINTENANCE_F56_FIRMWARE_DOWNLOAD && CommandInProgress()) return AUTOMATON_OK;
        m_nextState = m_ReturnState;
        return AUTOMATON_NEXT_STATE;
    }
    if (userType != MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) {
        const char* const name = m_state == STATE_MAINTENANCE_TD_FIRMWARE_DOWNLOAD
                                     ? "STATE_MAINTENANCE_TD_FIRMWARE_DOWNLOAD"
                                     : "STATE_MAINTENANCE_F56_FIRMWARE_DOWNLOAD";
        Line(CTrace::kWarning, AutomatonText("TreatAllMMIAll - %s. Unknown or Unexpected evtUserType (cf arg) - %d",
                                             name, static_cast<int>(userType)));
        return AUTOMATON_OK;
    }
    return StartFirmwareFile(KeyedNumber(NewScreenKeyedText(event)));
}

// The box-state grids and the token reader's screens.

int CMaintenanceAutomaton::EnterBoxStateGrid(int state, const char* entry, std::initializer_list<int> attributes) {
    Line(CTrace::kDebug, AutomatonText("%s - START", entry));
    std::map<std::int32_t, std::int64_t> values;
    std::map<std::int32_t, std::int32_t> displayIds;
    if (auto* const counters = m_n.financialCounter) {
        (void)counters->GetGroupRegisterValues(kAuditGroup, values);
        (void)counters->GetGroupRegisterAttributes(kAuditGroup, displayIds);
    }
    m_state = state;
    const std::set<int> shown(attributes);
    MaintenanceGrid grid(kBoxStateFunction);
    for (const auto& [reg, displayId] : displayIds) {
        if (shown.count(displayId) == 0) continue;
        const auto value = values.find(reg);
        if (value == values.end()) {
            Line(CTrace::kError, AutomatonText("%s - audit register %d has no value, not shown", entry, reg));
            continue;
        }
        if (!grid.Fits(2)) break;
        grid.AddNumber(displayId + 1);
        grid.AddText(std::string_view(AuditRegisterText(displayId, value->second)).substr(0, kGridTextBytes));
    }
    if (IMaintenanceMmi* const screens = Screens()) (void)screens->DisplayAccountingState(grid.Record());
    RelaunchTimer(kBoxStateFunction);
    Line(CTrace::kDebug, AutomatonText("%s - END - %d", entry, AUTOMATON_OK));
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginBNRBoxState() {
    return EnterBoxStateGrid(STATE_BNR_BOX_STATUS, "BeginBNRBoxState", {10, 11, 134, 135, 136, 137, 138});
}

int CMaintenanceAutomaton::BeginCHSBoxState() {
    return EnterBoxStateGrid(STATE_CHS_BOX_STATUS, "BeginCHSBoxState",
                             {8, 9, 12, 13, 16, 17, 20, 21, 22, 23, 24, 25, 129, 130, 131, 132, 133});
}

int CMaintenanceAutomaton::BeginBIDBoxState() {
    return EnterBoxStateGrid(STATE_BID_BOX_STATUS, "BeginBIDBoxState", {182, 183, 184, 185, 186, 187});
}

int CMaintenanceAutomaton::BeginTDBoxState() {
    return EnterBoxStateGrid(STATE_TD_BOX_STATUS, "BeginTDBoxState", {0, 1, 4});
}

int CMaintenanceAutomaton::BeginTDReaderSamID() {
    Line(CTrace::kDebug, "BeginTDReaderSamID - START");
    m_state = STATE_TD_READER_SAMID;
    if (m_n.cstDispenser != nullptr && m_n.cstDispenser->GetSamID() != 0)
        if (IMaintenanceMmi* const screens = Screens()) (void)screens->DisplaySamId(0, nullptr);
    RelaunchTimer(kSamIdFunction);
    Line(CTrace::kDebug, "BeginTDReaderSamID - END");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginTDReaderFirmwareVersion() {
    Line(CTrace::kDebug, "BeginTDReaderFirmwareVersion - START");
    m_state = STATE_TD_READER_FIRMWARE_VER;
    if (m_n.cstDispenser != nullptr && m_n.cstDispenser->GetFirmwareVersion() != 0)
        if (IMaintenanceMmi* const screens = Screens())
            (void)screens->DisplayFirmwareVersion(kReaderFirmwareCaption, 0, nullptr);
    RelaunchTimer(kReaderFirmwareFunction);
    Line(CTrace::kDebug, "BeginTDReaderFirmwareVersion - END");
    return AUTOMATON_OK;
}

// The removable disks.

void CMaintenanceAutomaton::GetDiskInfoList(std::vector<std::string>& drives) {
    drives = platform::RemovableDrives();
    Line(CTrace::kInfo,
         AutomatonText("GetDiskInfoList - removable drives found - %d", static_cast<int>(drives.size())));
}

int CMaintenanceAutomaton::CopyFilesFormFolder(const std::string& source, const std::string& destination) {
    Line(CTrace::kInfo, "CopyFilesFormFolder Start");
    const FolderCopyOutcome outcome = CopyFolderFiles(source, destination);
    if (!outcome.listed)
        Line(CTrace::kError, AutomatonText("CopyFilesFormFolder - %s or %s cannot be made or listed", source.c_str(),
                                           destination.c_str()));
    for (const std::string& name : outcome.failed)
        Line(CTrace::kError, AutomatonText("CopyFiles: %s Failed!!", name.c_str()));
    for (const std::string& name : outcome.skipped)
        Line(CTrace::kWarning, AutomatonText("CopyFiles: %s is not a regular file, not copied", name.c_str()));
    Line(CTrace::kInfo, "CopyFilesFormFolder End");
    return outcome.result;
}

int CMaintenanceAutomaton::BeginEodImport() {
    Line(CTrace::kDebug, "BeginEodImport - START");
    m_state = STATE_MAINTENANCE_EOD_IMPORT;
    GetDiskInfoList(m_exchange.removableDisks);
    ShowNames(Screens(), kImportCaption, m_exchange.removableDisks);
    Line(CTrace::kDebug, "BeginEodImport - END");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginTxnExport() {
    Line(CTrace::kDebug, "BeginTxnExport - START");
    m_state = STATE_MAINTENANCE_TXN_EXPORT;
    GetDiskInfoList(m_exchange.removableDisks);
    ShowNames(Screens(), kExportCaption, m_exchange.removableDisks);
    Line(CTrace::kDebug, "BeginTxnExport - END");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatRemovableDiskScreen(const CKIVEvent& event) {
    NewScreenStateLine();
    const std::int16_t userType = event.GetUserType();
    if (userType == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) {
        Line(CTrace::kInfo, AutomatonText("ECS Received - %d", static_cast<int>(userType)));
        m_nextState = STATE_MAINTENANCE_DATA_MANAGER_MENU;
        return AUTOMATON_NEXT_STATE;
    }
    if (userType != MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) return AUTOMATON_OK;
    const int number = KeyedNumber(NewScreenKeyedText(event));
    const std::vector<std::string>& drives = m_exchange.removableDisks;
    if (number < 1 || static_cast<std::size_t>(number) > drives.size()) return AUTOMATON_OK;
    const std::string& drive = drives[static_cast<std::size_t>(number) - 1];
    const bool import = m_state == STATE_MAINTENANCE_EOD_IMPORT;
    const int caption = import ? kImportCaption : kExportCaption;
    IMaintenanceMmi* const screens = Screens();
    if (screens != nullptr)
        (void)screens->DisplayDeviceCommandResult(caption, kInProgress, &m_dev.commandInProgress, nullptr);
    const int result = import ? CopyFilesFormFolder(drive + "\\" + kImportFolder, kImportDestination)
                              : CopyFilesFormFolder(kExportSource, drive + "\\" + kExportFolder);
    if (screens != nullptr)
        (void)screens->DisplayDeviceCommandResult(caption, result == 0 ? kDone : kFailed, &m_dev.commandInProgress,
                                                  nullptr);
    return AUTOMATON_OK;
}
