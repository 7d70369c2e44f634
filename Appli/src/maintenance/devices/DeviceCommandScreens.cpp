/*
 * Runs the agent's maintenance screens for the cash devices, the token dispenser, firmware files
 * and removable disks. A Begin method moves the automaton to its state, does or starts the work
 * and shows where it stands; the agent's answers then arrive through ScreenRoutes, and the cash
 * service's results through OnCashEvent and OnDownloadReport. The answer handlers ask the host for
 * the current state, so the same key or event means different things in different states. The
 * firmware and disk lists are kept as shown, and a keyed number counts from 1 in them, so the
 * selection must have run before its number is answered.
 */
#include "Appli/src/maintenance/devices/DeviceCommandScreens.h"

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/devices/AuditRegisterText.h"
#include "Appli/src/maintenance/devices/FirmwareFolder.h"
#include "Appli/src/maintenance/devices/MaintenanceDeviceResults.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "Appli/src/maintenance/MaintenanceGrid.h"
#include "Data/IFinancialCounter.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"
#include "Services/cash/IMaintenanceCashCommands.h"

namespace {

// Command statuses and download stages are two separate scales: 1 is done for ShowCommandResult
// but started for ShowFirmwareProgress, so a value of one set must not be passed to the other.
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
// Counts the ending zero too, so the longest path that can be sent has 127 bytes.
constexpr std::size_t kDownloadRequestBytes = 128;
constexpr const char* kEnd = "%s - END - 0";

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

// The pointer leads into the constant table and stays valid for the whole run; null tells that the
// state has no firmware screen.
const FirmwareSource* FirmwareSourceOf(int state) {
    for (const FirmwareSource& source : kFirmwareSources)
        if (source.state == state) return &source;
    return nullptr;
}

}  // namespace

int DeviceCommandScreens::State() const { return m_ports.host != nullptr ? m_ports.host->State() : 0; }

void DeviceCommandScreens::Enter(int state) {
    if (m_ports.host != nullptr) m_ports.host->Enter(state);
}

void DeviceCommandScreens::RelaunchTimer(int function) {
    if (m_ports.host != nullptr) m_ports.host->RelaunchAgentTimer(function);
}

void DeviceCommandScreens::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

// The empty value makes the screen show the status alone; results that carry a text go through
// OnCashEvent instead.
void DeviceCommandScreens::ShowResult(int caption, int status) const {
    if (m_ports.screens != nullptr) m_ports.screens->ShowCommandResult(caption, status, {});
}

void DeviceCommandScreens::ShowNames(int caption, const std::vector<std::string>& names) const {
    if (m_ports.screens != nullptr) m_ports.screens->ShowFiles(caption, names);
}

// Asked anew at each call, once for the listing and once more when a file is chosen. An empty
// answer covers three cases: a state without a firmware source, no files port, and a setting that
// is not set.
std::string DeviceCommandScreens::FirmwareFolder(int state) const {
    const FirmwareSource* const source = FirmwareSourceOf(state);
    if (source == nullptr || m_ports.files == nullptr) return {};
    return m_ports.files->Setting(source->file, source->section, source->key);
}

// The single commands.

