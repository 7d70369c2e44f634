#pragma once
// The machine's own half of the maintenance automaton: the cash boxes and
// hoppers by number (0 to 14), which of them carry a tag the bridge manages
// ("RORORODUZ_MANAGEMENT" of the maintenance settings), the tag images kept in
// the "Maintenance_spec" context and the box history in "Box_history". The
// automaton makes one at activation and calls it on the application's thread.
// Its hopper actions, tags, box insertions, box events and box history lie in
// their own units (CMaintenanceHopperActions, CMaintenanceContainerTags,
// CMaintenanceBoxInsertion, CMaintenanceBoxEvents).
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Appli/src/maintenance/boxes/HopperActionQueue.h"
#include "Appli/src/maintenance/boxes/TagSigner.h"

#include "Appli/src/maintenance/boxes/ContainerTag.h"
#include "Appli/src/maintenance/boxes/IMaintenanceBridge.h"
#include "Appli/src/maintenance/reports/MaintenanceEventSource.h"
#include "Services/maintenancereceipt/BoxHistoryBlock.h"
#include "Services/maintenancereceipt/IBoxHistorySource.h"

class IMaintenanceApplication;
class CContextFile;
class ICentralProxyKIV;
class IAlarmManager;
class IMaintenanceBoxCash;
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
// History boxes: 0 bank-note box, 1 coin box, 2 and 3 the cassettes, 4 the bill trash box.
inline constexpr int kBoxHistoryBoxes = 5;

#pragma pack(push, 1)
// The "Maintenance_spec" context: the tag image of each box in box order.
struct MaintenanceSpecificImage {
    std::uint8_t unusedHead[60] = {};
    std::array<MaintenanceBoxEntry, kMaintenanceBoxCount> tags{};
    std::uint8_t unusedTail[16] = {};
};
// The "Box_history" context: five history blocks.
struct BoxHistoryImage {
    BoxHistoryBlock blocks[kBoxHistoryBoxes];
};
#pragma pack(pop)
static_assert(sizeof(MaintenanceSpecificImage) == 316);
static_assert(offsetof(MaintenanceSpecificImage, tags) == 60);
static_assert(sizeof(BoxHistoryImage) == 15220);

// The cash service, the servitude and the alarm manager (any may be null), resolved
// by the automaton at activation; the programs' clock, the dispatcher and the
// security agent unless a test gives its own.
struct MaintenanceBridgePorts {
    IMaintenanceBoxCash* cash = nullptr;
    IModeServitude* servitude = nullptr;
    IAlarmManager* alarms = nullptr;
    std::function<std::int64_t()> now;
    std::function<void(const CKIVEvent&)> post;
    ITagSigner* signer = nullptr;
    // The pause after the coin module's re-initialisation.
    std::function<void(int milliseconds)> pause;
};

class CMaintenanceAutomaton_specific : public IMaintenanceBridge, public IBoxHistorySource {
public:
    // The application, the central proxy and the counters are the automaton's (any may be null).
    CMaintenanceAutomaton_specific(const MaintenanceBridgeLinks& links, IMaintenanceApplication* application,
                                   ICentralProxyKIV* proxy, IMaintenanceCounter* counters,
                                   MaintenanceBridgePorts ports = {});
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
    // The queued hopper actions (in memory only).
    const CHopperActionQueue& Actions() const { return m_actions; }
    // The amount of a box from the maintenance counters.
    std::int64_t GetAmountFromAR(int box) const;
    // Fills the tag to write on the box: origin, amount, now, operator, container; signed.
    // False when the signature failed (the tag must not be written).
    [[nodiscard]] bool GetDataToWriteOnTag(int box, ContainerTag& tag);
    // The coin type of the box, from its tag image when its entry says so, else from the counters.
    std::int32_t GetCoinType(int box, std::int64_t actionTime);
    bool getLastBoxCheck(int box) const;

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
    // What the action in progress waits for from the cash service.
    enum class EAwaited { kNothing, kRead, kWrite };

