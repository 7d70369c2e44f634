/*
 * Builds the shared state behind the maintenance automaton's box handling and provides the small
 * helpers its other units use. Construction loads two stored images, reads the box settings, then
 * brings the alarms into line with those settings, in that order because the alarms depend on the
 * entries read. Tag images and box history live in memory and reach their context files only
 * through Save. Calls about equipment events go straight to the report object, while counters,
 * alarms and box records are read through wrappers that tolerate a null component.
 */
#include "Appli/src/maintenance/boxes/CMaintenanceAutomaton_specific.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/automaton/ISubAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/IModePeripherals.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CContextFile.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "Monitoring/IAlarmManager.h"
#include "platform/Clock.h"
#include "Services/cash/IMaintenanceBoxCash.h"

namespace {

// Used twice: the constructor reads WRITETAG from this settings file, and ReadManagement reads the
// box lines from it.
constexpr const char* kSettings = "Maintenance";
constexpr const char* kManagementSection = "RORORODUZ_MANAGEMENT";
constexpr const char* kGeneralConfig = "GeneralConfig";
constexpr const char* kContextVersion = "01.00";
// Falls in the gap left by kTagAlarmOffsets: offsets 10, 15, 20 and 25 with boxes 0 to 4 cover
// alarms 10 to 29, and offset 31 covers 31 to 35. A new offset must keep clear of 30.
constexpr std::int16_t kManagedBoxesAlarm = 30;
// The tag alarms of boxes 0 to 4, as offsets from the box number.
constexpr std::int16_t kTagAlarmOffsets[] = {20, 10, 15, 25, 31};
// Boxes below this number have tag alarms; a listed box from here up raises the managed-boxes
// alarm even when its entry is not managed.
constexpr int kFirstVault = 5;

// The items of a comma list, blanks removed at both ends.
std::vector<std::string> Items(const std::string& text) {
    // Empty items are kept so that each position keeps its meaning: "1,,Till" gives "1", "" and
    // "Till". Empty text gives one empty item.
    std::vector<std::string> items;
    std::size_t start = 0;
    // The test includes start == size, so a trailing comma still yields its last empty item; after
    // the final item start is size + 1 and the loop ends.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string item = text.substr(start, comma - start);
        const auto first = item.find_first_not_of(" \t");
        const auto last = item.find_last_not_of(" \t");
        items.push_back(first == std::string::npos ? std::string() : item.substr(first, last - first + 1));
        start = comma + 1;
    }
    return items;
}

// Reads leading decimal digits and ignores what follows, so "12x" gives 12 and text without digits
// gives 0.
int Number(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

}  // namespace