void DeviceCommandScreens::BeginCommand(int state, const char* entry, int caption, CashDeviceCommand command,
                                        bool amount, int timer) {
    // Only launches the command: once the service accepts it, the screen stays in progress until
    // OnCashEvent brings the result.
    Trace(CTrace::kDebug, AutomatonText("%s - START", entry));
    // The state must be entered before the command runs, because OnCashEvent finds the result
    // screen by the current state.
    Enter(state);
    const auto show = [&](int status) {
        if (m_ports.screens == nullptr) return;
        // The flag picks the kind of screen for every status shown here, so that in progress and
        // failed appear on the same kind.
        if (amount)
            m_ports.screens->ShowAmountResult(caption, status, {});
        else
            m_ports.screens->ShowCommandResult(caption, status, {});
    };
    if (m_ports.cash != nullptr) {
        // Shown before the call; the other way round, in progress would overwrite the failure of a
        // refused command.
        show(kInProgress);
        if (state == STATE_MAINTENANCE_CHS_RESET) Trace(CTrace::kInfo, "Call CHS_SingleFunc_ReInit");
        const int answer = RunCashDeviceCommand(*m_ports.cash, command);
        // Zero means accepted. No result is awaited after a refusal, so the failure is shown at
        // once.
        if (answer != 0) {
            Trace(CTrace::kError, AutomatonText("%s - the cash service refused the command - %d", entry, answer));
            show(kFailed);
        }
    } else {
        show(kFailed);
    }
    // The timer is relaunched on every path, whether the command was accepted, refused or could
    // not be sent.
    RelaunchTimer(timer);
    Trace(CTrace::kDebug, AutomatonText(kEnd, entry));
}

void DeviceCommandScreens::BeginAllModuleInit() {
    Trace(CTrace::kDebug, "BeginMaintAllModuleInit - START");
    Enter(STATE_MAINTENANCE_MAINTEN_ALL_MODULE_INIT);
    // Without the screens nothing is re-initialised.
    if (m_ports.screens != nullptr) {
        m_ports.screens->ShowCommandResult(kAllModuleCaption, kInProgress, {});
        if (m_ports.cash != nullptr) (void)m_ports.cash->IntaInitialization();
        if (m_ports.dispenser != nullptr) m_ports.dispenser->Reinitialise();
        // The answer of IntaInitialization is dropped and Reinitialise gives none, so this status
        // tells that the calls have returned, not how they went.
        m_ports.screens->ShowCommandResult(kAllModuleCaption, kAllModulesDone, {});
    }
    RelaunchTimer(kAllModuleFunction);
    Trace(CTrace::kDebug, "BeginMaintAllModuleInit - END");
}

void DeviceCommandScreens::BeginTokenDispenserReset() {
    Trace(CTrace::kDebug, "BeginTDReset - START");
    Enter(STATE_MAINTENANCE_TD_RESET);
    // The dispenser is re-initialised within this call, so both statuses are shown here and no
    // later event is needed.
    if (m_ports.dispenser != nullptr) {
        ShowResult(kTdResetCaption, kInProgress);
        m_ports.dispenser->Reinitialise();
        ShowResult(kTdResetCaption, kDone);
    } else {
        ShowResult(kTdResetCaption, kFailed);
    }
    RelaunchTimer(kTdResetFunction);
    Trace(CTrace::kDebug, "BeginTDReset - END");
}

// The firmware selections.

void DeviceCommandScreens::BeginFirmwareSelection(int state, const char* entry) {
    Trace(CTrace::kDebug, AutomatonText("%s - START", entry));
    Enter(state);
    // Emptied before anything can fail, so that a number keyed on a screen without a list cannot
    // pick a file from an earlier one.
    m_firmwareFiles.clear();
    const FirmwareSource& source = *FirmwareSourceOf(state);
    const bool recycler = state == STATE_MAINTENANCE_BNA_UPDATE_FIRMWARE;
    // The cash port decides for all three devices, the token dispenser included: without it
    // nothing is listed, and only the recycler's screen shows a failure.
    if (m_ports.cash != nullptr) {
        const FirmwareListing listing = ListFirmwareFolder(FirmwareFolder(state));
        // An unset folder is a failure, whereas a folder that is set but holds no suitable file
        // gives an empty list on the screen.
        if (!listing.folderSet) {
            Trace(CTrace::kWarning, AutomatonText("%s - no firmware folder is set (%s, %s), nothing listed", entry,
                                                  source.file, source.key));
            ShowResult(source.caption, kFailed);
        } else {
            // Kept in the order shown: the agent's number n later stands for element n - 1.
            m_firmwareFiles = listing.files;
            ShowNames(source.caption, listing.files);
        }
    } else if (recycler) {
        ShowResult(source.caption, kFailed);
    }
    if (recycler) RelaunchTimer(kRecyclerFirmwareFunction);
    Trace(CTrace::kDebug, AutomatonText(kEnd, entry));
}