    void Line(int level, const std::string& text) const;
    // False, with "Bad hopper number!", for a box outside 0 to 14.
    bool ValidBox(int box) const;
    void OpenContext(CContextFile& file, const char* name);
    void ReadManagement();
    std::int64_t Now() const;
    bool IsSessionOpen() const;
    std::int32_t Counter(int index) const;
    // The owner's alarms.
    void SetAlarm(int alarm, bool raised);
    bool IsAlarmActive(int alarm) const;
    // The cash service's record of a box, zeros without one.
    RororoduzHopperInfo BoxInformation(int box);
    static RororoduzHopperInfo Record(const MaintenanceBoxRecord& bytes);

    // Hopper actions.
    bool RecordHopperAction(int box, EHopperActionType type, const RororoduzHopperInfo* record);
    void StartNextHopperAction();
    void ContinueHopperAction(const CKIVEvent& event, CMaintenanceReceiptPrinter* printer, bool& result);
    void ContinueInsertion(const HopperActionKey& key, const ContainerTag& tag, bool door,
                           CMaintenanceReceiptPrinter* printer, bool& result);
    void ManageHopperError(const HopperActionKey& key, std::optional<int> alarm, const std::string& text);
    bool ShowInsertionFailure(const HopperActionKey& key, std::optional<int> alarm);
    bool CancelHopperActionsOfType(int box, EHopperActionType type);
    bool CheckHopperSecurity(int box);
    bool CheckTagOrigin(const ContainerTag& tag) const;
    static std::optional<int> GetHopperAlarm(int box);
    std::int32_t GetHopperSerialNumber(int box) const;
    void EraseAction(const HopperActionKey& key);
    // The action in progress when it is in that state.
    HopperAction* ActionInState(EHopperActionState state, HopperActionKey* key = nullptr);

    // Tags.
    void StoreTagImage(int box, const ContainerTag& tag);
    ContainerTag TagImage(int box) const;
    void DumpTag(int level, const std::string& title, int box, const ContainerTag& tag) const;
    void ContinueAutomaticUpdate(const HopperActionKey& key, const ContainerTag& tag, bool door);
    // Writes the box's image on its tag; the action waits for the result, or ends on a refusal.
    void WriteImageOnTag(const HopperActionKey& key);

    // Insertions.
    void PrintHopperInsertion(const RororoduzHopperInfo& record, CMaintenanceReceiptPrinter* printer,
                              const ContainerTag* tag);

    // Box events and history.
    void CountBoxChange(int box, bool insertion);
    void setLastBoxCheck(int box, bool same);
    void AddBoxHistory(int historyBox, const RororoduzHopperInfo& record, bool insertion, std::int64_t time,
                       std::int64_t previousTime);

    MaintenanceBridgeLinks m_links;
    IMaintenanceApplication* m_pApplication = nullptr;
    ICentralProxyKIV* m_pCentralProxy = nullptr;
    IMaintenanceCounter* m_pMaintenanceCounter = nullptr;
    IMaintenanceBoxCash* m_pCash = nullptr;
    IModeServitude* m_pServitude = nullptr;
    IAlarmManager* m_pAlarmManager = nullptr;
    std::map<int, HopperManagementEntry> m_hopperManagement;
    std::unique_ptr<MaintenanceSpecificImage> m_specific;
    std::unique_ptr<BoxHistoryImage> m_boxHistory;
    std::unique_ptr<CContextFile> m_specificContext;
    std::unique_ptr<CContextFile> m_boxHistoryContext;
    bool m_writeTag = true;
    // The equipment event reports to the central system and the event history.
    CMaintenanceEventSource m_source;
    CHistoriesEventWriter m_history;
    CEquipmentEventReports m_reports;
    MaintenanceBridgePorts m_ports;
    CSecurityAgentTagSigner m_agentSigner;
    CHopperActionQueue m_actions;
    EAwaited m_awaited = EAwaited::kNothing;
    // The tag results still to come for running actions that were cancelled: dropped when they come.
    int m_cancelledReads = 0;
    int m_cancelledWrites = 0;
    // Set from each box event's "allowed", and during the door-closed housekeeping.
    bool m_duringMaintenance = false;
    std::array<std::uint8_t, 5> m_doorClosedExtraction{};
    std::array<std::uint8_t, 5> m_lastBoxCheck{};
    std::int64_t m_lastBankNoteDoorClosedExtraction = 0;
    bool m_supplementaryEvent = false;
    // The tag of a token hopper or trash box read on insertion, and the action's time.
    MaintenanceBoxEntry m_tdTag{};
    std::int64_t m_tdTagTime = 0;
};
