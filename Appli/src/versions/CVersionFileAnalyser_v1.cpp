/*
 * Reads a catalogue or a program list into the host's incoming catalogue. LoadFileContent drives
 * the work: the stem of the file name selects a category, the file is XDR-decoded into m_mcf or
 * m_programs, and ReadMCF or ReadEqtProg then checks the records and fills the host's table or
 * work list. The category map lasts between calls: the constructor seeds it with the catalogue's
 * own name, and decoding a catalogue adds the files it lists. A catalogue therefore has to be
 * loaded before the files it names, because an unknown stem is refused. The buffer and the decoded
 * records are dropped when a load ends.
 */
#include "Appli/src/versions/CVersionFileAnalyser_v1.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>

#include "Data/XdrParameterRecords.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"
#include "platform/PathMap.h"
#include "platform/Utf16.h"

namespace {

constexpr const char* kSection = "Version Component";
// Longest text kept, in characters. Longer paths are cut to it, while a catalogue file name that
// exceeds it is refused.
constexpr std::size_t kTextChars = kVersionPathChars - 1;
// Files larger than this are not read into memory.
constexpr std::streamoff kMaxFileBytes = 64LL << 20;

// Types that DecodeCatalogue lets through. CheckEntry tests kCatalogueTypes afterwards, so an
// entry has to be in both lists: 35 passes here and is refused there, while 20 already stops the
// decoding.
constexpr std::int32_t kDecodedTypes[] = {1, 4, 6, 7, 10, 30, 32, 35, 41, 42, 43};
constexpr std::int32_t kCatalogueTypes[] = {1, 4, 6, 7, 10, 20, 30, 32, 41, 42, 43};

template <std::size_t N>
bool Contains(const std::int32_t (&list)[N], std::uint32_t value) {
    for (std::int32_t item : list)
        if (static_cast<std::uint32_t>(item) == value) return true;
    return false;
}

// Each byte becomes one wide character, cut to `limit` characters.
std::u16string Widen(const char* text, std::size_t limit = kTextChars) {
    // A null text gives an empty string, so callers may convert a field before they act on its
    // being missing.
    std::u16string wide;
    if (!text) return wide;
    for (std::size_t i = 0; text[i] != '\0' && wide.size() < limit; ++i)
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(text[i])));
    return wide;
}

bool Empty(const char* text) { return !text || *text == '\0'; }

// The file name of a path: what follows its last separator.
std::u16string FileNameOf(const std::u16string& path) {
    const auto slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot: "ABC.012" gives "ABC", and a name without a dot is its own stem. Lookups
// by path use this stem, which matches the catalogue's Text2 because the extension is a separate
// field there.
std::u16string StemOf(const std::u16string& name) {
    const auto dot = name.rfind(u'.');
    return dot == std::u16string::npos ? name : name.substr(0, dot);
}

// The text after the last dot. Without a dot it is empty, which DecimalOf reads as 0.
std::u16string ExtensionOf(const std::u16string& name) {
    const auto dot = name.rfind(u'.');
    return dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1);
}

// Leading decimal digits as a number (0 when there are none), as atoi reads them.
long DecimalOf(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    long value = 0;
    // Another digit is taken only while value is below 100000000, so the result ends at 999999999
    // at most and fits a 32-bit long. Digits beyond that are ignored.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && value < 100000000; ++i)
        value = value * 10 + (text[i] - u'0');
    return negative ? -value : value;
}

// Joins `folder` and `name` with exactly one '/', every '\' turned into '/'.
std::u16string JoinRemote(std::u16string folder, const std::u16string& name) {
    for (char16_t& c : folder)
        if (c == u'\\') c = u'/';
    while (!folder.empty() && folder.back() == u'/') folder.pop_back();
    // Separators in front of the name are skipped, so folder "a\b\" with name "/x.012" gives
    // "a/b/x.012". A folder that is empty, or made of separators alone, gives the bare name
    // without a leading slash.
    std::size_t start = 0;
    while (start < name.size() && (name[start] == u'/' || name[start] == u'\\')) ++start;
    if (folder.empty()) return name.substr(start);
    return folder + u'/' + name.substr(start);
}

