#pragma once
// The machine's own half of the maintenance automaton: the cash boxes and
// hoppers by number (0 to 14), which of them carry a tag the bridge manages
// ("RORORODUZ_MANAGEMENT" of the maintenance settings), the tag images kept in
// the "Maintenance_spec" context and the box history in "Box_history". The
// automaton makes one at activation and calls it on the application's thread.
// Operations whose bodies come later answer neutrally and trace once.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "Appli/src/IMaintenanceBridge.h"
#include "Appli/src/MaintenanceEventSource.h"
#include "Services/maintenancereceipt/IBoxHistorySource.h"

class CApplication;
class CContextFile;
class ICentralProxyKIV;
class IAlarmManager;
class IApplicationCash;
class IMaintenanceCounter;
class IModeServitude;

// One box of the management settings.
struct HopperManagementEntry {
    bool managed = false;  // the box carries a tag the bridge reads and writes
    bool confirmationRequired = false;
    bool originCheck = false;
    bool unused = false;
    bool securityCheck = false;
    bool coinTypeFromTag = false;
    std::int32_t displayValue = 0;
    std::string name;
};

inline constexpr int kMaintenanceBoxCount = 15;
inline constexpr std::size_t kBoxHistoryBlockSize = 3044;
inline constexpr int kBoxHistoryBlocks = 5;

#pragma pack(push, 1)
// The "Maintenance_spec" context: the tag image of each box in box order.
struct MaintenanceSpecificImage {
    std::uint8_t unusedHead[60] = {};
    std::array<MaintenanceBoxEntry, kMaintenanceBoxCount> tags{};
    std::uint8_t unusedTail[16] = {};
};
// The "Box_history" context: five history blocks.
struct BoxHistoryImage {
    std::array<std::array<std::uint8_t, kBoxHistoryBlockSize>, kBoxHistoryBlocks> blocks{};
};
#pragma pack(pop)
static_assert(sizeof(MaintenanceSpecificImage) == 316);
static_assert(offsetof(MaintenanceSpecificImage, tags) == 60);
static_assert(sizeof(BoxHistoryImage) == 15220);

class CMaintenanceAutomaton_specific : public IMaintenanceBridge, public IBoxHistorySource {
public:
    // The application, the central proxy and the counters are the automaton's (any may be null);
    // the cash service, the servitude and the alarm manager are looked up here.
    CMaintenanceAutomaton_specific(const MaintenanceBridgeLinks& links, CApplication* application,
                                   ICentralProxyKIV* proxy, IMaintenanceCounter* counters);
    ~CMaintenanceAutomaton_specific() override;
    CMaintenanceAutomaton_specific(const CMaintenanceAutomaton_specific&) = delete;
    CMaintenanceAutomaton_specific& operator=(const CMaintenanceAutomaton_specific&) = delete;

    // The box's name in traces; "UNKNOWN !!!" for a box of 13 or more without a named entry.
    std::string GetBoxName(int box) const;
    // The settings' entry of a box; null when it has none.
    const HopperManagementEntry* FindEntry(int box) const;
    bool WriteTag() const { return m_writeTag; }
    const MaintenanceSpecificImage& SpecificImage() const { return *m_specific; }
    CEquipmentEventReports& Reports() { return m_reports; }

    int TreatLogout() override;
    int TreatLogon() override;
    int AutomaticHopperUpdate() override;
    int TestTag(int box) override;
    int GetHopperActionState(int box) override;
    int TreatRororoduzEvt(const CKIVEvent& event, bool authorised, CMaintenanceReceiptPrinter* printer,
                          bool* somethingToPrint) override;
    int ConfirmHopperSN(bool accepted, CMaintenanceReceiptPrinter* printer, bool* result) override;
    bool GetInsertionData(std::int32_t& serial, std::int32_t& displayValue, std::int32_t& screen,
                          std::int32_t& boxText) override;
    bool GetInsertionResult(std::int32_t& screen, std::int32_t& boxText, std::int32_t& message,
                            std::int32_t& displayKind) override;
    int ReportTokenContainerInsertion(std::uint16_t containerId, std::uint16_t counter, int& reference) override;
    int ReportTokenContainerExtraction(const CKIVEvent& containerEvent, int& hopperId) override;
    int SendTokenContainerData(const CKIVEvent& containerEvent) override;
    int SendTokenContainerMessage109(std::uint16_t containerId, std::uint16_t counter) override;
    int StartPendingHopperActions() override;
    int ReportTokenEvent(int hopper, int dumped, int& reference) override;
    int SendTokenContainerMessage107(int hopper, int dumped) override;
    int SendTokenContainerMessage110() override;
    int GetFromTag(const CKIVEvent& replenishment) override;
    int GetBoxEntry(int box, MaintenanceBoxEntry& entry) override;
    int DoorClosedHopperExHouseKeeping() override;
    bool CheckDoorCompletelyClosedStatus() override;
    int RecordTDHopperInsertion(const MaintenanceBoxRecord& record) override;
    int GetTDHopperEntry(MaintenanceBoxEntry& tag, int& entry) override;
    int CancelTDHopperAction(int box) override;
    int CancelTDHopperActions() override;
    int EndInsertion(int box, std::int64_t actionTime, CMaintenanceReceiptPrinter* printer, bool* result) override;
    int PutIntoService(const MaintenanceBoxRecord& record, CMaintenanceReceiptPrinter* printer, bool* result) override;
    bool SetConfirmedQuantity(std::int32_t serial) override;
    bool SetInsertionValue(std::int32_t quantity) override;
    bool GetFinishedHopperValue(std::int32_t& displayValue) override;
    void GetBoxHistoryBlock(std::int32_t box, std::vector<std::uint8_t>& block) override;
    int TreatBoxData(int kind, const MaintenanceBoxRecord& record, std::int64_t previousTime,
                     std::int64_t currentTime) override;
    int ReportEvent111(int recycler, std::int32_t dumped) override;

private:
    void Line(int level, const std::string& text) const;
    // Traces once that an operation still answers neutrally.
    void Neutral(const char* name);
    // False, with "Bad hopper number!", for a box outside 0 to 14.
    bool ValidBox(int box) const;
    void OpenContext(CContextFile& file, const char* name);
    void ReadManagement();

    MaintenanceBridgeLinks m_links;
    CApplication* m_pApplication = nullptr;
    ICentralProxyKIV* m_pCentralProxy = nullptr;
    IMaintenanceCounter* m_pMaintenanceCounter = nullptr;
    IApplicationCash* m_pCash = nullptr;
    IModeServitude* m_pServitude = nullptr;
    IAlarmManager* m_pAlarmManager = nullptr;
    std::map<int, HopperManagementEntry> m_hopperManagement;
    std::unique_ptr<MaintenanceSpecificImage> m_specific;
    std::unique_ptr<BoxHistoryImage> m_boxHistory;
    std::unique_ptr<CContextFile> m_specificContext;
    std::unique_ptr<CContextFile> m_boxHistoryContext;
    bool m_writeTag = true;
    std::set<std::string> m_neutralTraced;
    // The equipment event reports to the central system and the event history.
    CMaintenanceEventSource m_source;
    CProcessEventHistory m_history;
    CEquipmentEventReports m_reports;
};
