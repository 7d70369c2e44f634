/*
 * Loads central parameter files into memory and answers queries from the decoded records. LoadEod
 * reads the raw bytes, decodes them into a new Slot and swaps that slot in under m_mutex; a query
 * calls Take for a shared reference to the slot of one type and reads it with the mutex released.
 * A query on a type that is not loaded, or on an index past the record, gives an empty optional,
 * null, zero or false. Published slots are not changed again, which is why readers need no lock
 * while they read.
 */
#include "Data/CParameterTables.h"

#include <fstream>
#include <iterator>

#include "Data/EodDecoding.h"
#include "Data/XdrParameterRecords.h"
#include "kivtools/CTrace.h"
#include "platform/PathMap.h"

namespace {
// A packed field, copied out before an optional binds it to a reference.
template <class T>
std::optional<T> Copied(T value) {
    return value;
}

// Entry 0 is a filler so that the type number indexes the table directly. Types 9 to 11 have a
// name here but no slot, so LoadEod refuses them and still traces a readable name.
const char* TypeNameOf(int type) {
    static constexpr const char* kNames[] = {"",
                                             "SKELDOR Agent List",
                                             "ULMO Specific",
                                             "PRUVEK Eqt Prog",
                                             "PRUVEK Fare Module",
                                             "SKELDOR Fare Parameters",
                                             "SKELDOR CSC Black List",
                                             "SKELDOR MT Black List",
                                             "AFC  Overall Parameters",
                                             "KIV Network Parameters",
                                             "KIV Gui Parameters",
                                             "KIV Gui Resource"};
    return type >= 1 && type <= 11 ? kNames[type] : "unknown file type";
}

}  // namespace

const char* CParameterTables::TypeName(int type) { return TypeNameOf(type); }