struct DateParts {
    int year, month, day, hour, minute;
};

// Serves the trace lines only; the date checks compare the raw seconds, so the local time zone
// does not affect them.
DateParts LocalDate(std::int64_t seconds) {
    const platform::SystemTime t =
        platform::ToSystemTimeLocal(std::chrono::system_clock::from_time_t(static_cast<std::time_t>(seconds)));
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute};
}

// A refused catalogue or program entry: the reason names the failing check.
struct EntryRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

// The two records are owned through raw pointers and value-initialised, so that ReleaseDecoded can
// run on them before anything has been decoded.
CVersionFileAnalyser_v1::CVersionFileAnalyser_v1(const CIniFile& settings, IVersionReaderHost& host)
    : m_host(host), m_trace(host.ReaderTrace()), m_mcf(new McfFile{}), m_programs(new ProgramListFile{}) {
    m_trace.Debug("CVersionFileAnalyser_v1 - START", 0, __FILE__, __LINE__);
    std::string name;
    settings.GetKey(kSection, "MCF Name", name, "KIV.cnf");
    std::u16string wide = platform::ToUtf16(name).substr(0, kTextChars);
    m_host.SetCatalogueName(wide);
    m_trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "CVersionFileAnalyser_v1 - From .ini -> MCF Name set to %s",
                  wide);
    // This seed lets the catalogue be recognised before any catalogue has been read. The key is
    // the stem, so "KIV.cnf" is stored as "KIV" and matches with another extension too. The final
    // 0 keeps FillDescriptor from reading a version out of the extension.
    m_categories[StemOf(wide)] = CategoryInfo{kFileTypeCatalogue, kCategoryCatalogue, 0};
    m_trace.Debug("CVersionFileAnalyser_v1 - END", 0, __FILE__, __LINE__);
}

CVersionFileAnalyser_v1::~CVersionFileAnalyser_v1() {
    // The decoded contents have to go first: delete frees just the outer records, not the strings
    // and arrays that XDR allocated inside them.
    ReleaseDecoded();
    delete m_mcf;
    delete m_programs;
    m_trace.Debug("~CVersionFileAnalyser_v1 - END", 0, __FILE__, __LINE__);
}

// Frees what decoding allocated in both records, then empties them. XDR decoding allocates where
// it finds a null pointer and otherwise writes into the memory already pointed to, so without the
// reset the next decode would write through stale pointers.
void CVersionFileAnalyser_v1::ReleaseDecoded() {
    XdrRelease(xdr_McfFile, m_mcf);
    XdrRelease(xdr_ProgramListFile, m_programs);
    *m_mcf = McfFile{};
    *m_programs = ProgramListFile{};
}

int CVersionFileAnalyser_v1::Activate() {
    m_trace.Debug("Activate", 0, __FILE__, __LINE__);
    return 0;
}

int CVersionFileAnalyser_v1::CheckFilePresence(const std::u16string& path) {
    // Any non-zero answer from the host becomes the same code, so the caller cannot tell the
    // causes apart.
    return m_host.CheckFilePresence(path) != 0 ? kVersionContentRefused : kVersionOk;
}

int CVersionFileAnalyser_v1::LoadFileContent(const std::u16string& path) {
    // Nothing may remain from the previous file. For an unknown stem the category stays -1,
    // DecodeMCFXDRData returns kVersionOk without opening the file, and the default branch below
    // turns that into kVersionNotExpected.
    m_category = -1;
    if (path.empty()) {
        m_trace.Error("LoadFileContent - filename is empty", kVersionNotExpected, __FILE__, __LINE__);
        return kVersionNotExpected;
    }
    m_trace.Trace(CTrace::kPrintf, 0, __FILE__, __LINE__, "LoadFileContent - Processing file %s", path);
    m_path = path.substr(0, kTextChars);
    // The order matters: FillDescriptor copies the category found here, and decoding uses it to
    // choose the record type.
    FindCategory();
    FillDescriptor();
    int result = DecodeMCFXDRData();
    if (result == kVersionOk) {
        switch (m_category) {
            case kCategoryProgramList:
                result = ReadEqtProg();
                break;
            case kCategoryCatalogue:
                result = ReadMCF();
                break;
            // A parameter file needs no more work: FillDescriptor has noted its type and version,
            // and its content is not opened during this load.
            case kCategoryParameter:
                break;
            default:
                m_trace.Trace(CTrace::kError, 0, __FILE__, __LINE__, "LoadFileContent - File %s type is invalid",
                              m_path);
                result = kVersionNotExpected;
        }
    }
    // Assigning a new vector gives the memory back, where clear() would keep the capacity. This
    // point is also reached after a failed step, since the steps report failures as codes, so a
    // partly decoded record is released as well.
    m_buffer = std::vector<char>();
    ReleaseDecoded();
    m_trace.Debug("LoadFileContent - end", result, __FILE__, __LINE__);
    return result;
}