void DeviceCommandScreens::StartFirmwareFile(int number) {
    const int state = State();
    const FirmwareSource* const source = FirmwareSourceOf(state);
    // With three files listed, 1 to 3 are accepted and 0 or 4 is ignored without a message. The
    // test for less than 1 is needed for 0, which passes the size test but would wrap to a huge
    // index after the subtraction.
    if (source == nullptr || number < 1 || static_cast<std::size_t>(number) > m_firmwareFiles.size()) return;
    const std::string& name = m_firmwareFiles[static_cast<std::size_t>(number) - 1];
    // The file is checked again because the folder may have changed since it was listed. With
    // folder "C:/fw", name "a.bin" and separator '/', the path handed on is "C:/fw/a.bin".
    const std::optional<std::string> path = CheckedFirmwarePath(FirmwareFolder(state), name, source->separator);
    // A refused file does not return here, because each device below shows the failure on its own
    // kind of screen.
    if (!path)
        Trace(
            CTrace::kError,
            AutomatonText("TreatAllMMIAll - firmware file %s refused: not a regular file of its folder", name.c_str()));
    IDeviceCommandScreens* const screens = m_ports.screens;
    IMaintenanceCashCommands* const cash = m_ports.cash;
    switch (state) {
        case STATE_MAINTENANCE_BNA_UPDATE_FIRMWARE:
            if (!path || cash == nullptr) {
                ShowResult(source->caption, kFailed);
                return;
            }
            ShowResult(source->caption, kInProgress);
            // The update's answer is taken as its result: 0 shows done, anything else failed.
            ShowResult(source->caption, cash->KIV_BNA_UpdateFirmware(*path) == 0 ? kDone : kFailed);
            return;
        case STATE_MAINTENANCE_TD_FIRMWARE_DOWNLOAD: {
            if (m_ports.dispenser == nullptr) return;
            const auto progress = [&](int stage) {
                // This device gives no percentage, so -1 is passed in its place.
                if (screens != nullptr) screens->ShowFirmwareProgress(source->caption, stage, -1);
            };
            if (path) progress(kDownloadStarted);
            // A true answer goes straight to done; no progress report is awaited for this device.
            // A refused path skips the call and ends in the same failure as a refused download.
            if (path && m_ports.dispenser->StartFirmwareDownload(*path)) {
                progress(kDownloadDone);
                Trace(CTrace::kInfo, "In BeginFirmwareDownloadTD - Success - 0");
            } else {
                Trace(CTrace::kError, "In BeginFirmwareDownloadTD - error - 0");
                progress(kDownloadFailed);
            }
            return;
        }
        case STATE_MAINTENANCE_F56_FIRMWARE_DOWNLOAD: {
            // The service gets a bare character pointer, so the text must end in a zero. The
            // buffer starts zeroed and the size test is strict: 127 bytes fit and leave one zero,
            // 128 are refused and never cut.
            std::array<char, kDownloadRequestBytes> request{};
            const bool fits = path && path->size() < request.size();
            if (fits) std::memcpy(request.data(), path->data(), path->size());
            if (screens != nullptr)
                screens->ShowFirmwareProgress(source->caption, fits ? kDownloadStarted : kDownloadFailed, 0);
            if (!fits || cash == nullptr) return;
            // Raised before the request so that it is already set when the first report comes.
            // While it is set, OnDownloadScreen ignores an escape; OnDownloadReport lowers it when
            // the download ends.
            if (m_ports.command != nullptr) m_ports.command->SetCommandRunning(true);
            const int answer = cash->SendFirmwareDownload(request.data());
            if (answer != 0) {
                // No report follows a refused download: the screen must not stay locked.
                Trace(CTrace::kError, AutomatonText("TreatAllMMIAll - SendFirmwareDownload refused - %d", answer));
                if (m_ports.command != nullptr) m_ports.command->SetCommandRunning(false);
                if (screens != nullptr) screens->ShowFirmwareProgress(source->caption, kDownloadFailed, 0);
            }
            return;
        }
        default:
            return;
    }
}

