#pragma once
// The agent's device command screens: one single command of a cash device per
// state, the all-module and token-dispenser re-initialisations, the three
// firmware selections and the file the agent's number starts, the box-state
// grids of the audit registers, the token reader's identifier and version,
// and the exchange of files with a removable disk. The lists the firmware and
// removable-disk screens showed are the unit's own. Runs on the application's thread.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "Appli/src/maintenance/devices/DeviceSession.h"
#include "Appli/src/maintenance/devices/MaintenanceDeviceCommands.h"
#include "Appli/src/maintenance/devices/RemovableDiskExchange.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class IAutomatonTrace;
class CKIVEvent;
class IFinancialCounter;
class IMaintenanceCounter;
class IMaintenanceCashCommands;
struct MMIMaintGridMsg;

// What these screens show; the command's flag goes with each result screen.
class IDeviceCommandScreens {
public:
    virtual ~IDeviceCommandScreens() = default;
    // `value` shown with the result when not empty.
    virtual void ShowCommandResult(int caption, int status, const std::string& value) = 0;
    virtual void ShowAmountResult(int caption, int status, const std::string& value) = 0;
    virtual void ShowFiles(int caption, const std::vector<std::string>& names) = 0;
    virtual void ShowFirmwareProgress(int caption, int stage, int percent) = 0;
    virtual void ShowAccountingState(const MMIMaintGridMsg& grid) = 0;
    // The reader's identifier and version, shown unread.
    virtual void ShowSamIdUnread() = 0;
    virtual void ShowFirmwareVersionUnread(int caption) = 0;
};

// The token dispenser and its reader.
class IDeviceCommandDispenser {
public:
    virtual ~IDeviceCommandDispenser() = default;
    virtual void Reinitialise() = 0;
    [[nodiscard]] virtual bool StartFirmwareDownload(const std::string& path) = 0;
    // True when the reader did not give its identifier or its version.
    [[nodiscard]] virtual bool SamIdFailed() = 0;
    [[nodiscard]] virtual bool FirmwareVersionFailed() = 0;
};

// The firmware folders of the settings and the removable disks.
class IDeviceCommandFiles {
public:
    virtual ~IDeviceCommandFiles() = default;
    // The folder a settings file's key names; empty when unset.
    virtual std::string Setting(const char* file, const char* section, const char* key) = 0;
    // The removable drives ("E:").
    virtual std::vector<std::string> RemovableDrives() = 0;
    virtual FolderCopyOutcome CopyFolder(const std::string& source, const std::string& destination) = 0;
};

// The reports the cash service's results make.
class IDeviceCommandReports {
public:
    virtual ~IDeviceCommandReports() = default;
    // Whether results are reported at all.
    virtual bool Reporting() = 0;
    virtual void SendHopperReport(const std::array<std::uint8_t, 20>& dispense) = 0;
    virtual void SendBanknoteEncash(std::int32_t amount) = 0;
    virtual void SendCoinEncash(std::int32_t amount) = 0;
};

// The rest of the automaton.
class IDeviceCommandHost {
public:
    virtual ~IDeviceCommandHost() = default;
    virtual int State() = 0;
    // The state moves without an entry.
    virtual void Enter(int state) = 0;
    virtual void RelaunchAgentTimer(int function) = 0;
    // Where an escape from a dispenser's download goes.
    virtual int ReturnState() = 0;
    // The state's line of a screen event, where the state writes one.
    virtual void StateLine() = 0;
    // The text a key typed, read and traced as the state does.
    virtual std::string KeyedText(const CKIVEvent& event) = 0;
};

struct DeviceCommandPorts {
    // Each null when it is not there.
    IDeviceCommandScreens* screens = nullptr;
    IMaintenanceCashCommands* cash = nullptr;
    IDeviceCommandDispenser* dispenser = nullptr;
    IFinancialCounter* counters = nullptr;
    IMaintenanceCounter* maintenanceCounters = nullptr;
    IDeviceCommandReports* reports = nullptr;
    IDeviceCommandFiles* files = nullptr;
    IDeviceCommandHost* host = nullptr;
    // Set while a device command runs; the result screens clear it.
    IDeviceCommandFlag* command = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class DeviceCommandScreens {
public:
    explicit DeviceCommandScreens(const DeviceCommandPorts& ports) : m_ports(ports) {}

    // The entries.
    void BeginCommand(int state, const char* entry, int caption, CashDeviceCommand command, bool amount, int timer);
    void BeginAllModuleInit();
    void BeginTokenDispenserReset();
    // The recycler's (the cash service's), the token dispenser's and the bill dispenser's firmware.
    void BeginFirmwareSelection(int state, const char* entry);
    void BeginBoxStateGrid(int state, const char* entry, std::initializer_list<int> attributes);
    void BeginReaderSamId();
    void BeginReaderFirmwareVersion();
    // The parameter import from a disk, or the transaction export to it.
    void BeginDiskExchange(bool import);

    // The agent's answers, each routed from its states: the command screens and the dispensers'
    // downloads, a key with the text keyed, and the disk lists, whose key is read after the state's line.
    static std::span<const ScreenRoute<DeviceCommandScreens>> ScreenRoutes();
    MaintenanceStep OnCommandScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnDownloadScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnDiskScreen(const CKIVEvent& event, const MMIScreenEvent& screen);

    // A cash-service event: the result screen of the command the state ran and the report it makes.
    void OnCashEvent(const CKIVEvent& event);
    // The bill dispenser's download progress.
    void OnDownloadReport(const CKIVEvent& event);

private:
    // The file the agent's number chose, handed to its device once checked.
    void StartFirmwareFile(int number);
    std::string FirmwareFolder(int state) const;
    void ShowResult(int caption, int status) const;
    void ShowNames(int caption, const std::vector<std::string>& names) const;
    int State() const;
    void StateLine();
    void Enter(int state);
    void RelaunchTimer(int function);
    void Trace(int level, const std::string& text) const;

    const DeviceCommandPorts m_ports;
    // What the firmware and removable-disk screens listed, numbered from 1 for the agent's key.
    std::vector<std::string> m_firmwareFiles;
    std::vector<std::string> m_removableDisks;
};
