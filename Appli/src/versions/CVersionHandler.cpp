/*
 * Gathers version strings into one map keyed by module number and answers lookups from it. Init
 * keeps the mode manager and starts RetrieveVersion, which loads the label table, then asks
 * services, module files, the operating system and the program itself. Every result passes through
 * Store, which adds the labels and writes under m_lock; the two getters read under the same lock.
 * The label table is local to one gathering and is handed down by reference. Failures of single
 * sources are skipped, so the map holds whatever could be read.
 */
#include "Appli/src/versions/CVersionHandler.h"

#include <sys/utsname.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "KivCore/IComponent.h"
#include "KivCore/IModeAccess.h"
#include "kivtools/ApplicationVersion.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "platform/FileVersion.h"
#include "platform/Format.h"
#include "platform/PathMap.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/framework/IServiceVersion.h"

namespace {

constexpr std::size_t kFieldLimit = 259;
constexpr const char* kSource = "VersionHandler.cpp";
constexpr const char* kNoKeyboardInfo = "no info";

// Driver entries by index of the driver's version list.
struct SDriverIds {
    EComponentId component;
    std::vector<std::int32_t> ids;
};

std::vector<std::int32_t> Range(std::int32_t first, std::int32_t last) {
    std::vector<std::int32_t> ids;
    for (std::int32_t id = first; id <= last; ++id) ids.push_back(id);
    return ids;
}

// The position in a service's version list selects the module number: for RORORODUZ_COMP, index 0
// is 21 and index 2 is 23. The table is static, so the returned reference stays valid after the
// call. A component without a row gets the empty list, and StoreDrivers then stores nothing.
const std::vector<std::int32_t>& DriverIds(EComponentId component) {
    static const std::vector<SDriverIds> table = {
        {CST_DISPENSER_COMP, {11}},
        {RORORODUZ_COMP, Range(21, 26)},
        {CT_DISPENSER_COMP, Range(31, 41)},
        {TFC_DISPENSER_COMP, {51, 52}},
        {CSC_DISPENSER_COMP, Range(61, 71)},
        {FRONT_READER_COMP, Range(81, 89)},
        {BACK_READER_COMP, Range(91, 99)},
        {RECEIPT_COMP, {101}},
        {TPG_COMP, {103}},
        {BANKCARD_COMP, {105}},
        {SERVITUDE_COMP, {107}},
    };
    static const std::vector<std::int32_t> none;
    for (const SDriverIds& row : table)
        if (row.component == component) return row.ids;
    return none;
}

// Limits a string to 259 characters; shorter ones pass unchanged. Both table fields and stored
// versions go through here.
std::string Cut(std::string text) {
    if (text.size() > kFieldLimit) text.resize(kFieldLimit);
    return text;
}

// Starts with one empty field, so the result is never empty and fields[0] can be read without a
// check. Empty fields are kept and blanks are not trimmed: "a,,b" gives "a", "" and "b".
std::vector<std::string> SplitFields(const std::string& value) {
    std::vector<std::string> fields(1);
    for (const char c : value) {
        if (c == ',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// Reads the leading number only, so "12x" gives 12, and a key without a number gives 0. Keys that
// yield the same number share one table entry, and the last one read wins.
int DecimalKey(const std::string& key) {
    int value = 0;
    return std::sscanf(key.c_str(), "%d", &value) == 1 ? value : 0;
}

}  // namespace

CVersionHandler::CVersionHandler(SVersionHandlerOptions options)
    : m_options(std::move(options)), m_trace(std::make_unique<CTrace>("CVersionHandler", 5)) {}

CVersionHandler::~CVersionHandler() = default;

int CVersionHandler::Init(IModeAccess* mode) {
    // Must be set before gathering, since the services are looked up through this pointer.
    m_mode = mode;
    RetrieveVersion();
    return kDone;
}

int CVersionHandler::LoadVersionTable(VersionTable& table) {
    table.clear();
    const CIniFile file("VersionHandler");
    std::vector<std::pair<std::string, std::string>> pairs;
    if (file.GetSectionEntries("VERSION_HANDLER", pairs) && !pairs.empty()) {
        for (const auto& [key, value] : pairs) {
            if (key.empty() || value.empty()) continue;
            const std::vector<std::string> fields = SplitFields(value);
            // The fields shift against the member names: a value "A,B,/x/y" puts label "A" in
            // version, second label "B" in label and the file path "/x/y" in secondLabel. Missing
            // fields become empty strings, and fields after the third are dropped.
            table[DecimalKey(key)] = VersionEntry{Cut(fields[0]), fields.size() > 1 ? Cut(fields[1]) : std::string(),
                                                  fields.size() > 2 ? Cut(fields[2]) : std::string()};
        }
        return kDone;
    }
    table.clear();
    // Without a usable section, entry 1 alone is labelled, with no file path. RetrieveVersion sees
    // kNoTable and then gathers nothing but the program's version.
    table[1] = VersionEntry{"KIV", "KIV", ""};
    return kNoTable;
}

// Joins a version with its labels, replacing an earlier entry of the same module. A module missing
// from the table is still stored, with empty labels.
void CVersionHandler::Store(std::int32_t module, std::string version, const VersionTable& table) {
    VersionEntry entry{Cut(std::move(version)), {}, {}};
    if (const auto found = table.find(module); found != table.end()) {
        // Undoes the shift made by LoadVersionTable: the table's version member holds the first
        // label and its label member the second.
        entry.label = found->second.version;
        entry.secondLabel = found->second.label;
    }
    // Locked only for the insertion, so no lock is held here while services and files are queried.
    // A reader calling during a gathering can therefore see a partly filled map.
    const std::lock_guard guard(m_lock);
    m_versions[module] = std::move(entry);
}

int CVersionHandler::GetSoftVer(std::int32_t module, const VersionTable& table) {
    const auto found = table.find(module);
    // In the label table this member is the module's file path, not a label.
    const std::string path = found != table.end() ? found->second.secondLabel : std::string();
    std::error_code error;
    const std::filesystem::path file = path.empty() ? std::filesystem::path() : platform::MapPath(path);
    // The error_code overload reports a file system error as false instead of throwing, so an
    // unreadable path ends in kFailed like a missing one.
    if (path.empty() || !std::filesystem::is_regular_file(file, error)) {
        m_trace->Trace(CTrace::kError, 0, kSource, __LINE__, "In GetSoftVer() could not retrieve file -> %s", path);
        return kFailed;
    }
    m_trace->Trace(CTrace::kInfo, module, kSource, __LINE__, "In GetSoftVer() - GetSoftwareVersion of module ");
    const auto version = platform::ReadFileVersion(file);
    if (!version) return kFailed;
    std::string text = version->version;
    for (char& c : text)
        if (c == ',') c = '.';
    Store(module, std::move(text), table);
    return kDone;
}

void CVersionHandler::StoreDriverVersion(const std::vector<std::string>& versions, const VersionTable& table,
                                         std::size_t index, std::int32_t module) {
    // A service may report fewer versions than it has module numbers; the numbers left over get no
    // entry from this call. Versions beyond the number list are ignored, because StoreDrivers
    // loops over the numbers.
    if (index < versions.size()) Store(module, versions[index], table);
}

void CVersionHandler::StoreDrivers(EComponentId component, const std::vector<std::string>& drivers,
                                   const VersionTable& table) {
    const std::vector<std::int32_t>& ids = DriverIds(component);
    for (std::size_t index = 0; index < ids.size(); ++index) StoreDriverVersion(drivers, table, index, ids[index]);
}

void CVersionHandler::GatherService(const SServiceRow& row, const VersionTable& table,
                                    std::vector<std::string>& drivers) {
    // dynamic_cast of a null pointer gives null, so an absent component and one without the
    // version interface both end at the next line.
    auto* service = dynamic_cast<IServiceVersion*>(m_mode->GetComponent(row.component));
    if (!service) return;
    (void)GetSoftVer(row.module, table);  // a missing module file is traced
    m_trace->Trace(CTrace::kInfo, 0, kSource, __LINE__, "%s", row.trace);
    // The module file's version is already stored by now, so a service that fails here loses only
    // its driver versions.
    if (service->GetVersion(drivers) != 0) return;
    StoreDrivers(row.component, drivers, table);
}

// Differs from GatherService by one more condition: the component must also offer IApplicationCash
// and report the BNA as available. Otherwise neither module 20 nor drivers 21 to 26 are stored.
void CVersionHandler::GatherCashService(const VersionTable& table, std::vector<std::string>& drivers) {
    IComponent* component = m_mode->GetComponent(RORORODUZ_COMP);
    auto* cash = dynamic_cast<IApplicationCash*>(component);
    auto* service = dynamic_cast<IServiceVersion*>(component);
    if (!cash || !service || !cash->IsBnaAvailable()) return;
    (void)GetSoftVer(20, table);
    m_trace->Trace(CTrace::kInfo, 0, kSource, __LINE__, "In RetrieveVersion() - Call GetVersion for fiduciary ");
    if (service->GetVersion(drivers) != 0) return;
    StoreDrivers(RORORODUZ_COMP, drivers, table);
}

void CVersionHandler::RetrieveVersion() {
    if (!m_mode) return;
    VersionTable table;
    if (LoadVersionTable(table) == kDone) {
        std::string profile;
        // Only the first line is read. If the file can't be opened or is empty, neither 108 nor
        // 109 is stored.
        if (std::ifstream in(m_options.productNamePath); in && std::getline(in, profile)) {
            Store(108, profile, table);
            Store(109, kNoKeyboardInfo, table);
        }
        std::vector<std::string> drivers;
        GatherCashService(table, drivers);
        static const SServiceRow firstRows[] = {
            {TFC_DISPENSER_COMP, 50, "In RetrieveVersion() - Call GetVersion for TFC Dispenser "},
            {CT_DISPENSER_COMP, 30, "In RetrieveVersion() - Call GetVersion for CT Dispenser "},
            {CST_DISPENSER_COMP, 10, "In RetrieveVersion() - Call GetVersion for CST Dispenser "},
            {CSC_DISPENSER_COMP, 60, "In RetrieveVersion() - Call GetVersion for CSC Dispenser "},
            {FRONT_READER_COMP, 80, "In RetrieveVersion() - Call GetVersion for Front CSC Reader "},
            {BACK_READER_COMP, 90, "In RetrieveVersion() - Call GetVersion for Back CSC Reader "},
            {TPG_COMP, 102, "In RetrieveVersion() - Call GetVersion for Top Panel "},
        };
        for (const SServiceRow& row : firstRows) GatherService(row, table, drivers);
        GatherPlatform(table);
        static const SServiceRow lastRows[] = {
            {BANKCARD_COMP, 104, "In RetrieveVersion() - Call GetVersion for EPT "},
            {RECEIPT_COMP, 100, "In RetrieveVersion() - Call GetVersion for Receipt Printer "},
            {SERVITUDE_COMP, 106, "In RetrieveVersion() - Call GetVersion for Servitude "},
        };
        for (const SServiceRow& row : lastRows) GatherService(row, table, drivers);
        // These modules have no service to ask, only a file named in the table. A failure leaves
        // that number without a new entry and the loop goes on.
        for (const std::int32_t module : {121, 120, 122, 114, 116, 115, 112}) (void)GetSoftVer(module, table);
    }
    std::string description;
    std::string version;
    bool known = false;
    // Runs even when the label table could not be loaded, so entry 1 does not depend on it. A
    // configured programPath replaces the query of the running program, with no fallback if that
    // file gives no version.
    if (m_options.programPath.empty()) {
        known = GetApplicationVersion(description, version);
    } else if (const auto note = platform::ReadFileVersion(m_options.programPath)) {
        version = note->version;
        known = true;
    }
    if (known) {
        for (char& c : version)
            if (c == ',') c = '.';
        Store(1, version, table);
    }
}

void CVersionHandler::GatherPlatform(const VersionTable& table) {
    utsname system{};
    if (uname(&system) != 0) return;
    // The zeros remain where the release text does not parse. A release of "5.15.0-91" is stored
    // as "5.15".
    int major = 0;
    int minor = 0;
    (void)std::sscanf(system.release, "%d.%d", &major, &minor);
    Store(111, platform::Format("%d.%d", major, minor), table);
    Store(110, system.sysname, table);
}

int CVersionHandler::GetVersionMap(VersionMap& out, bool useSecondLabel) {
    const std::lock_guard guard(m_lock);
    if (m_versions.empty()) return kFailed;
    // The lock is held through the whole copy, so no Store can change the map halfway.
    for (const auto& [module, entry] : m_versions)
        out[module] = {entry.version, useSecondLabel ? entry.secondLabel : entry.label};
    return kDone;
}

int CVersionHandler::GetVersionText(std::int32_t module, std::string& text) {
    const std::lock_guard guard(m_lock);
    const auto found = m_versions.find(module);
    if (found == m_versions.end()) return kFailed;
    text = found->second.version;
    return kDone;
}