// One loaded file: its raw image and the record decoded from it.
struct CParameterTables::Slot {
    explicit Slot(int slotType) : type(slotType) {}
    // Frees what the decoder attached to the record, also after a failed decode, since LoadEod
    // then drops the slot. Copying is deleted because two slots would release the same record
    // twice.
    ~Slot() { ReleaseEodRecord(type, Record()); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // Picks the one record the type decodes into; types 3 and 4 share a layout. LoadEod and the
    // destructor both go through here, so decoding and release agree on the record, and its size
    // must match EodRecordSize for the type.
    void* Record() {
        switch (type) {
            case 2:
                return &eqp;
            case 3:
            case 4:
                return &programs;
            case 8:
                return &overall;
            default:
                return &eod;
        }
    }

    const EqpParamSet* FirstEqpSet() const { return eqp.Entries.count > 0 ? &eqp.Entries.items[0].Set : nullptr; }
    const OverallParamSet* OverallSet(int index) const {
        if (index < 0 || static_cast<std::uint32_t>(index) >= overall.Entries.count) return nullptr;
        return &overall.Entries.items[index].Set;
    }
    const AgentList* FirstAgentList() const { return eod.Entries.count > 0 ? &eod.Entries.items[0].Agents : nullptr; }

    const int type;
    std::vector<std::uint8_t> image;
    EodFile eod{};
    EqpParamFile eqp{};
    ProgramListFile programs{};
    OverallParamFile overall{};
};

CParameterTables::CParameterTables(CTrace& trace) : m_trace(trace) {
    // Each type starts as present, so AllFilesPresent turns false through a failed read and not
    // because a type was not yet tried.
    for (auto& present : m_present) present = true;
}

CParameterTables::~CParameterTables() = default;

// Returns a counted reference, so the slot outlives the lock and a reload during the caller's
// read. Null covers both a type outside 1 to 8 and a type with no successful load yet.
std::shared_ptr<const CParameterTables::Slot> CParameterTables::Take(int type) const {
    if (type < 1 || type >= kSlotCount) return nullptr;
    std::lock_guard guard(m_mutex);
    return m_slots[type];
}

bool CParameterTables::ReadImage(const std::string& fullName, std::vector<std::uint8_t>& image) const {
    std::ifstream in(platform::MapPath(fullName), std::ios::binary);
    if (!in) {
        m_trace.Trace(CTrace::kError, 0, __FILE__, __LINE__, "In LoadFileInMemory() - _tfopen failed on file: %s ",
                      fullName);
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    in.seekg(0, std::ios::beg);
    // A failed tellg gives -1, so this test catches it together with the empty file.
    if (length <= 0) {
        m_trace.Trace(CTrace::kError, 0, __FILE__, __LINE__, "In LoadFileInMemory() - File is empty: %s ", fullName);
        return false;
    }
    image.assign(static_cast<std::size_t>(length), 0);
    in.read(reinterpret_cast<char*>(image.data()), length);
    const std::streamsize read = in.gcount();
    // A short read counts as failure: the tail of the image still holds the zeros from assign and
    // must not reach the decoder.
    const bool ok = read == length;
    if (!ok) {
        m_trace.Trace(CTrace::kError, 0, __FILE__, __LINE__,
                      "In LoadFileInMemory() -  Nb Bytes read %d and file size %d mismatch <=> %s ",
                      static_cast<int>(read), static_cast<int>(length), fullName);
    }
    m_trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "End of LoadFileInMemory() %s - %s - size= %d",
                  ok ? "Ok" : "Failed", fullName, static_cast<int>(image.size()));
    return ok;
}

int CParameterTables::LoadEod(int type, const std::string& fullName) {
    if (type < 1 || type >= kSlotCount) {
        m_trace.Trace(CTrace::kError, 0, __FILE__, __LINE__, "In LoadEodFromFile() - pEod NULL Pointer ! (%s - %s) ",
                      TypeName(type), fullName);
        return kFailed;
    }
    auto slot = std::make_shared<Slot>(type);
    if (!ReadImage(fullName, slot->image)) {
        m_trace.Trace(CTrace::kError, 0, __FILE__, __LINE__, " The Error File Name %s and Eod Type %d", fullName, type);
        m_present[type] = false;
        return kFailed;
    }
    // The flag records that the file was readable, not that it decoded; a file that fails to
    // decode still counts as present.
    m_present[type] = true;
    const int decoded =
        DecodeEodImage(type, slot->Record(), EodRecordSize(type), slot->image.data(), slot->image.size());
    m_trace.Trace(decoded == 0 ? CTrace::kInfo : CTrace::kError, 0, __FILE__, __LINE__, "DecodeEOD() %s - %s",
                  decoded == 0 ? "Ok" : "FAILED !", TypeName(type));
    if (decoded != 0) return kFailed;  // the previous tables stay in force
    // Declared outside the block so that the oldest slot is let go after the mutex is released.
    // With loads A, B and C of one type, the third leaves C in m_slots and B in m_retired, while A
    // moves into this variable.
    std::shared_ptr<const Slot> replaced;
    {
        std::lock_guard guard(m_mutex);
        replaced = std::move(m_retired[type]);
        m_retired[type] = std::move(m_slots[type]);
        m_slots[type] = std::move(slot);
    }
    return 0;  // `replaced` is freed here, outside the lock
}

bool CParameterTables::AllFilesPresent() const {
    for (const auto& present : m_present) {
        if (!present) return false;
    }
    return true;
}

// Equipment values come from the first entry of type 2. Empty means that no such file is loaded or
// that it has no entries; the caller picks its own default.
std::optional<std::uint32_t> CParameterTables::TransactionSendTime() const {
    const auto slot = Take(2);
    const EqpParamSet* set = slot ? slot->FirstEqpSet() : nullptr;
    return set ? Copied(set->TransactionSendTime) : std::nullopt;
}

std::optional<std::uint32_t> CParameterTables::EventLogSendTime() const {
    const auto slot = Take(2);
    const EqpParamSet* set = slot ? slot->FirstEqpSet() : nullptr;
    return set ? Copied(set->EventLogSendTime) : std::nullopt;
}

std::optional<std::uint32_t> CParameterTables::CancelTimeOutPeriod() const {
    const auto slot = Take(2);
    const EqpParamSet* set = slot ? slot->FirstEqpSet() : nullptr;
    return set ? Copied(set->CancelTimeOutPeriod) : std::nullopt;
}

std::optional<std::uint16_t> CParameterTables::TokenMultiSaleMaxNb() const {
    const auto slot = Take(2);
    const EqpParamSet* set = slot ? slot->FirstEqpSet() : nullptr;
    return set ? Copied(set->TokenMultiSaleMaxNb) : std::nullopt;
}

std::optional<std::uint8_t> CParameterTables::ServiceProviderId() const {
    const auto slot = Take(8);
    const OverallParamSet* set = slot ? slot->OverallSet(0) : nullptr;
    return set ? Copied(set->ServiceProviderId) : std::nullopt;
}

std::optional<std::uint32_t> CParameterTables::StartBusinessDay(int index) const {
    const auto slot = Take(8);
    const OverallParamSet* set = slot ? slot->OverallSet(index) : nullptr;
    return set ? Copied(set->StartBusinessDay) : std::nullopt;
}

std::optional<std::uint32_t> CParameterTables::EndBusinessDay(int index) const {
    const auto slot = Take(8);
    const OverallParamSet* set = slot ? slot->OverallSet(index) : nullptr;
    return set ? Copied(set->EndBusinessDay) : std::nullopt;
}

std::optional<std::uint32_t> CParameterTables::MaxTimeDeviation(int index) const {
    const auto slot = Take(8);
    const OverallParamSet* set = slot ? slot->OverallSet(index) : nullptr;
    return set ? Copied(set->MaxTimeDeviation) : std::nullopt;
}

// The address outlives the local reference because m_slots, and after one reload m_retired, keeps
// the slot. A caller that holds it across two reloads of type 1 would read freed memory.
const AgentEntry* CParameterTables::Agent(int index) const {
    const auto slot = Take(1);
    const AgentList* list = slot ? slot->FirstAgentList() : nullptr;
    if (!list || index < 0 || static_cast<std::uint32_t>(index) >= list->Agents.count) return nullptr;
    return &list->Agents.items[index];
}

std::uint16_t CParameterTables::AgentCount() const {
    const auto slot = Take(1);
    const AgentList* list = slot ? slot->FirstAgentList() : nullptr;
    return list ? static_cast<std::uint16_t>(list->Agents.count) : 0;
}

const ProgramFileEntry* CParameterTables::EquipmentProgram(int index) const {
    const auto slot = Take(3);
    if (!slot || index < 0 || static_cast<std::uint32_t>(index) >= slot->programs.Entries.count) return nullptr;
    return &slot->programs.Entries.items[index];
}

// Maps a field number to the file type that holds it and tests whether the addressed entry exists.
// Field 130 asks type 3 and field 135 type 4; field 145 needs agent subIndex inside entry index of
// type 1. Numbers outside the listed ranges give false.
bool CParameterTables::HasTableField(int field, unsigned index, unsigned subIndex) const {
    if ((field >= 0 && field <= 4) || field == 10) {
        const auto slot = Take(8);
        return slot && slot->overall.Entries.count > 0;
    }
    if (field >= 5 && field <= 16) {
        const auto slot = Take(8);
        if (!slot || index >= slot->overall.Entries.count) return false;
        const OverallParamSet& set = slot->overall.Entries.items[index].Set;
        if (field <= 9) return set.Lines.count > 0;
        // Field 10 was answered above, so 11 to 16 remain, and these also need the station at
        // subIndex.
        return field >= 11 && set.Stations.count > 0 && subIndex < set.Stations.count;
    }
    if ((field >= 22 && field <= 32) || field == 72 || field == 73 || field == 77 || field == 78 || field == 80 ||
        field == 89 || field == 90 || field == 93 || field == 94 || field == 99 || field == 100 || field == 105 ||
        field == 106) {
        const auto slot = Take(2);
        return slot && index < slot->eqp.Entries.count;
    }
    if ((field >= 126 && field <= 132) || (field >= 133 && field <= 139)) {
        const auto slot = Take(field <= 132 ? 3 : 4);
        return slot && index < slot->programs.Entries.count;
    }
    if (field >= 140 && field <= 151) {
        const auto slot = Take(1);
        if (!slot || index >= slot->eod.Entries.count) return false;
        const auto& agents = slot->eod.Entries.items[index].Agents.Agents;
        return agents.count > 0 && subIndex < agents.count;
    }
    if (field == 153) {
        const auto slot = Take(5);
        return slot && index < slot->eod.Entries.count;
    }
    return false;
}

bool CParameterTables::IsLoaded(int type) const { return Take(type) != nullptr; }

// Clears the output first, so a failure leaves it empty. The copy is the file's raw bytes, not the
// decoded record.
int CParameterTables::CopyImage(int type, std::vector<std::uint8_t>& out) const {
    out.clear();
    const auto slot = Take(type);
    if (!slot || slot->image.empty()) return kFailed;
    out = slot->image;
    return 0;
}

// The visitor runs without the mutex, while the held slot keeps the entries alive through a
// reload. A visitor result of true stops the walk; the method's own true means that a list was
// there, even an empty one or one without a match.
bool CParameterTables::VisitAgents(const std::function<bool(const AgentEntry&)>& visit) const {
    const auto slot = Take(1);
    const AgentList* list = slot ? slot->FirstAgentList() : nullptr;
    if (!list) return false;
    for (std::uint32_t i = 0; i < list->Agents.count; ++i) {
        if (visit(list->Agents.items[i])) break;
    }
    return true;
}
