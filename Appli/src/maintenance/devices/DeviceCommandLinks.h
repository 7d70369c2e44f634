/*
 * Lets the device command, cash report and box event code reach the maintenance automaton through
 * narrow interfaces. Each of the three classes holds only a reference to the automaton, so a call
 * made on an interface can be answered from the automaton's own data. The agent's identity is
 * supplied the same way, and CashCommandReports asks for it anew for each report it builds. The
 * automaton has to outlive the links.
 */
#pragma once
// The device command screens' ports on the rest of the maintenance automaton:
// its screens with the command's flag, the token dispenser, the settings'
// firmware folders and the removable disks, the results' reports, the state and the agent's timer;
// the served agent the cash service's reports name; the cash service's door, the receipt and the
// checkout of the boxes' events.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devices/BoxEventBooking.h"
#include "Appli/src/maintenance/devices/CashCommandReports.h"
#include "Appli/src/maintenance/devices/DeviceCommandScreens.h"

// One object serves as all five ports, so they share the same automaton. As a nested class it can
// use the automaton's private members.
class CMaintenanceAutomaton::DeviceCommandLinks final : public IDeviceCommandScreens,
                                                        public IDeviceCommandDispenser,
                                                        public IDeviceCommandFiles,
                                                        public IDeviceCommandReports,
                                                        public IDeviceCommandHost {
public:
    // Stores the reference and takes no ownership; explicit keeps an automaton from turning into
    // links by an implicit conversion.
    explicit DeviceCommandLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    void ShowCommandResult(int caption, int status, const std::string& value) override;
    void ShowAmountResult(int caption, int status, const std::string& value) override;
    void ShowFiles(int caption, const std::vector<std::string>& names) override;
    void ShowFirmwareProgress(int caption, int stage, int percent) override;
    void ShowAccountingState(const MMIMaintGridMsg& grid) override;
    void ShowSamIdUnread() override;
    void ShowFirmwareVersionUnread(int caption) override;

    void Reinitialise() override;
    bool StartFirmwareDownload(const std::string& path) override;
    bool SamIdFailed() override;
    bool FirmwareVersionFailed() override;

    std::string Setting(const char* file, const char* section, const char* key) override;
    std::vector<std::string> RemovableDrives() override;
    FolderCopyOutcome CopyFolder(const std::string& source, const std::string& destination) override;

    bool Reporting() override;
    // The fixed 20 bytes match the record size that CashCommandReports::SendHopperReport() insists
    // on; a record of another size is traced and not sent.
    void SendHopperReport(const std::array<std::uint8_t, 20>& dispense) override;
    void SendBanknoteEncash(std::int32_t amount) override;
    void SendCoinEncash(std::int32_t amount) override;

    int State() override;
    void Enter(int state) override;
    void RelaunchAgentTimer(int function) override;
    int ReturnState() override;
    void StateLine() override;
    std::string KeyedText(const CKIVEvent& event) override;

private:
    CMaintenanceAutomaton& m_automaton;
};

class CMaintenanceAutomaton::CashReportLinks final : public ICashReportAgent {
public:
    explicit CashReportLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    // CashCommandReports::Agent() narrows both values: ids from 0 to 65535 and types from 0 to 255
    // reach the report unchanged.
    std::int32_t AgentId() override;
    std::int32_t AgentType() override;

private:
    CMaintenanceAutomaton& m_automaton;
};

// The three interfaces are separate bases, so the code that books the boxes' events can be given
// each port on its own while one object stands behind them.
class CMaintenanceAutomaton::BoxEventLinks final : public IBoxEventCash,
                                                   public IBoxEventReceipts,
                                                   public IBoxEventHost {
public:
    explicit BoxEventLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    bool HasCash() override;
    bool DoorOpen() override;
    void SetHopperExtractionState(int box, bool extracted, bool automatic) override;

    bool HasPrinter() override;
    void AddCashBoxAction(const CKIVEvent& event) override;
    int StartWithExtraction(const CKIVEvent& extraction) override;
    void StartWithDump(const DumpMoreValues& values) override;
    void Print() override;

    IMaintenanceBridge* Bridge() override;
    bool CashBoxReceipts() override;
    bool CheckoutRunning() override;
    int StartNextCheckout(int step) override;
    // Eight entries returned by value, so the caller holds its own copy, which later events do not
    // change.
    std::array<int, 8> MarkedStores() override;

private:
    CMaintenanceAutomaton& m_automaton;
};