void CVersionFileAnalyser_v1::FindCategory() {
    // The folder and the last extension play no part in the lookup: "/in/ABC.012" is searched as
    // "ABC".
    const auto found = m_categories.find(StemOf(FileNameOf(m_path)));
    if (found != m_categories.end()) {
        m_category = found->second.category;
        return;
    }
    m_category = -1;
    m_trace.Warning("CVersionFileAnalyser_v1::FindCategory - No category found", 0, __FILE__, __LINE__);
}

// Describes the file in the host's lastLoaded before its content is decoded. An unknown stem
// leaves the host's descriptor as it was.
void CVersionFileAnalyser_v1::FillDescriptor() {
    const std::u16string name = FileNameOf(m_path);
    const auto found = m_categories.find(StemOf(name));
    if (found == m_categories.end()) {
        m_trace.Warning("CVersionFileAnalyser_v1::FillDescriptor - No file found", 0, __FILE__, __LINE__);
        return;
    }
    EodDescriptor& last = m_host.Incoming().lastLoaded;
    last.fileType = found->second.fileType;
    last.category = m_category;
    // Entries that came from a catalogue carry present 1, and their extension is the version
    // number: "ABC.012" gives 12. For the seeded catalogue name the version is left untouched.
    if (found->second.present == 1) last.version = static_cast<std::int32_t>(DecimalOf(ExtensionOf(name)));
}

