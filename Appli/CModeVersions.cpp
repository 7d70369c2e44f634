// The mode manager's version lists for the central system and its handling
// of the version manager's version check.
#include <fstream>
#include <utility>

#include "Appli/CMode.h"
#include "Appli/CModeSwitch.h"
#include "Appli/CSpawnerRegistry.h"
#include "Appli/ModeAlarms.h"
#include "Appli/ModeClock.h"
#include "Appli/src/versions/CVersionHandler.h"
#include "kivtools/ApplicationVersion.h"
#include "kivtools/CTimer.h"
#include "kivtools/CTrace.h"
#include "platform/CodePage.h"
#include "platform/FileVersion.h"
#include "platform/Format.h"
#include "platform/PathMap.h"
#include "Services/framework/ReaderWriterList.h"

namespace {

constexpr const char* kAddValueLibrary = "..\\bin\\qmv.dll";
constexpr int kFirmwareTries = 3;
constexpr std::uint16_t kReloadIndicatorTag = 1;
constexpr const char* kEquipmentInfoFile = "..\\Data\\ulmoinfo.txt";
constexpr const char* kBanknoteInfoFile = "..\\Data\\bnainfo.txt";
constexpr std::size_t kBanknoteLineLimit = 63;

// Ties a position in the token list of BanknoteTokens to the label written in the equipment file.
// Positions 1, 3 and 4 are not listed and so never reach that file.
struct SBanknoteField {
    std::size_t token;
    const char* name;
};
constexpr SBanknoteField kBanknoteFields[] = {
    {0, "BNA model"},
    {2, "BNA value set"},
    {5, "BNA insertion Front or Rear"},
    {6, "BNA Main board HW version"},
    {7, "BNA Main SW EPROM version"},
    {8, "BNA FPGA version"},
    {9, "BNA Banknote ways capacity"},
};

// The first line of the banknote module's information file cut into tokens; empty without the file.
std::vector<std::string> BanknoteTokens() {
    std::ifstream in(platform::MapPath(kBanknoteInfoFile), std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    // The file is read in binary mode, so a Windows line end leaves a carriage return that would
    // otherwise stick to the last token.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The cut comes after the carriage return is removed and before splitting, so a token that
    // crosses the 63-character limit is shortened.
    if (line.size() > kBanknoteLineLimit) line.resize(kBanknoteLineLimit);
    std::vector<std::string> tokens;
    std::string token;
    // The added space closes the last token. Empty tokens are skipped, so "AB-12/ 7" gives AB, 12
    // and 7; a field left empty in the line therefore moves the later ones to lower positions.
    for (const char c : line + ' ') {
        if (c == ' ' || c == '-' || c == '/' || c == '\n' || c == '>') {
            if (!token.empty()) tokens.push_back(token);
            token.clear();
        } else {
            token += c;
        }
    }
    return tokens;
}

}  // namespace

// Sends the records held in the context, which RefreshVersionRecords fills; the version manager is
// not asked again here.
void CMode::SendParamVersions() {
    const std::vector<SVersionEntry> entries = BuildVersionEntries(m_context.versions);
    if (IModeCentralProxy* proxy = m_switch->Neighbours().centralProxy) proxy->SendParamVersions(entries);
}

void CMode::RunSoftwareVersionsStep() {
    // The step is reset to None before it runs, so a step requested while this one is working is
    // kept for the next call instead of being overwritten.
    switch (std::exchange(m_softwareVersionsStep, ESoftwareVersionsStep::None)) {
        case ESoftwareVersionsStep::Start:
            SendSoftwareVersions();
            break;
        case ESoftwareVersionsStep::Continue:
            ContinueSoftwareVersions();
            break;
        case ESoftwareVersionsStep::None:
            break;
    }
}

// Gathers the entries that need no waiting, then hands over to ContinueSoftwareVersions, which may
// finish at once or after timer retries. A list still pending from an earlier call is replaced.
void CMode::SendSoftwareVersions() {
    SPendingSoftwareVersions pending;
    std::string description;
    std::string version;
    GetApplicationVersion(description, version);
    pending.entries.push_back(MakeSoftwareVersionEntry(SOFTWARE_MAIN_PROGRAM, version));

    // A library whose file version cannot be read gets no entry; the rest of the list is still
    // sent.
    if (const auto library = platform::ReadFileVersion(platform::MapLibraryName(kAddValueLibrary))) {
        const auto& n = library->numbers;
        pending.entries.push_back(MakeSoftwareVersionEntry(
            SOFTWARE_ADD_VALUE_LIBRARY, platform::Format("%d.%d.%d.%d", static_cast<int>(n[0]), static_cast<int>(n[1]),
                                                         static_cast<int>(n[2]), static_cast<int>(n[3]))));
    }
    IModeDispenser* dispenser = m_switch->Neighbours().cstDispenser;
    // The tries are granted only when the dispenser answers the firmware request with 0; the
    // answer itself is collected later.
    if (dispenser && dispenser->GetFirmwareVersion() == 0) pending.firmwareTriesLeft = kFirmwareTries;
    m_pendingSoftwareVersions = std::move(pending);
    ContinueSoftwareVersions();
}

// Runs both directly from SendSoftwareVersions and as the Continue step. With nothing pending it
// returns at once, so a late call does not send a second list.
void CMode::ContinueSoftwareVersions() {
    if (!m_pendingSoftwareVersions) return;
    SPendingSoftwareVersions& pending = *m_pendingSoftwareVersions;
    const ModeNeighbours& neighbours = m_switch->Neighbours();
    if (pending.firmwareTriesLeft > 0 && neighbours.cstDispenser) {
        --pending.firmwareTriesLeft;
        // With 3 tries and no answer, the first two calls leave 2 and then 1 and arm the retry
        // timer. The third leaves 0, falls through and sends the list without the firmware entry,
        // so a silent dispenser cannot hold back the other versions.
        if (!AddDispenserFirmwareVersion(*neighbours.cstDispenser, pending.entries) && pending.firmwareTriesLeft > 0) {
            ArmTimer(TIMER_FIRMWARE_RETRY, m_options.firmwareRetryPause.count());
            return;
        }
    }
    // The entries are moved out before the reset destroys the pending object. The reference named
    // pending is invalid from there on, so only the local list may be used below.
    std::vector<SSoftwareVersionEntry> entries = std::move(pending.entries);
    m_pendingSoftwareVersions.reset();
    if (neighbours.cash) AddCashVersions(*neighbours.cash, entries);
    if (neighbours.cstDispenser && neighbours.cstDispenser->SendGetVersion() == 0)
        entries.push_back(MakeSoftwareVersionEntry(SOFTWARE_CARD_MODULE, neighbours.cstDispenser->GetVersionText()));

    if (neighbours.centralProxy) neighbours.centralProxy->SendSoftwareVersions(entries);
}

// Returns false without touching the list when the dispenser has no answer, which is what drives
// the retries in ContinueSoftwareVersions.
bool CMode::AddDispenserFirmwareVersion(IModeDispenser& dispenser, std::vector<SSoftwareVersionEntry>& entries) {
    std::uint8_t firmware[16] = {};
    if (dispenser.GetRwFirmwareVersion(firmware) != 0) return false;
    // Each byte is read as signed, so 200 is printed as -56. Only the first four of the 16 bytes
    // go into the text.
    auto part = [&](int i) { return static_cast<int>(static_cast<std::int8_t>(firmware[i])); };
    entries.push_back(MakeSoftwareVersionEntry(SOFTWARE_RW_FIRMWARE,
                                               platform::Format("%d.%d.%d.%d", part(0), part(1), part(2), part(3))));
    return true;
}

void CMode::AddCashVersions(IModeCashService& cash, std::vector<SSoftwareVersionEntry>& entries) {
    if (cash.SendGetVersionAll() != 0) return;
    std::map<std::string, std::string> versions;
    (void)cash.GetVersionAll(versions);  // started: SendGetVersionAll answered 0
    // Indexing adds an empty string for a module that did not report, and the checks below then
    // skip it. Adding further keys to a std::map does not invalidate the references taken before.
    const std::string& coins = versions["Chs"];
    const std::string& recycler = versions["Bna"];
    const std::string& dispenser = versions["Bd"];
    if (!coins.empty()) entries.push_back(MakeSoftwareVersionEntry(SOFTWARE_COIN_MODULE, coins));
    if (!recycler.empty()) entries.push_back(MakeSoftwareVersionEntry(SOFTWARE_BANKNOTE_RECYCLER, recycler));
    // For the bill dispenser a version of "0.0" is treated like no version; the coin and recycler
    // modules have no such exception.
    if (!dispenser.empty() && dispenser != "0.0")
        entries.push_back(MakeSoftwareVersionEntry(SOFTWARE_BILL_DISPENSER, dispenser));
}

// The old records are cleared first, so without a version neighbour an empty list is saved rather
// than outdated versions.
void CMode::RefreshVersionRecords() {
    m_context.ClearVersions();
    if (IModeVersion* version = m_switch->Neighbours().version) {
        int count = 0;
        version->GetCurrentVersions(m_context.versions, count);
    }
    SaveContext();
}

void CMode::WriteEquipmentInfoFile() {
    CVersionHandler& handler = *m_versions;
    // A failed start is only traced. The file is still written with whatever the version map and
    // the banknote file supply.
    if (handler.Init(this) != 0) m_trace->Error("CVersionHandler:: Failed to start", 0, __FILE__, __LINE__);
    VersionMap software;
    (void)handler.GetVersionMap(software, false);  // an empty store leaves the list empty
    const std::vector<std::string> tokens = BanknoteTokens();
    // Binary mode keeps the explicit line ends as written, and truncation removes the previous
    // content, so the file holds only this run's lines.
    std::ofstream out(platform::MapPath(kEquipmentInfoFile), std::ios::binary | std::ios::trunc);
    if (!out) return;
    const unsigned codePage = platform::kCodePageAnsi;
    for (const auto& [module, entry] : software) {
        out << platform::Utf8ToCodePage(codePage, platform::Format("[%s][%s]\r\n", entry.first, entry.second));
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "Software revision: %s %s", entry.first, entry.second);
    }
    // A short information line gives fewer entries instead of an error: with 6 tokens only
    // positions 0, 2 and 5 exist, so three of the seven fields are written.
    for (const SBanknoteField& field : kBanknoteFields)
        if (field.token < tokens.size())
            out << platform::Utf8ToCodePage(codePage,
                                            platform::Format("[%s][%s]\r\n", field.name, tokens[field.token]));
}