std::span<const ScreenRoute<DeviceCommandScreens>> DeviceCommandScreens::ScreenRoutes() {
    using Unit = DeviceCommandScreens;
    // Rows with this input read the typed text from the screen event; the two disk rows leave it
    // out, as OnDiskScreen asks the host for the text itself.
    constexpr ScreenInput kKeyed = ScreenInput::kKeyedText;
    // Static, because the returned span only points at the table and outlives the call.
    static constexpr ScreenRoute<Unit> kRoutes[] = {
        {STATE_MAINTENANCE_BNA_RESET, &Unit::OnCommandScreen, kKeyed},
        {STATE_MAINTENANCE_BNA_START_PAYMENT, &Unit::OnCommandScreen, kKeyed},
        {STATE_MAINTENANCE_BNA_CLOSE_ESCROW, &Unit::OnCommandScreen, kKeyed},
        {STATE_MAINTENANCE_BNA_OPEN_ESCROW, &Unit::OnCommandScreen, kKeyed},
        {STATE_MAINTENANCE_BNA_ENCASH, &Unit::OnCommandScreen, kKeyed},
        {STATE_MAINTENANCE_BNA_PAYBACK, &Unit::OnCommandScreen, kKeyed},
        {STATE_MAINTENANCE_BNA_UPDATE_FIRMWARE, &Unit::OnCommandScreen, kKeyed},
        {STATE_MAINTENANCE_TD_RESET, &Unit::OnCommandScreen, kKeyed},
        {STATE_MAINTENANCE_TD_FIRMWARE_DOWNLOAD, &Unit::OnDownloadScreen, kKeyed},
        {STATE_MAINTENANCE_F56_FIRMWARE_DOWNLOAD, &Unit::OnDownloadScreen, kKeyed},
        {STATE_MAINTENANCE_EOD_IMPORT, &Unit::OnDiskScreen},
        {STATE_MAINTENANCE_TXN_EXPORT, &Unit::OnDiskScreen},
    };
    return kRoutes;
}

void DeviceCommandScreens::StateLine() {
    if (m_ports.host != nullptr) m_ports.host->StateLine();
}

MaintenanceStep DeviceCommandScreens::OnCommandScreen(const MMIScreenEvent& screen) {
    StateLine();
    const int state = State();
    if (IsEscape(screen)) {
        Trace(CTrace::kInfo, AutomatonText("ECS Received - %d", static_cast<int>(screen.code)));
        // The token dispenser's reset goes back to its own menu; every other state routed here
        // belongs to the recycler's menu.
        return MaintenanceStep::To(state == STATE_MAINTENANCE_TD_RESET ? STATE_TD_MAINTEN_MENU
                                                                       : STATE_BNR_MAINTEN_MENU);
    }
    // Only the firmware screen's own list starts an update.
    if (IsKey(screen) && state == STATE_MAINTENANCE_BNA_UPDATE_FIRMWARE) StartFirmwareFile(KeyedNumber(screen.typed));
    return MaintenanceStep::Stay();
}