// Reads the whole file and decodes it into the record for the current category; other categories
// return kVersionOk at once. The failure branches set result before they throw, and the throw just
// leads to the common close at the end, so the code returned is the one set beforehand.
int CVersionFileAnalyser_v1::DecodeMCFXDRData() {
    if (m_category != kCategoryCatalogue && m_category != kCategoryProgramList) return kVersionOk;
    m_trace.Debug("CVersionFileAnalyser_v1::DecodeMCFXDRData Start ", 0, __FILE__, __LINE__);
    m_trace.Trace(CTrace::kError, 0, __FILE__, __LINE__, "CVersionFileAnalyser_v1::DecodeMCFXDRData : m_category %d ",
                  m_category);
    int result = kVersionOk;
    std::ifstream file;
    try {
        file.open(platform::MapPath(platform::ToUtf8(m_path)), std::ios::binary);
        if (!file) {
            result = kVersionFileMissing;
            m_trace.Error("CVersionFileAnalyser_v1::DecodeMCFXDRData : Failed to open file", errno, __FILE__, __LINE__);
            throw std::runtime_error("OPEN_ERROR");
        }
        file.seekg(0, std::ios::end);
        const std::streamoff size = file.tellg();
        file.seekg(0, std::ios::beg);
        try {
            // tellg gives -1 when it fails. That case and an oversized file are thrown as
            // bad_alloc, so they share kVersionNoMemory with a real allocation failure.
            if (size < 0 || size > kMaxFileBytes) throw std::bad_alloc();
            m_buffer.assign(static_cast<std::size_t>(size), '\0');
        } catch (const std::bad_alloc&) {
            result = kVersionNoMemory;
            m_trace.Error("CVersionFileAnalyser_v1::DecodeMCFXDRData : Buffer allocation error", ENOMEM, __FILE__,
                          __LINE__);
            throw std::runtime_error("ALLOC_ERROR");
        }
        file.read(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
        // A short read is refused, because the rest of the buffer would be zeros and could decode
        // as data. An empty file passes this test and fails in the decoding instead.
        if (file.gcount() != static_cast<std::streamsize>(m_buffer.size())) {
            result = kVersionUnreadable;
            m_trace.Error("CVersionFileAnalyser_v1::DecodeMCFXDRData : Failed to read file", errno, __FILE__, __LINE__);
            throw std::runtime_error("READ_ERROR");
        }
        // The records must be empty before decoding, for the reason given at ReleaseDecoded.
        ReleaseDecoded();
        XDR xdrs;
        // The cast cannot lose bits, since the size was limited to 64 MiB above.
        xdrmem_create(&xdrs, m_buffer.data(), static_cast<u_int>(m_buffer.size()), XDR_DECODE);
        const bool decoded = m_category == kCategoryCatalogue ? xdr_McfFile(&xdrs, m_mcf) != FALSE
                                                              : xdr_ProgramListFile(&xdrs, m_programs) != FALSE;
        // This ends the stream only. The memory allocated for the decoded record stays, even after
        // a failed decode, until ReleaseDecoded runs.
        xdr_destroy(&xdrs);
        if (!decoded) {
            result = kVersionUnreadable;
            throw std::runtime_error("DECODING_ERROR");
        }
        if (m_category == kCategoryCatalogue) result = DecodeCatalogue();
    } catch (const std::runtime_error&) {
    }
    file.close();
    m_trace.Debug("CVersionFileAnalyser_v1::DecodeMCFXDRData end", result, __FILE__, __LINE__);
    return result;
}

// Checks the header and registers the listed names in m_categories. It has to run before ReadMCF,
// whose CheckEntry looks each name up there. A catalogue without entries counts as unreadable.
int CVersionFileAnalyser_v1::DecodeCatalogue() {
    if (m_mcf->FileDataType != static_cast<std::uint32_t>(kFileTypeCatalogue)) {
        m_trace.Error("CVersionFileAnalyser_v1::DecodeMCFXDRData : MCF Header File is invalid",
                      static_cast<int>(m_mcf->FileDataType), __FILE__, __LINE__);
        return kVersionWrongInterface;
    }
    if (m_mcf->Entries.count == 0) return kVersionUnreadable;
    for (std::uint32_t i = 0; i < m_mcf->Entries.count; ++i) {
        const McfEntry& entry = m_mcf->Entries.items[i];
        const std::uint32_t type = entry.DataType;
        if (!Contains(kDecodedTypes, type)) {
            m_trace.Trace(CTrace::kError, 0, __FILE__, __LINE__,
                          "CVersionFileAnalyser_v1::DecodeMCFXDRData : File NOK -> FileType %d is invalid (refNb=%d)",
                          type, i);
            // Names registered from earlier entries stay in the map when a bad type stops the
            // loop.
            return kVersionUnreadable;
        }
        const std::int32_t category = type == kFileTypeProgramList ? kCategoryProgramList : kCategoryParameter;
        // A name listed twice, for instance with a current and a future version, shares one key,
        // and the later entry's type and category replace the earlier ones.
        m_categories[Widen(entry.Text2)] = CategoryInfo{static_cast<std::int32_t>(type), category, 1};
    }
    return kVersionOk;
}

// Checks one entry and fills the descriptor as it goes. A refusal is thrown as EntryRefused and
// may leave the descriptor half filled, so the caller must not store it then.
int CVersionFileAnalyser_v1::CheckEntry(int index, EodDescriptor& d, std::int32_t& versionType) {
    const McfEntry& entry = m_mcf->Entries.items[index];
    versionType = entry.Field1;
    // ReadMCF maps 1 to the active slot and 2 to the future slot; other values have no slot.
    if (versionType != 1 && versionType != 2) {
        m_trace.Trace(CTrace::kError, 0, __FILE__, __LINE__,
                      "ReadMCF - File NOK -> VersionType '%d' invalid (refNb=%d)", versionType, index);
        throw EntryRefused("VERSION_TYPE");
    }
    if (!Contains(kCatalogueTypes, entry.DataType)) {
        m_trace.Trace(CTrace::kError, 0, __FILE__, __LINE__, "ReadMCF - File NOK -> FileType %d is invalid (refNb=%d)",
                      static_cast<int>(entry.DataType), index);
        throw EntryRefused("FILE_TYPE");
    }
    const std::int32_t category = entry.DataType == kFileTypeProgramList ? kCategoryProgramList : kCategoryParameter;
    d.category = category;
    if (Empty(entry.Text2)) {
        m_trace.Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "ReadMCF - File NOK -> File name is empty (refNb=%d)",
                      index);
        throw EntryRefused("FILE_NAME");
    }
    const std::u16string name = Widen(entry.Text2);
    if (Empty(entry.Text1)) {
        m_trace.Trace(CTrace::kError, 0, __FILE__, __LINE__,
                      "ReadMCF - File NOK -> File location is empty (file=%s refNb=%d) ", name, index);
        throw EntryRefused("FILE_LOCATION");
    }
    const auto found = m_categories.find(name);
    if (found == m_categories.end()) {
        m_trace.Trace(CTrace::kError, 0, __FILE__, __LINE__,
                      "ReadMCF - File NOK -> File Not Found (file=%s refNb=%d) ! ", name, index);
        throw EntryRefused("FILE_NAME");
    }
    // The type comes from the map and not from this entry, so for a name listed twice it is the
    // type of the last listing.
    d.fileType = found->second.fileType;
    // The two differ when one name is listed both as a program list and as another type, because
    // the map holds just the last of them.
    if (found->second.category != category) {
        m_trace.Trace(CTrace::kWarning, 0, __FILE__, __LINE__,
                      "ReadMCF - File NOK -> Category not understood=%d (file=%s refNb=%d)! ", found->second.category,
                      name, index);
        throw EntryRefused("FILE_CATEGORY");
    }
    if (Empty(entry.Text3)) {
        m_trace.Trace(CTrace::kError, 0, __FILE__, __LINE__,
                      "ReadMCF - File NOK -> File extension is empty (file=%s refNb=%d) ! ", name, index);
        throw EntryRefused("FILE_EXTENSION");
    }
    if (entry.Field7 > 999) {
        m_trace.Trace(CTrace::kError, 0, __FILE__, __LINE__,
                      "ReadMCF - File NOK -> File versioning error=%d (file=%s refNb=%d) ! ",
                      static_cast<int>(entry.Field7), name, index);
        throw EntryRefused("FILE_TYPE");
    }
    const std::u16string extension = Widen(entry.Text3);
    // The version is stated twice and both must agree: 12 goes with extension "012" or "12", but
    // not with "013". An extension without leading digits counts as 0.
    if (DecimalOf(extension) != static_cast<long>(entry.Field7)) {
        m_trace.Trace(CTrace::kError, 0, __FILE__, __LINE__,
                      "ReadMCF - File NOK -> FFileVersion %d is inconsistent with file extension ! (file=%s refNb=%d) ",
                      static_cast<int>(entry.Field7), name, index);
        throw EntryRefused("FILE_TYPE");
    }
    d.version = static_cast<std::int32_t>(entry.Field7);
    if (entry.DateTime == 0) {
        m_trace.Trace(CTrace::kError, 0, __FILE__, __LINE__,
                      "ReadMCF - File NOK -> Application date is null ! (file=%s refNb=%d) ", name, index);
        throw EntryRefused("EFFECTIVE_DATE");
    }
    const DateParts date = LocalDate(entry.DateTime);
    m_trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                  "l_descriptor.m_componentApplicationDate ->date=%d/%02d/%02d at %02d:%02d", date.year, date.month,
                  date.day, date.hour, date.minute);
    // A current entry must already be in effect. A future entry has no such test, so a date in the
    // past is accepted for it.
    if (versionType == 1 && static_cast<std::int64_t>(entry.DateTime) > platform::NowSeconds()) {
        m_trace.Trace(CTrace::kError, 0, __FILE__, __LINE__,
                      "ReadMCF - File NOK -> Current record with future application date ! (file=%s refNb=%d) ", name,
                      index);
        throw EntryRefused("EFFECTIVE_DATE");
    }
    // Dates beyond the 32-bit range are kept as the latest date.
    d.m_componentApplicationDate = entry.DateTime > static_cast<std::uint32_t>(kVersionNoDate)
                                       ? kVersionNoDate
                                       : static_cast<std::int32_t>(entry.DateTime);
    // Widen limits the name and the extension separately, so the joined text can still be too long
    // and is measured again below.
    const std::u16string fileName = name + u'.' + extension;
    const std::u16string location = Widen(entry.Text1);
    // Names become local file names: a path in them could reach outside the folders.
    if (!IsPlainFileName(fileName) || fileName.size() > kTextChars || !HasNoControlCharacter(location)) {
        m_trace.Trace(CTrace::kError, 0, __FILE__, __LINE__,
                      "ReadMCF - File NOK -> File name or location refused (file=%s refNb=%d) ", name, index);
        throw EntryRefused("FILE_NAME");
    }
    d.SetName(fileName);
    // The stored location includes the file name: "data\eod" with "ABC.012" becomes
    // "data/eod/ABC.012".
    d.SetLocation(JoinRemote(location, fileName));
    return kVersionOk;
}