void CMode::SendVersionStatusChange() {
    IModeCentralProxy* proxy = m_switch->Neighbours().centralProxy;
    if (!proxy) return;
    const std::vector<SVersionEntry> entries = BuildVersionEntries(m_context.versions);
    auto work = std::make_unique<RStatusEvent>();
    proxy->SetStatusVersionChangeEvent(*work, entries);
    // The power status record goes out with value 0 only while the power-off alarm is not set;
    // otherwise only the version change is reported.
    if (AlarmValue(SERVITUDE_COMP, modealarm::kPowerOff) == 0)
        proxy->SetStatusChangeEvent(STATUS_TAG_PWRSTA, MakeStatusRecord(STATUS_TAG_PWRSTA, 0));
}

// Takes the result of a version check in a fixed order: the date and spawner command first, then
// the new records, then either a reload or a reboot, and last the timers. The date is set before
// RefreshVersionRecords because that method ends by saving the context.
void CMode::OnVersionChecked(const CKIVEvent& event) {
    m_context.lastVersionCheckDate = TodayLocalMidnight();
    if (AlarmValue(VERSION_COMP, modealarm::kNewSoftwareInstalled) == 1)
        m_spawner->SetSpawnerCommand(m_softwareError.load() != 0, static_cast<std::uint32_t>(AlarmValue(
                                                                      VERSION_COMP, modealarm::kNewSoftwareInstalled)));
    RefreshVersionRecords();

    const bool needReboot = event.GetStatus() != 0;
    // The flag is assigned on each check, so a later result without a reboot clears the cause that
    // the mode switch reads.
    m_switch->Causes().needParamReboot = needReboot;
    m_trace->Info("OnReturnEvent - VERSION_CHECKED received, see result code for reboot indicator", needReboot ? 1 : 0,
                  __FILE__, __LINE__);
    // The result of GetByte is not tested; reload starts at 0, so the configuration is reloaded
    // only when the event really delivers 1.
    std::uint8_t reload = 0;
    event.GetByte(kReloadIndicatorTag, reload);

    // A needed reboot wins over a reload: when the event asks for both, only the reboot branch
    // runs and no version status change is sent from here.
    if (!needReboot && reload == 1) {
        CompleteReloadConfig();
        SendVersionStatusChange();
    } else if (needReboot) {
        // The shutdown type is stored before SetCurrentMode and PublishDesired, so both already
        // run with REBOOT in place.
        m_shutdownType.store(REBOOT);
        m_trace->Info("OnReturnEvent - Reboot needed, shutdown type specified (cf args)", REBOOT, __FILE__, __LINE__);
        m_trace->Info("OnReturnEvent - Reboot needed, desired mode applied", m_desiredMode, __FILE__, __LINE__);
        UpdateModeCounters(COUNTERS_UPDATE_REBOOT);
        m_switch->SetCurrentMode();
        PublishDesired();
    }
    // The check may have brought new parameters, so the delays are worked out again; the time
    // table and the maximum duration matter only in standalone mode.
    if (m_standalone) {
        SetTimeTableTimer();
        SetStandaloneTimer();
    }
    SetBusinessDayTimers();
}

// Passes the component and alarm lookups as callbacks, so the selection rules stay in
// CollectReaderWriters and this object only supplies the data.
void CMode::GetReaderWriterList(std::vector<ICmdReaderWriter*>& list) {
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "Entering in function : GetReaderWriterList()");
    CollectReaderWriters([this](EComponentId id) { return GetComponent(id); },
                         [this](std::int16_t component, std::int16_t alarm) { return AlarmValue(component, alarm); },
                         list);
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "Leaving function : GetReaderWriterList()");
}