// Members are initialised in their declared order, not in the order of this list. m_source and
// m_history must stay declared before m_reports, which is built from them.
CMaintenanceAutomaton_specific::CMaintenanceAutomaton_specific(const MaintenanceBridgeLinks& links,
                                                               IMaintenanceApplication* application,
                                                               ICentralProxyKIV* proxy, IMaintenanceCounter* counters,
                                                               MaintenanceBridgePorts ports)
    : m_links(links),
      m_pApplication(application),
      m_pCentralProxy(proxy),
      m_pMaintenanceCounter(counters),
      m_pCash(ports.cash),
      m_pServitude(ports.servitude),
      m_pAlarmManager(ports.alarms),
      m_specific(std::make_unique<MaintenanceSpecificImage>()),
      m_boxHistory(std::make_unique<BoxHistoryImage>()),
      m_source(application, counters),
      m_history(links.histories),
      m_reports(proxy, m_source, m_history, links.trace),
      m_ports(std::move(ports)) {
    // A missing component costs only an error line and construction goes on, so code using the
    // cash service, counters or alarm manager has to test the pointer first.
    const std::pair<const void*, const char*> missing[] = {
        {m_pApplication, "CMaintenanceAutomaton_specific: Could not retrieve APPLICATION_COMP interface"},
        {m_pCentralProxy, "CMaintenanceAutomaton_specific: Could not retrieve CENTRAL_PROXY_COMP interface"},
        {m_pMaintenanceCounter,
         "CMaintenanceAutomaton_specific: Could not retrieve MAINTENANCE_COUNTER_COMP interface"},
        {m_pCash, "CMaintenanceAutomaton_specific: Could not retrieve RORORODUZ_COMP interface"},
        {m_pServitude, "CMaintenanceAutomaton_specific: Failed to link SERVITUDE_COMP interface"},
        {m_pAlarmManager, "CMaintenanceAutomaton_specific: Could not retrieve ALARM_COMP interface"},
    };
    for (const auto& [component, text] : missing)
        if (component == nullptr) Line(CTrace::kError, text);

    // The context works directly on the image's memory, so the image must keep its address for as
    // long as the context exists. The images are declared before the contexts in the class and are
    // therefore destroyed after them.
    m_specificContext = std::make_unique<CContextFile>("Maintenance_spec", kContextVersion, m_specific.get(),
                                                       static_cast<std::uint32_t>(sizeof(MaintenanceSpecificImage)));
    m_boxHistoryContext = std::make_unique<CContextFile>("Box_history", kContextVersion, m_boxHistory.get(),
                                                         static_cast<std::uint32_t>(sizeof(BoxHistoryImage)));
    OpenContext(*m_specificContext, "In CMaintenanceAutomaton_specific() - Invalid Context");
    OpenContext(*m_boxHistoryContext, "In CMaintenanceAutomaton_specific() - Invalid Context Box_history");

    const CIniFile settings(kSettings);
    bool managedOrRecycler = false;
    // Without the cash service the settings are not read: the map stays empty, FindEntry returns
    // null for each box and alarm 30 is lowered below.
    if (m_pCash != nullptr) {
        ReadManagement();
        for (const auto& [box, entry] : m_hopperManagement) {
            managedOrRecycler |= entry.managed || box >= kFirstVault;
            // A listed but unmanaged box 0 to 4 gets its five tag alarms lowered, so none stays up
            // from an earlier configuration. Box 2, for example, clears 22, 12, 17, 27 and 33.
            if (!entry.managed && box < kFirstVault && m_pAlarmManager != nullptr)
                for (std::int16_t offset : kTagAlarmOffsets)
                    (void)m_pAlarmManager->SignalAlarm(static_cast<std::int16_t>(m_links.ownerId),
                                                       static_cast<std::int16_t>(box + offset), 0);
        }
    }
    int writeTag = 1;
    settings.GetIntKey(kGeneralConfig, "WRITETAG", writeTag, 1);
    // Zero and negative values both turn tag writing off; a missing key leaves it on through the
    // default of 1.
    m_writeTag = writeTag > 0;
    Line(CTrace::kInfo, AutomatonText("From Maintenance.ini -> WriteTag value is %d", writeTag));
    // Sent with 1 or 0 on each start, so a state left from before is replaced either way.
    if (m_pAlarmManager != nullptr)
        (void)m_pAlarmManager->SignalAlarm(static_cast<std::int16_t>(m_links.ownerId), kManagedBoxesAlarm,
                                           managedOrRecycler ? 1 : 0);
    (void)m_specificContext->Save();
    Line(CTrace::kInfo, "End of CMaintenanceAutomaton_specific");
}

// Defined here because the header only forward-declares CContextFile, and the unique_ptr members
// need the complete type to delete it.
CMaintenanceAutomaton_specific::~CMaintenanceAutomaton_specific() = default;

void CMaintenanceAutomaton_specific::Line(int level, const std::string& text) const {
    if (m_links.trace != nullptr) m_links.trace->Line(level, text);
}

std::int64_t CMaintenanceAutomaton_specific::Now() const {
    // A clock given in the ports wins over the platform's, which lets a test fix the time used in
    // the door and history rules.
    return m_ports.now ? m_ports.now() : static_cast<std::int64_t>(platform::NowSeconds());
}

bool CMaintenanceAutomaton_specific::IsSessionOpen() const {
    IModeAccess* const mode = GetModeAccess();
    // Without mode access the session counts as closed.
    return mode != nullptr && mode->IsAgentSessionOpen();
}

std::int32_t CMaintenanceAutomaton_specific::Counter(int index) const {
    std::int32_t value = 0;
    // A nonzero result means the read failed, and the value is set back to 0 in case the call had
    // changed it. Callers can't tell a failed read from a counter that is really 0.
    if (m_pMaintenanceCounter != nullptr && m_pMaintenanceCounter->GetValue(index, value) != 0) value = 0;
    return value;
}