MaintenanceStep DeviceCommandScreens::OnDownloadScreen(const MMIScreenEvent& screen) {
    const int state = State();
    if (IsEscape(screen)) {
        // Only the bill dispenser's download goes on after the key was handled, so only there is
        // an escape held back until the flag is lowered.
        if (state == STATE_MAINTENANCE_F56_FIRMWARE_DOWNLOAD && m_ports.command != nullptr &&
            m_ports.command->CommandRunning())
            return MaintenanceStep::Stay();
        return MaintenanceStep::To(m_ports.host != nullptr ? m_ports.host->ReturnState() : 0);
    }
    // Anything that is neither an escape nor a key is traced and leaves the screen as it is.
    if (!IsKey(screen)) {
        const char* const name = state == STATE_MAINTENANCE_TD_FIRMWARE_DOWNLOAD
                                     ? "STATE_MAINTENANCE_TD_FIRMWARE_DOWNLOAD"
                                     : "STATE_MAINTENANCE_F56_FIRMWARE_DOWNLOAD";
        Trace(CTrace::kWarning, AutomatonText("TreatAllMMIAll - %s. Unknown or Unexpected evtUserType (cf arg) - %d",
                                              name, static_cast<int>(screen.code)));
        return MaintenanceStep::Stay();
    }
    StartFirmwareFile(KeyedNumber(screen.typed));
    return MaintenanceStep::Stay();
}

// The box-state grids and the token reader's screens.

void DeviceCommandScreens::BeginBoxStateGrid(int state, const char* entry, std::initializer_list<int> attributes) {
    // Joins two maps on the register number: one gives each register's display identifier, the
    // other its value. Only identifiers listed in attributes reach the grid.
    Trace(CTrace::kDebug, AutomatonText("%s - START", entry));
    std::map<std::int32_t, std::int64_t> values;
    std::map<std::int32_t, std::int32_t> displayIds;
    if (m_ports.counters != nullptr) {
        (void)m_ports.counters->GetGroupRegisterValues(kAuditGroup, values);
        (void)m_ports.counters->GetGroupRegisterAttributes(kAuditGroup, displayIds);
    }
    Enter(state);
    const std::set<int> shown(attributes);
    MaintenanceGrid grid(kBoxStateFunction);
    // The map is ordered by its key, so the rows follow the register numbers and not the order of
    // attributes.
    for (const auto& [reg, displayId] : displayIds) {
        if (shown.count(displayId) == 0) continue;
        const auto value = values.find(reg);
        // A register without a value costs only its own row; the loop goes on with the next one.
        if (value == values.end()) {
            Trace(CTrace::kError, AutomatonText("%s - audit register %d has no value, not shown", entry, reg));
            continue;
        }
        // Room is asked for both cells at once, so a number is never added without its text. When
        // the grid is full, the remaining registers are left out.
        if (!grid.Fits(2)) break;
        // The screen's number is one above the identifier: identifier 4 is shown as 5.
        grid.AddNumber(displayId + 1);
        // The cut counts bytes, not characters: a text of 25 bytes loses its last 5. The view is
        // used within this one statement because the text behind it may be a temporary.
        grid.AddText(std::string_view(AuditRegisterText(displayId, value->second)).substr(0, kGridTextBytes));
    }
    if (m_ports.screens != nullptr) m_ports.screens->ShowAccountingState(grid.Record());
    RelaunchTimer(kBoxStateFunction);
    Trace(CTrace::kDebug, AutomatonText(kEnd, entry));
}

void DeviceCommandScreens::BeginReaderSamId() {
    Trace(CTrace::kDebug, "BeginTDReaderSamID - START");
    Enter(STATE_TD_READER_SAMID);
    // Only a failed read is shown from here; when the identifier was read, this entry shows
    // nothing itself.
    if (m_ports.dispenser != nullptr && m_ports.dispenser->SamIdFailed() && m_ports.screens != nullptr)
        m_ports.screens->ShowSamIdUnread();
    RelaunchTimer(kSamIdFunction);
    Trace(CTrace::kDebug, "BeginTDReaderSamID - END");
}