// Describes the catalogue itself, then sorts its entries into the host's table by file type and
// slot. The table is not cleared here, so a slot still filled by an earlier load counts as already
// defined. After a refusal the entries stored before it remain, and the caller has to go by the
// result.
int CVersionFileAnalyser_v1::ReadMCF() {
    SIncomingCatalogue& in = m_host.Incoming();
    // One time is taken for the whole run, so the catalogue and its accepted entries carry the
    // same stamp.
    const std::int32_t now = static_cast<std::int32_t>(platform::NowSeconds());
    in.catalogue = EodDescriptor{};
    in.catalogue.fileType = 0;
    in.catalogue.category = m_category;
    in.catalogue.version = 0;
    in.catalogue.m_componentApplicationDate = now;
    in.catalogue.SetName(m_host.CatalogueName());
    in.catalogue.SetLocation(m_path);
    int result = kVersionOk;
    for (std::uint32_t i = 0; i < m_mcf->Entries.count; ++i) {
        const int index = static_cast<int>(i);
        EodDescriptor d;
        std::int32_t versionType = 0;
        try {
            (void)CheckEntry(index, d, versionType);
            const std::u16string name = Widen(m_mcf->Entries.items[i].Text2);
            const int slot = versionType == 1 ? VERSION_ACTIVE : VERSION_FUTURE;
            // The type is about to index the table and the download times, so it has to be within
            // their range first.
            if (d.fileType < 0 || d.fileType >= kVersionFileTypes) throw EntryRefused("FILE_TYPE");
            EodDescriptor& target = in.table[d.fileType][slot];
            // There is one place per file type and slot. Two current entries of type 4 collide
            // even if their names differ: the first keeps the place and the second ends the load.
            if (target.HoldsVersion()) {
                if (slot == VERSION_ACTIVE) {
                    m_trace.Trace(
                        CTrace::kError, 0, __FILE__, __LINE__,
                        "ReadMCF - File NOK -> Current version of component already defined ! (file=%s refNb=%d) ",
                        name, index);
                } else {
                    m_trace.Trace(
                        CTrace::kError, 0, __FILE__, __LINE__,
                        "ReadMCF - File NOK -> Ffuture version of component index already defined ! (file=%s refNb=%d) ",
                        name, index);
                    m_trace.Error(
                        "CVersionFileAnalyser_v1::ReadMCF : Ffuture version of component index already defined", index,
                        __FILE__, __LINE__);
                }
                throw EntryRefused("MULTI_CURRENT");
            }
            // The descriptor is stored only after the checks have passed, so a half-filled one
            // never reaches the table.
            target = d;
            in.downloadTimes[d.fileType][slot] = now;
            const DateParts date = LocalDate(d.m_componentApplicationDate);
            if (slot == VERSION_ACTIVE) {
                m_trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                              "l_descriptor.m_componentApplicationDate ->date=%d/%02d/%02d at %02d:%02d", date.year,
                              date.month, date.day, date.hour, date.minute);
                const DateParts stamp = LocalDate(now);
                m_trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "EODDownloadTime ->date=%d/%02d/%02d at %02d:%02d",
                              stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute);
            }
            m_trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                          "ReadMCF - File Ok -> name=%s refNb=%d rev=%d cur/new=%d date=%d/%02d/%02d at %02d:%02d",
                          d.Name(), index, d.version, versionType, date.year, date.month, date.day, date.hour,
                          date.minute);
        } catch (const EntryRefused&) {
            // The first refusal ends the loop, and later entries are not examined.
            result = kVersionContentRefused;
            break;
        }
    }
    // Cleared after success and refusal alike.
    std::memset(in.programCheckArea, 0, sizeof in.programCheckArea);
    m_trace.Debug("ReadMCF - end", result, __FILE__, __LINE__);
    return result;
}