void CMaintenanceAutomaton_specific::SetAlarm(int alarm, bool raised) {
    if (m_pAlarmManager != nullptr)
        (void)m_pAlarmManager->SignalAlarm(static_cast<std::int16_t>(m_links.ownerId), static_cast<std::int16_t>(alarm),
                                           raised ? 1 : 0);
}

// Active needs a successful read and a nonzero value, so a missing manager or a failed query
// reports the alarm as not active.
bool CMaintenanceAutomaton_specific::IsAlarmActive(int alarm) const {
    SAlarmRecord record{};
    return m_pAlarmManager != nullptr &&
           m_pAlarmManager->GetAlarmState(static_cast<std::int16_t>(m_links.ownerId), static_cast<std::int16_t>(alarm),
                                          record) == 0 &&
           record.value != 0;
}

RororoduzHopperInfo CMaintenanceAutomaton_specific::BoxInformation(int box) {
    // Zeroed first: without the cash service the caller gets boxId 0 whatever box it asked for, so
    // it should rely on its own number and not on the record's.
    RororoduzHopperInfo record{};
    if (m_pCash != nullptr) (void)m_pCash->GetHopperInformation(&record, box);
    return record;
}

RororoduzHopperInfo CMaintenanceAutomaton_specific::Record(const MaintenanceBoxRecord& bytes) {
    RororoduzHopperInfo record{};
    // The event's bytes are copied rather than cast, since a byte array need not be aligned for
    // the structure. The assertion stops the build if the two sizes drift apart.
    static_assert(sizeof record == std::tuple_size_v<MaintenanceBoxRecord>);
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

bool CMaintenanceAutomaton_specific::ValidBox(int box) const {
    if (box >= 0 && box < kMaintenanceBoxCount) return true;
    Line(CTrace::kError, AutomatonText("Bad hopper number! - %d", box));
    return false;
}

void CMaintenanceAutomaton_specific::OpenContext(CContextFile& file, const char* invalidText) {
    // Tries the stored context first; only when that fails is it created anew, so valid data is
    // never reset here.
    if (file.Open(false) == 0) return;
    // A fresh, zeroed image: whatever the context held is lost.
    Line(CTrace::kError, invalidText);
    (void)file.Open(true);
}

void CMaintenanceAutomaton_specific::ReadManagement() {
    std::vector<std::pair<std::string, std::string>> lines;
    (void)CIniFile(kSettings).GetSectionEntries(kManagementSection, lines);
    // Each key is a box number and each value a comma list. "2" with "1,0,1,0,0,1,500,Till" makes
    // box 2 managed, with origin check, coin type from the tag, display value 500 and the name
    // "Till". A later line for the same box replaces the earlier one.
    for (const auto& [key, value] : lines) {
        const int box = Number(key);
        if (box >= kMaintenanceBoxCount || box < 0) {
            Line(CTrace::kError,
                 AutomatonText("In CMaintenanceAutomaton_specific(), hopper id is out of bounds (value is in arg) - %d",
                               box));
            // Skipping the line keeps the map's keys within 0 to 14, the range of the tag images.
            continue;
        }
        const std::vector<std::string> items = Items(value);
        // An item that is absent counts as false, so a shortened line is accepted.
        const auto flag = [&](std::size_t index) { return index < items.size() && Number(items[index]) != 0; };
        HopperManagementEntry entry;
        entry.managed = flag(0);
        entry.confirmationRequired = flag(1);
        entry.originCheck = flag(2);
        entry.unused = flag(3);
        entry.securityCheck = flag(4);
        entry.coinTypeFromTag = flag(5);
        entry.displayValue = items.size() > 6 ? Number(items[6]) : 0;
        entry.name = items.size() > 7 ? items[7] : std::string();
        m_hopperManagement[box] = entry;
    }
}

std::string CMaintenanceAutomaton_specific::GetBoxName(int box) const {
    static const char* const kNames[] = {"BANK_NOTE_TILL",
                                         "COIN_TILL",
                                         "HOPPER_1/3",
                                         "HOPPER_2/3",
                                         "HOPPER_3/3",
                                         "VAULT_1/6",
                                         "VAULT_2/6",
                                         "VAULT_3/6",
                                         "VAULT_4/6",
                                         "VAULT_5/6",
                                         "VAULT_6/6",
                                         "Banknote dispenser hopper0",
                                         "Banknote dispenser hopper1"};
    // The fixed names win for boxes 0 to 12; a name from the settings shows only for boxes 13 and
    // 14.
    if (box >= 0 && box < static_cast<int>(std::size(kNames))) return kNames[box];
    const HopperManagementEntry* entry = FindEntry(box);
    return entry != nullptr && !entry->name.empty() ? entry->name : "UNKNOWN !!!";
}

const HopperManagementEntry* CMaintenanceAutomaton_specific::FindEntry(int box) const {
    const auto found = m_hopperManagement.find(box);
    // The pointer refers into the map, which keeps ownership. Adding other entries does not move
    // it, but erasing this one would leave it dangling.
    return found == m_hopperManagement.end() ? nullptr : &found->second;
}

int CMaintenanceAutomaton_specific::GetBoxEntry(int box, MaintenanceBoxEntry& entry) {
    // On a bad number the caller's entry is left untouched, so the return code must be checked
    // before using it.
    if (!ValidBox(box)) return AUTOMATON_FAILED;
    entry = m_specific->tags[static_cast<std::size_t>(box)];
    return 0;
}

ContainerTag CMaintenanceAutomaton_specific::TagImage(int box) const {
    // No range check here: the caller must already have limited the box to 0 to 14. The same holds
    // for StoreTagImage.
    return ContainerTag::FromBytes(m_specific->tags[static_cast<std::size_t>(box)]);
}

void CMaintenanceAutomaton_specific::StoreTagImage(int box, const ContainerTag& tag) {
    // Memory is changed first and then saved at once, so the context file follows each new image.
    m_specific->tags[static_cast<std::size_t>(box)] = tag.bytes;
    (void)m_specificContext->Save();
}

void CMaintenanceAutomaton_specific::GetBoxHistoryBlock(std::int32_t box, std::vector<std::uint8_t>& block) {
    // Cleared before the range check, so a box outside 0 to 4 gives an empty block and not the
    // caller's old bytes. A valid box gives 3044 bytes, a fifth of the 15220-byte image.
    block.clear();
    if (box < 0 || box >= kBoxHistoryBoxes) return;
    const auto* stored = reinterpret_cast<const std::uint8_t*>(&m_boxHistory->blocks[box]);
    block.assign(stored, stored + sizeof(BoxHistoryBlock));
}

// The reports to the central system.
int CMaintenanceAutomaton_specific::TreatLogout() { return m_reports.TreatLogout(); }
// From here on the methods only pass their arguments and results through; checks and message
// contents belong to m_reports.
int CMaintenanceAutomaton_specific::TreatLogon() { return m_reports.TreatLogon(); }
int CMaintenanceAutomaton_specific::ReportTokenContainerInsertion(std::uint16_t containerId, std::uint16_t counter,
                                                                  int& reference) {
    return m_reports.ReportTokenContainerInsertion(containerId, counter, reference);
}
int CMaintenanceAutomaton_specific::ReportTokenContainerExtraction(const CKIVEvent& containerEvent, int& reference) {
    return m_reports.ReportTokenContainerExtraction(containerEvent, reference);
}
int CMaintenanceAutomaton_specific::SendTokenContainerData(const CKIVEvent& containerEvent) {
    return m_reports.SendTokenContainerData(containerEvent);
}
int CMaintenanceAutomaton_specific::SendTokenContainerMessage109(std::uint16_t containerId, std::uint16_t counter) {
    return m_reports.SendTokenContainerMessage109(containerId, counter);
}
int CMaintenanceAutomaton_specific::ReportTokenEvent(int hopper, int dumped, int& reference) {
    return m_reports.ReportTokenEvent(hopper, dumped, reference);
}
int CMaintenanceAutomaton_specific::SendTokenContainerMessage107(int hopper, int dumped) {
    return m_reports.SendTokenContainerMessage107(hopper, dumped);
}
int CMaintenanceAutomaton_specific::SendTokenContainerMessage110() { return m_reports.SendTokenContainerMessage110(); }
int CMaintenanceAutomaton_specific::GetFromTag(const CKIVEvent& replenishment) {
    return m_reports.GetFromTag(replenishment);
}
int CMaintenanceAutomaton_specific::ReportEvent111(int recycler, std::int32_t dumped) {
    return m_reports.ReportEvent111(recycler, dumped);
}