void DeviceCommandScreens::BeginReaderFirmwareVersion() {
    Trace(CTrace::kDebug, "BeginTDReaderFirmwareVersion - START");
    Enter(STATE_TD_READER_FIRMWARE_VER);
    if (m_ports.dispenser != nullptr && m_ports.dispenser->FirmwareVersionFailed() && m_ports.screens != nullptr)
        m_ports.screens->ShowFirmwareVersionUnread(kReaderFirmwareCaption);
    RelaunchTimer(kReaderFirmwareFunction);
    Trace(CTrace::kDebug, "BeginTDReaderFirmwareVersion - END");
}

// The removable disks.

void DeviceCommandScreens::BeginDiskExchange(bool import) {
    const char* const entry = import ? "BeginEodImport" : "BeginTxnExport";
    Trace(CTrace::kDebug, AutomatonText("%s - START", entry));
    Enter(import ? STATE_MAINTENANCE_EOD_IMPORT : STATE_MAINTENANCE_TXN_EXPORT);
    // Replaces the earlier list even when no drive is found, so old numbers cannot reach a drive
    // that has gone. The empty list is still shown.
    m_removableDisks = m_ports.files != nullptr ? m_ports.files->RemovableDrives() : std::vector<std::string>{};
    Trace(CTrace::kInfo,
          AutomatonText("GetDiskInfoList - removable drives found - %d", static_cast<int>(m_removableDisks.size())));
    ShowNames(import ? kImportCaption : kExportCaption, m_removableDisks);
    Trace(CTrace::kDebug, AutomatonText("%s - END", entry));
}

MaintenanceStep DeviceCommandScreens::OnDiskScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    StateLine();
    if (IsEscape(screen)) {
        Trace(CTrace::kInfo, AutomatonText("ECS Received - %d", static_cast<int>(screen.code)));
        return MaintenanceStep::To(STATE_MAINTENANCE_DATA_MANAGER_MENU);
    }
    // The host is asked for the text only when a key came; everything else becomes 0, which the
    // range test below turns into staying on the screen.
    const int number = IsKey(screen) && m_ports.host != nullptr ? KeyedNumber(m_ports.host->KeyedText(event)) : 0;
    if (number < 1 || static_cast<std::size_t>(number) > m_removableDisks.size()) return MaintenanceStep::Stay();
    const std::string& drive = m_removableDisks[static_cast<std::size_t>(number) - 1];
    const bool import = State() == STATE_MAINTENANCE_EOD_IMPORT;
    const int caption = import ? kImportCaption : kExportCaption;
    // The copy runs inside this call, so in progress has to be shown before it starts.
    ShowResult(caption, kInProgress);
    // The direction swaps the two ends: with drive "E:" an import reads from a folder under "E:\"
    // into a fixed place, and an export writes from a fixed place to a folder under "E:\".
    const std::string source = import ? drive + "\\" + kImportFolder : kExportSource;
    const std::string destination = import ? kImportDestination : drive + "\\" + kExportFolder;
    Trace(CTrace::kInfo, "CopyFilesFormFolder Start");
    // Without the files port a ready-made outcome takes the place of the copy: its 5 is not 0, so
    // the screen shows failed, and the unlisted folder is traced like a real one.
    const FolderCopyOutcome outcome =
        m_ports.files != nullptr ? m_ports.files->CopyFolder(source, destination) : FolderCopyOutcome{5, false, {}, {}};
    if (!outcome.listed)
        Trace(CTrace::kError, AutomatonText("CopyFilesFormFolder - %s or %s cannot be made or listed", source.c_str(),
                                            destination.c_str()));
    for (const std::string& name : outcome.failed)
        Trace(CTrace::kError, AutomatonText("CopyFiles: %s Failed!!", name.c_str()));
    for (const std::string& name : outcome.skipped)
        Trace(CTrace::kWarning, AutomatonText("CopyFiles: %s is not a regular file, not copied", name.c_str()));
    Trace(CTrace::kInfo, "CopyFilesFormFolder End");
    // The screen follows the overall result alone; single failed or skipped files are only named
    // in the trace.
    ShowResult(caption, outcome.result == 0 ? kDone : kFailed);
    return MaintenanceStep::Stay();
}