// Turns the decoded program list into the host's work list. Clearing it first means it holds files
// of this list only. Files accepted before a refusal stay in it, so the result has to be checked
// before the list is used.
int CVersionFileAnalyser_v1::ReadEqtProg() {
    SIncomingCatalogue& in = m_host.Incoming();
    in.workList.clear();
    int result = kVersionOk;
    try {
        for (std::uint32_t i = 0; i < m_programs->Entries.count; ++i) {
            const ProgramFileEntry& entry = m_programs->Entries.items[i];
            const int index = static_cast<int>(i);
            PendingFile file;
            file.descriptor.category = kCategoryProgramFile;
            // A program entry supplies no version here, so the file takes the host's current one.
            file.descriptor.version = m_host.CurrentFileVersion();
            const char* failure = nullptr;
            if (Empty(entry.Location))
                failure = "CVersionFileAnalyser_v1::ReadEqtProg : File location missing or empty";
            else if (Empty(entry.Name))
                failure = "CVersionFileAnalyser_v1::ReadEqtProg : File name missing or empty";
            else if (Empty(entry.Extension))
                failure = "CVersionFileAnalyser_v1::ReadEqtProg : File extension missing or empty";
            const std::u16string location = Widen(entry.Location);
            // The name is cut to 20 characters before the dot and extension are added, so a
            // 25-character name loses its last five and keeps its extension. The check below sees
            // the text in this final form.
            const std::u16string name = Widen(entry.Name, 20) + u'.' + Widen(entry.Extension);
            if (!failure && (!IsPlainFileName(name) || !HasNoControlCharacter(location)))
                failure = "CVersionFileAnalyser_v1::ReadEqtProg : File name or location refused";
            // The conversions above accept missing fields, so one exit here serves the empty and
            // the refused cases.
            if (failure) {
                m_trace.Error(failure, index, __FILE__, __LINE__);
                result = kVersionContentRefused;
                break;
            }
            std::u16string folder = m_host.EodFolder();
            const bool locationRooted = !location.empty() && (location.front() == u'\\' || location.front() == u'/');
            // A separator is added only where neither side has one: "eod" and "sub" give
            // "eod\sub", which JoinRemote turns into "eod/sub/" plus the name. A location that
            // starts with a separator is still placed under the folder, and an empty folder leaves
            // the location as it is.
            if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/' && !locationRooted) folder += u'\\';
            file.descriptor.SetName(name);
            file.descriptor.SetLocation(JoinRemote(folder + location, name));
            // The signature is copied as raw bytes, so a size change on either side has to stop
            // the build, not cut the copy or overrun the target.
            static_assert(sizeof(entry.Sign) == sizeof(file.signature));
            std::memcpy(file.signature, &entry.Sign, sizeof file.signature);
            in.workList.push_back(file);
        }
    } catch (const std::runtime_error&) {
        result = kVersionFailed;
    } catch (...) {
        m_trace.Error("ReadEqtProg - LIB EOD R/W UNHANDLED EXCEPTION !!!!!!!!!!!!! ", 0, __FILE__, __LINE__);
        // Exceptions outside runtime_error end here, such as a bad_alloc while the list grows, and
        // get a different code from the branch above.
        result = kVersionUnreadable;
    }
    // An empty list is not an error in itself: a program list with no entries returns kVersionOk.
    // The line is also reached when the first entry was refused, and then the result tells the
    // difference.
    if (in.workList.empty())
        m_trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "ReadEqtProg - File %s as no additionnal files", m_path);
    m_trace.Debug("ReadEqtProg - end", result, __FILE__, __LINE__);
    return result;
}