// The cash service's results.

void DeviceCommandScreens::OnCashEvent(const CKIVEvent& event) {
    // Both the current state and the event's type must match. A result that comes after the agent
    // has left the command's screen finds nothing and is not shown.
    const std::optional<DeviceResultScreen> screen = DeviceResultFor(State(), event.GetUserType());
    // An event's status is non-zero on success, the opposite of the commands' direct answers,
    // where 0 is success.
    const bool success = event.GetStatus() != 0;
    if (screen && m_ports.screens != nullptr) {
        // The text is read from the event on success only; a failure is shown without a value.
        const std::string text = success ? DeviceResultText(screen->value, event, m_ports.maintenanceCounters) : "";
        const int code = success ? screen->successCode : kFailed;
        if (screen->amountScreen)
            m_ports.screens->ShowAmountResult(screen->title, code, text);
        else
            m_ports.screens->ShowCommandResult(screen->title, code, text);
    }
    // Failed results are shown but never reported.
    if (!success || m_ports.reports == nullptr || !m_ports.reports->Reporting()) return;
    // The hopper report follows every dispense the service reports, whatever the screen.
    if (event.GetUserType() == RORORODUZ_EVT_USERTYPE_BILLDISP_DISPENSE_BILL) {
        std::array<std::uint8_t, 20> dispense{};
        // The report is sent only when the event holds exactly these 20 bytes; a shorter or longer
        // one is traced and dropped.
        if (maintevent::ReadExact(event, RORORODUZ_EVT_TAG_DISPENSE_REPORT, dispense))
            m_ports.reports->SendHopperReport(dispense);
        else
            Trace(CTrace::kError, "In TreatAllRororoduzAll - hopper report of another size, not used");
        return;
    }
    // Unlike the hopper report, the encash reports need a matching screen, since the screen's
    // entry tells which of the two to send.
    if (!screen) return;
    std::int32_t raw = 0;
    switch (screen->report) {
        case DeviceResultReport::kBanknoteEncash:
            // The amount goes out only if it could be read; without it no report is made, rather
            // than one of 0.
            if (maintevent::ReadInt32(event, RORORODUZ_EVT_TAG_ENCASH_RESULT, raw))
                m_ports.reports->SendBanknoteEncash(raw);
            break;
        case DeviceResultReport::kCoinEncash:
            if (maintevent::ReadInt32(event, RORORODUZ_EVT_TAG_ENCASH_RESULT, raw))
                m_ports.reports->SendCoinEncash(raw);
            break;
        case DeviceResultReport::kNone:
            break;
    }
}

void DeviceCommandScreens::OnDownloadReport(const CKIVEvent& event) {
    // The state is not looked at, so progress is handled wherever the agent is, under the bill
    // dispenser's caption.
    if (event.GetUserType() != RORORODUZ_EVT_USERTYPE_FIRMWAREDOWNLOAD_REPORT) return;
    std::int32_t percent = 0;
    if (!maintevent::ReadInt32(event, RORORODUZ_EVT_TAG_FIRMWARE_REPORT, percent)) {
        Trace(CTrace::kError, "In TreatAllRororoduzAll - FIRMWAREDOWNLOAD_REPORT without its percentage");
        return;
    }
    // A report of 99 still shows as started with its percentage; 100 or more counts as the end and
    // is shown as done with -1.
    if (percent < 100) {
        if (m_ports.screens != nullptr)
            m_ports.screens->ShowFirmwareProgress(kBillFirmwareCaption, kDownloadStarted, percent);
        return;
    }
    if (m_ports.screens != nullptr) m_ports.screens->ShowFirmwareProgress(kBillFirmwareCaption, kDownloadDone, -1);
    // Lowered even when there are no screens, because the agent's escape stays blocked until this
    // flag is cleared.
    if (m_ports.command != nullptr) m_ports.command->SetCommandRunning(false);
}
