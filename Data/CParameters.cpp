/*
 * Keeps the central parameter files current and answers callers' questions about parameters,
 * agents, dictionaries and settings. Start opens the saved name table, loads the files it names
 * and subscribes to security events; LoadFile accepts a new name, saves it and has m_tables read
 * the file. Answers come from m_tables where a file supplies them, otherwise from m_settings or a
 * fixed default. A signature check has two halves: RequestCheck notes it in m_fileChecks, and
 * OnEvent later matches the verdict and passes it on. m_lock guards names, dictionaries and
 * pending checks, and is recursive because locked methods call each other.
 */
#include "Data/CParameters.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "Data/AgentAuthorizationData.h"
#include "Data/AuditRegisterRuleParser.h"
#include "Data/CParameterTables.h"
#include "Data/EodDecoding.h"
#include "Data/FileVerifier.h"
#include "Data/IFileVerifier.h"
#include "Data/SignVerifyCopy.h"
#include "Data/SLocationInfos.h"
#include "Data/XdrParameterRecords.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/CSecurityEvents.h"
#include "KivCore/IModeAccess.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CContextFile.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"
#include "platform/PathMap.h"
#include "platform/Utf16.h"

namespace {

// Name prefixes of the central parameter files, by type.
constexpr const char* kEodPrefixes[] = {"cnf",     "ppspagl", "afceqsy", "eqpapps", "ppfavog", "ppfatab",
                                        "pspblk1", "pspblk2", "afcsosp", "network", "ulmogui", "resours"};
constexpr int kEodTypeCount = 12;
// Names of types 0 to 11 are recognised, but a name is stored up to type 8 and tables are loaded
// for types 1 to 8 alone.
constexpr int kLastLoadedType = 8;

// Indexed by type, 0 to kLastLoadedType; raising that limit needs a new line here, or Start reads
// past the end.
constexpr const char* kNoNameWarnings[] = {
    "MCF File won't be loaded because no file name is associated",
    "Agent List File won't be loaded because no file name is associated",
    "Equipment Parameters At System Level File won't be loaded because no file name is associated",
    "Equipement Programs File won't be loaded because no file name is associated",
    "Fare Processing ModuleFile won't be loaded because no file name is associated",
    "Fare Parameters And Tables File won't be loaded because no file name is associated",
    "CSC Black List File won't be loaded because no file name is associated",
    "MT Black List File won't be loaded because no file name is associated",
    "Overall System Parameter File won't be loaded because no file name is associated",
};

struct SDictionaryPrefix {
    int number;
    const char* prefix;
};
constexpr SDictionaryPrefix kDictionaryPrefixes[] = {
    {3, "DictionaryTicketStatus_"},    {5, "DictionaryPaymentMean_"},  {8, "DictionaryReservationPlace_"},
    {9, "DictionaryValidity_"},        {13, "DictionaryTrainString_"}, {14, "DictionaryWavesVoiceGuidance_"},
    {15, "DictionaryWavesKeyStrike_"},
};

// Stops at the first terminator, or takes the whole field when there is none, so a damaged saved
// name cannot run past its field.
std::u16string FieldText(const std::array<char16_t, CParameters::kNameLength>& field) {
    return std::u16string(field.data(), std::find(field.begin(), field.end(), u'\0'));
}

// Blanks the whole field first, so no rest of a longer old name is saved behind the new one. Text
// beyond kNameLength - 1 units is cut to keep a terminator; UpdateEntry refuses such names before
// they get here.
void SetFieldText(std::array<char16_t, CParameters::kNameLength>& field, std::u16string_view text) {
    field.fill(0);
    std::copy_n(text.begin(), std::min(text.size(), field.size() - 1), field.begin());
}

std::string ToLower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A name from a caller or the central system: a bare file name that starts
// with the prefix of a known type, with no folder part and no "..".
bool IsBareEodName(std::string_view name) {
    if (name.empty() || name.find_first_of("\\/:") != std::string_view::npos ||
        name.find("..") != std::string_view::npos)
        return false;
    const std::string lowered = ToLower(std::string(name));
    for (const char* prefix : kEodPrefixes) {
        if (lowered.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// Same time whatever bits differ.
bool PinMatches(unsigned stored, unsigned keyed) { return ((stored ^ keyed) & 0xFFFFu) == 0; }

}  // namespace

CParameters::CParameters(std::uint32_t componentId) : CParameters(componentId, nullptr) {}

// Takes over the given tables, or builds the default ones when the pointer is null. The default
// tables keep a reference to the trace, so m_trace must be initialised before them and destroyed
// after them.
CParameters::CParameters(std::uint32_t componentId, std::unique_ptr<IParameterTables> tables)
    : m_componentId(componentId),
      m_trace(std::make_unique<CTrace>("Parameters", CTrace::kPrintf)),
      m_tables(tables ? std::move(tables) : std::make_unique<CParameterTables>(*m_trace)) {
    m_trace->Debug("CParameters::CParameters start ", 0, __FILE__, __LINE__);
    if (!ReadParameterSettings(*m_trace, m_settings)) {
        m_trace->Error("CParameters::CParameters:  INIT VALUES LOADING MISFUNCTION", 0, __FILE__, __LINE__);
    }
    // Starts from the setting; a loaded type 2 file replaces it in LoadFile or in
    // Get_EWT_CancelTimeOutPeriod.
    m_cancelTimeout = m_settings.cancelTimeoutPeriod;
    CIniFile("Parameters").GetBoolKey("Parameters", "AllowDegradedLogOn", m_degradedLogOnAllowed, false);
    // Slot 0 holds the folder and slot type + 1 the full name for that type: the type 5 file sits
    // in m_names[6]. The context gets the address and byte size of the whole table, so the table's
    // layout is also the saved layout.
    SetFieldText(m_names[0], platform::ToUtf16(m_settings.eodPath));
    m_context = std::make_unique<CContextFile>("Parameters", "00.01", m_names.data(), sizeof(m_names));
    m_trace->Debug("CParameters::CParameters end", 0, __FILE__, __LINE__);
}

CParameters::~CParameters() {
    // Unsubscribes first, so that the dispatcher delivers no event to an object whose members are
    // going away.
    CDispatcher::GetInstance().Unsubscribe(this);
    m_trace->Debug("CParameters::~CParameters start ", 0, __FILE__, __LINE__);
    m_context.reset();
    m_acceptedBanknotes.clear();
    m_trace->Debug("CParameters::~CParameters end", 0, __FILE__, __LINE__);
}

int CParameters::Start() {
    platform::RecursiveGuard guard(m_lock);
    m_trace->Debug("CParameters::Start beginning", 0, __FILE__, __LINE__);
    int result = 0;
    // The saved names are used when this first open succeeds. After a forced open no file is
    // loaded here; files then arrive through LoadFile.
    const int opened = m_context->Open(false);
    if (opened != 0) {
        const int forced = m_context->Open(true);
        if (forced != 0) {
            m_trace->Error("Activate: non recoverable context error", forced, __FILE__, __LINE__);
            result = kFailed;
        }
    } else {
        for (int type = 0; type <= kLastLoadedType; ++type) {
            const std::u16string name = FieldText(m_names[type + 1]);
            if (name.empty()) {
                m_trace->Warning(kNoNameWarnings[type], 0, __FILE__, __LINE__);
                continue;
            }
            result = LoadFile(name.c_str());
        }
    }
    LoadDictionaries();
    if (IModeAccess* const mode = GetModeAccess()) {
        const int language = mode->GetVGLanguage();
        // Languages 1 and 2 are kept; 0, or a number above 2, is replaced by the configured
        // default.
        if (language == 0 || language > 2) mode->WriteVGLanguageInRegistry(m_settings.defaultLanguage);
    }
    CDispatcher::GetInstance().Subscribe(SECURITY_COMP, RETURN_EVENT, this);
    m_trace->Debug("CParameters::Start end", result, __FILE__, __LINE__);
    return result;
}

int CParameters::Stop() {
    m_trace->Debug("CParameters::Stop end", 0, __FILE__, __LINE__);
    return 0;
}

int CParameters::ReloadConfig() {
    m_trace->Debug("CParameters::ReloadConfig end", 0, __FILE__, __LINE__);
    return 0;
}

// Each dictionary is cleared first, so a second run leaves no old texts. Its map entry is created
// even when the sections are empty, so GetProduct then succeeds with an empty dictionary. Texts
// are filed by code and then by language.
void CParameters::LoadDictionaries() {
    const CIniFile ini("Parameters");
    for (const auto& [number, prefix] : kDictionaryPrefixes) {
        DictionaryMap& dictionary = m_dictionaries[number];
        dictionary.clear();
        for (const int language : m_settings.languages) {
            std::map<std::string, std::string> entries;
            ini.GetSection(prefix + std::to_string(language), entries);
            for (const auto& [key, value] : entries) dictionary[RuleInteger(key)][language] = platform::ToUtf16(value);
        }
    }
}

// Receives the outcome of a check started by RequestCheck and reports it again under this
// component's id, with the status copied. Events of other sources or types are traced and answered
// with 0.
int CParameters::OnEvent(const CKIVEvent& event) {
    platform::RecursiveGuard guard(m_lock);
    if (event.GetSource() != SECURITY_COMP || event.GetType() != RETURN_EVENT ||
        event.GetUserType() != SECURITY_EVT_USERTYPE_CHECK_FILE) {
        m_trace->Info("OnEvent - Unhandled event received", 0, __FILE__, __LINE__);
        return 0;
    }
    CKIVEvent verdict(m_componentId, RETURN_EVENT);
    verdict.SetStatus(event.GetStatus());
    verdict.SetUserType(0);
    // One unit longer than the size given to GetData, so the last unit stays zero and the name is
    // terminated.
    std::vector<char16_t> name(CParameters::kNameLength + 1, 0);
    event.GetData(0, name.data(), (name.size() - 1) * sizeof(char16_t));
    const std::u16string verified(name.data());
    std::u16string recorded;
    // Translates the checked path back to the name the caller asked about. A verdict with no
    // pending check still goes out, with an empty name.
    if (const auto found = m_fileChecks.find(verified); found != m_fileChecks.end()) {
        recorded = found->second;
        // A program file was checked through a copy of its own.
        if (recorded != verified) RemoveSignVerifyCopy(platform::ToUtf8(verified));
        m_fileChecks.erase(found);
    }
    verdict.AddStdWString(0, recorded);
    CDispatcher::GetInstance().OnEvent(verdict);
    return 0;
}

int CParameters::GetProduct(int dictionary, DictionaryMap& out) {
    platform::RecursiveGuard guard(m_lock);
    const auto found = m_dictionaries.find(dictionary);
    if (found == m_dictionaries.end()) return kFailed;
    out = found->second;
    return 0;
}

// Capacity is in bytes, not units: 10 bytes make 5 units and hold a text of up to 4. The buffer is
// blanked before the lookups, which supplies the terminator and leaves an empty text when the
// dictionary, code or language is missing or the text does not fit.
int CParameters::GetProductText(int dictionary, int code, char16_t* buffer, int capacityBytes, int language) {
    if (!buffer || capacityBytes <= 0) return kFailed;
    platform::RecursiveGuard guard(m_lock);
    const std::size_t units = static_cast<std::size_t>(capacityBytes) / sizeof(char16_t);
    std::fill_n(reinterpret_cast<unsigned char*>(buffer), capacityBytes, 0);
    const auto dict = m_dictionaries.find(dictionary);
    if (dict == m_dictionaries.end()) return kFailed;
    const auto entry = dict->second.find(code);
    if (entry == dict->second.end()) return kFailed;
    const auto text = entry->second.find(language);
    // A text that does not fit with its terminator is refused.
    if (text == entry->second.end() || text->second.size() >= units) return kFailed;
    std::copy(text->second.begin(), text->second.end(), buffer);
    return 0;
}

int CParameters::GetMaxNumberRecord() { return static_cast<IParameters*>(this)->Get_OEP_MaxNumberRecord(); }

int CParameters::Get_TransactionSendTime(int) {
    platform::RecursiveGuard guard(m_lock);
    return static_cast<int>(m_tables->TransactionSendTime().value_or(0));
}

int CParameters::Get_EventLogSendTime(int) {
    platform::RecursiveGuard guard(m_lock);
    return static_cast<int>(m_tables->EventLogSendTime().value_or(0));
}

// Fills the structure even when it reports failure: without a type 8 value the provider is the
// configured default, and kFailed tells the caller so.
int CParameters::GetLocationInfos(SLocationInfos* location) {
    if (!location) return kFailed;
    platform::RecursiveGuard guard(m_lock);
    const auto provider = m_tables->ServiceProviderId();
    location->serviceProviderId = provider ? *provider : m_settings.defaultServiceProviderId;
    location->flag = 1;
    return provider ? 0 : kFailed;
}

std::uint8_t CParameters::Get_TFA_NbTransactionDisplay(int) {
    return static_cast<std::uint8_t>(m_settings.nbTransactionDisplay);
}

std::uint8_t CParameters::Get_TFA_NbAlarmDisplay(int) { return static_cast<std::uint8_t>(m_settings.nbAlarmDisplay); }

int CParameters::InsertCardList(const char16_t*) {
    m_trace->Debug("CParameters::InsertCardList end", 0, __FILE__, __LINE__);
    return 0;
}

// Starts a check; true means that the request was accepted, and the verdict comes later through
// OnEvent. checked is the path handed to the verifier and the key of the pending entry, recorded
// is the name reported back. A null certificate or a length of zero or less is sent as length 0.
bool CParameters::RequestCheck(const std::u16string& checked, const std::u16string& recorded,
                               const std::uint8_t* certificate, int certificateLength) {
    IFileVerifier* const verifier = GetFileVerifier();
    const std::uint32_t length =
        certificate && certificateLength > 0 ? static_cast<std::uint32_t>(certificateLength) : 0;
    if (checked.empty() || !verifier) return false;
    {
        // Recorded first: the verdict may come back before the request returns.
        platform::RecursiveGuard guard(m_lock);
        m_fileChecks[checked] = recorded;
    }
    // Asked without the lock: the security agent is a service that ranks below the parameters.
    if (verifier->VerifyFileCertificateAndSignature(platform::ToUtf8(checked), certificate, length)) return true;
    platform::RecursiveGuard guard(m_lock);
    m_fileChecks.erase(checked);
    return false;
}

// Uses the same name for both roles, which tells OnEvent that there is no copy to delete. Returns
// 0 when the check is under way, not when the file has passed.
int CParameters::CheckFile(const char16_t* fileName, int, int, int) {
    const std::u16string name = fileName ? fileName : u"";
    if (RequestCheck(name, name, nullptr, 0)) return 0;
    m_trace->Error("In CheckFile(...) - Incorrect File Certificate or Signature", 0, __FILE__, __LINE__);
    m_trace->Error("CParameters::CheckFile Error :FILE_SIGNATURE", kFileError, __FILE__, __LINE__);
    return kFileError;
}

// Checks a copy that MakeSignVerifyCopy makes from the file and the separate signature, and
// records the original name for the report. Once the request is accepted, OnEvent has to remove
// the copy; after a refused request it is removed here.
int CParameters::CheckProgramFile(const char16_t* fileName, const std::uint8_t* signature, int signatureLength,
                                  const std::uint8_t* certificate, int certificateLength) {
    const std::u16string name = fileName ? fileName : u"";
    const std::size_t sigSize = signature && signatureLength > 0 ? static_cast<std::size_t>(signatureLength) : 0;
    // Preset so that an empty name, for which no copy is tried, still traces a useful error code.
    int error = ENOENT;
    const std::optional<std::string> copy =
        name.empty() ? std::nullopt
                     : MakeSignVerifyCopy(platform::MapPath(platform::ToUtf8(name)), {signature, sigSize}, error);
    if (!copy) {
        m_trace->Error("CParameters::CheckProgramFile failed to copy file", error, __FILE__, __LINE__);
        // No check is under way: the caller must not wait for a verdict.
        return kFileError;
    }
    if (RequestCheck(platform::ToUtf16(*copy), name, certificate, certificateLength)) return 0;
    RemoveSignVerifyCopy(*copy);
    m_trace->Error("In CheckProgramFile(...) - Incorrect File Certificate or Signature", 0, __FILE__, __LINE__);
    m_trace->Error("CParameters::CheckProgramFile Error :FILE_SIGNATURE", kFileError, __FILE__, __LINE__);
    return kFileError;
}

// Finds the prefix anywhere in the lower-cased base name, and the lowest type wins. The name
// eod/PPFATAB.003 gives type 5; a name without a known prefix gives -1. IsBareEodName is stricter
// and wants the prefix at the start.
int CParameters::EodTypeOfName(std::string_view name) {
    // The base name only: a prefix in a folder name must not choose the type.
    const auto slash = name.find_last_of("\\/");
    const std::string base = ToLower(std::string(slash == std::string_view::npos ? name : name.substr(slash + 1)));
    for (int type = 0; type < kEodTypeCount; ++type) {
        if (base.find(kEodPrefixes[type]) != std::string::npos) return type;
    }
    return -1;
}

// A given name counts as known when it begins with a stored full name. Empty slots are skipped,
// since an empty text would match whatever name is given.
bool CParameters::AlreadyExists(std::u16string_view fileName) const {
    for (int type = 1; type <= kLastLoadedType; ++type) {
        const std::u16string stored = FieldText(m_names[type + 1]);
        if (!stored.empty() && fileName.substr(0, stored.size()) == stored) return true;
    }
    return false;
}

// Stores folder plus name for types up to 8; for higher types just the context is saved. The
// joined text must be shorter than kNameLength, so SetFieldText does not cut it. The table changes
// before the save, so a save error leaves the new name in memory.
int CParameters::UpdateEntry(int type, const std::u16string& fileName) {
    if (type <= kLastLoadedType) {
        const std::u16string full = FieldText(m_names[0]) + fileName;
        if (full.size() >= static_cast<std::size_t>(kNameLength)) {
            m_trace->Error("CParameters::UpdateEntry Error :SIZE_ERROR", kSizeError, __FILE__, __LINE__);
            return kSizeError;
        }
        SetFieldText(m_names[type + 1], full);
    }
    const int saved = m_context->Save();
    if (saved != 0) m_trace->Error("CParameters::UpdateEntry Error :UPDATE_CONTEXT_ERROR", saved, __FILE__, __LINE__);
    return saved;
}

// Loads a file by name. A name already in the table is loaded as it stands; a new one must be a
// bare name of a known type and is stored before the load. Bare names of types 9 to 11 end with 0
// and no load.
int CParameters::LoadFile(const char16_t* fileName) {
    platform::RecursiveGuard guard(m_lock);
    if (!fileName || !*fileName) {
        m_trace->Error("CParameters::LoadFile Error :FILE_NAME_NULL", kFileNameNull, __FILE__, __LINE__);
        return kFileNameNull;
    }
    const std::u16string name(fileName);
    m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "CParameters::LoadFile begin (%s)", name);
    const int type = EodTypeOfName(platform::ToUtf8(name));
    if (type < 0) {
        m_trace->Error("CParameters::LoadFile Error :FILE_ERROR", kFileError, __FILE__, __LINE__);
        return kFileError;
    }
    if (!AlreadyExists(name)) {
        // The folder is put in front of the name, so a separator or two dots in it could lead out
        // of the parameter folder.
        if (!IsBareEodName(platform::ToUtf8(name))) {
            m_trace->Error("CParameters::LoadFile Error :FILE_ERROR", kFileError, __FILE__, __LINE__);
            return kFileError;
        }
        if (const int updated = UpdateEntry(type, name); updated != 0) {
            m_trace->Error("CParameters::LoadFile Error :UPDATE_CONTEXT_ERROR", updated, __FILE__, __LINE__);
            return updated;
        }
    }
    int result = 0;
    if (type <= kLastLoadedType) {
        const std::string fullName = platform::ToUtf8(FieldText(m_names[type + 1]));
        result = type == 0 ? kFailed : m_tables->LoadEod(type, fullName);
        if (type == 2 && result == 0) {
            if (const auto cancel = m_tables->CancelTimeOutPeriod()) m_cancelTimeout = static_cast<int>(*cancel);
        }
    }
    m_trace->Debug("CParameters::LoadFile end", result, __FILE__, __LINE__);
    return result;
}

// Hands out the raw bytes of a loaded file. Buffer and length are reset first, so a refused type
// or a missing image leaves them empty and 0; length may be null.
int CParameters::GetEOD(int type, std::vector<std::uint8_t>& buffer, int* length) {
    platform::RecursiveGuard guard(m_lock);
    buffer.clear();
    buffer.shrink_to_fit();
    if (length) *length = 0;
    if (type < 1 || type > kLastLoadedType || m_tables->CopyImage(type, buffer) != 0) return kFailed;
    if (length) *length = static_cast<int>(buffer.size());
    return 0;
}

// Decodes into the caller's record without touching m_tables, so the loaded tables stay as they
// are. An image size of 0 passes this test and is left to the decoder to judge.
int CParameters::DecodeEOD(int type, void* record, int recordSize, const std::uint8_t* const* image,
                           const int* imageSize) {
    if (!record || recordSize <= 0 || !image || !*image || !imageSize || *imageSize < 0) {
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "In DecodeEOD() - NULL Pointers ! (%s) ",
                       CParameterTables::TypeName(type));
        return kFailed;
    }
    const int result = DecodeEodImage(type, record, static_cast<std::size_t>(recordSize), *image,
                                      static_cast<std::size_t>(*imageSize));
    m_trace->Trace(result == 0 ? CTrace::kInfo : CTrace::kError, 0, __FILE__, __LINE__, "DecodeEOD() %s - %s",
                   result == 0 ? "Ok" : "FAILED !", CParameterTables::TypeName(type));
    return result;
}

// Appends 736 fixed bytes to an existing file, 608 of 0xFF and then 128 zeros. The mode r+b
// neither creates nor truncates the file, and a repeated call appends the block once more.
int CParameters::SetSignatureAndCertifyFile(const char16_t* fileName) {
    if (!fileName) return 0;
    std::FILE* file = std::fopen(platform::MapPath(platform::ToUtf8(fileName)).c_str(), "r+b");
    if (!file) return 0;
    const std::vector<unsigned char> certificate(608, 0xFF);
    const std::vector<unsigned char> signature(128, 0);
    int result = 0;
    if (std::fseek(file, 0, SEEK_END) != 0) {
        result = kWriteError;
    } else {
        const std::size_t written = std::fwrite(certificate.data(), 1, certificate.size(), file) +
                                    std::fwrite(signature.data(), 1, signature.size(), file);
        if (std::ferror(file)) {
            result = kWriteError;
        } else if (written != certificate.size() + signature.size()) {
            result = kSizeError;
        }
    }
    // Buffered bytes may be written out as late as fclose, so its result counts too, without
    // hiding an earlier error.
    if (std::fclose(file) != 0 && result == 0) result = kWriteError;
    if (result != 0) {
        m_trace->Error(result == kWriteError ? "CParameters::SetSignatureAndCertifyFile error :WRITE_ERROR"
                                             : "CParameters::SetSignatureAndCertifyFile error :SIZE_ERROR",
                       result, __FILE__, __LINE__);
    }
    return result;
}

// Field 40 exists when its setting is not -1, and the other numbers listed here exist without a
// file. The rest depend on the loaded tables through HasTableField.
bool CParameters::DoesFieldExist(int field, unsigned index, unsigned subIndex) {
    bool exists = false;
    if (field == 40) {
        exists = m_settings.maxNumberRecord != -1;
    } else if ((field >= 62 && field <= 65) || (field >= 83 && field <= 85) || field == 96 || field == 97) {
        exists = true;
    } else {
        exists = m_tables->HasTableField(field, index, subIndex);
    }
    m_trace->Debug("CParameters::DoesFieldExist end", exists ? 1 : 0, __FILE__, __LINE__);
    return exists;
}

std::uint8_t CParameters::Get_GH_DIS_Version(int) {
    return m_settings.disVersion.empty() ? 0 : static_cast<std::uint8_t>(m_settings.disVersion.front());
}

std::u16string CParameters::GetNameText(int index) const {
    platform::RecursiveGuard guard(m_lock);
    return index >= 0 && index < kNameCount ? FieldText(m_names[index]) : std::u16string();
}

std::uint16_t CParameters::GetFileVersionFromName(std::u16string_view name) {
    const auto dot = name.find_last_of(u'.');
    const std::u16string_view digits = name.substr(dot == std::u16string_view::npos ? 0 : dot + 1, 3);
    std::uint16_t version = 0;
    for (const char16_t c : digits) {
        if (c < u'0' || c > u'9') break;
        version = static_cast<std::uint16_t>(version * 10 + (c - u'0'));
    }
    return version;
}

// The version comes from the stored name, not from the file's contents, and slot type + 1 is the
// one UpdateEntry fills. An empty name gives 0.
std::uint16_t CParameters::Get_GH_FileVersion(int type) {
    if (type < 1 || type > 11) return 0;
    return GetFileVersionFromName(GetNameText(type + 1));
}

std::uint16_t CParameters::GetFareParametersFileVersion() { return Get_GH_FileVersion(5); }

const AgentEntry* CParameters::Get_ALE_AgentElement(int index) { return m_tables->Agent(index); }

std::uint16_t CParameters::Get_ALE_AgentElement_nb_records() { return m_tables->AgentCount(); }

int CParameters::Get_OWG_StartBusinessDay(int index) {
    return static_cast<int>(m_tables->StartBusinessDay(index).value_or(0));
}

int CParameters::Get_OWG_EndBusinessDay(int index) {
    return static_cast<int>(m_tables->EndBusinessDay(index).value_or(0));
}

int CParameters::Get_OWA_MaxTimeDeviation(int index) {
    return static_cast<int>(m_tables->MaxTimeDeviation(index).value_or(0));
}

// The setting uses -1 for not configured and callers get 0 instead; DoesFieldExist with field 40
// tells the two apart.
int CParameters::Get_OEP_MaxNumberRecord() { return m_settings.maxNumberRecord == -1 ? 0 : m_settings.maxNumberRecord; }

std::uint8_t CParameters::Get_EEG_TimeTableOperationMode(int) {
    return static_cast<std::uint8_t>(m_settings.timeTableOperationMode);
}

std::uint8_t CParameters::Get_EEM_PINEntryTimeout(int) { return static_cast<std::uint8_t>(m_settings.agentPinTimeout); }

std::uint8_t CParameters::Get_EEM_PINEntryRetries(int) { return static_cast<std::uint8_t>(m_settings.nbAgentPinRetry); }

// Reads the type 3 table, whose entries CParameterTables keeps until the second reload, so the
// pointer must not be held longer. Null is returned when there is no such entry; the name and
// extension getters work alike.
const char* CParameters::Get_EPF_Location(int index) {
    const ProgramFileEntry* entry = m_tables->EquipmentProgram(index);
    return entry ? entry->Location : nullptr;
}

const char* CParameters::Get_EPF_Name(int index) {
    const ProgramFileEntry* entry = m_tables->EquipmentProgram(index);
    return entry ? entry->Name : nullptr;
}

const char* CParameters::Get_EPF_Extension(int index) {
    const ProgramFileEntry* entry = m_tables->EquipmentProgram(index);
    return entry ? entry->Extension : nullptr;
}

std::uint8_t CParameters::Get_EPF_DataType(int index) {
    const ProgramFileEntry* entry = m_tables->EquipmentProgram(index);
    return entry ? static_cast<std::uint8_t>(entry->ProgramDataType) : 0;
}

std::uint8_t CParameters::Get_EPF_FileCompressed(int index) {
    const ProgramFileEntry* entry = m_tables->EquipmentProgram(index);
    return entry ? static_cast<std::uint8_t>(entry->Compressed) : 0;
}

// Looks in section ProductType_ plus the number, such as ProductType_5, and then for the language
// key, a null key counting as an empty one. A miss returns a single space, not an empty text.
std::u16string CParameters::GetProductType(int product, const char16_t* languageKey) {
    const auto section = m_settings.productTypes.find("ProductType_" + std::to_string(product));
    if (section == m_settings.productTypes.end()) {
        m_trace->Warning("CParameters::GetProductType - Product Id not found", product, __FILE__, __LINE__);
        return u" ";
    }
    const auto text = section->second.find(languageKey ? languageKey : u"");
    if (text == section->second.end()) {
        m_trace->Warning("CParameters::GetProductType - Language not found", product, __FILE__, __LINE__);
        return u" ";
    }
    return text->second;
}

std::uint16_t CParameters::Get_EEG_EquipmentTimeTableList_nb_records() {
    return static_cast<std::uint16_t>(m_settings.timeTableNbRecords);
}

std::uint8_t CParameters::Get_EEP_NbDaysMAX() { return static_cast<std::uint8_t>(m_settings.nbDaysMax); }

// Returns, in this order of preference, the value of the loaded type 2 file, the last value seen
// from one, or the setting.
int CParameters::Get_EWT_CancelTimeOutPeriod() {
    platform::RecursiveGuard guard(m_lock);
    // A loaded value replaces the setting for later calls without a file.
    if (const auto loaded = m_tables->CancelTimeOutPeriod()) m_cancelTimeout = static_cast<int>(*loaded);
    return m_cancelTimeout;
}

// Authorises an agent against the loaded agent list in two steps: find an entry, then check
// station and dates. agent is both the request and the result, and is overwritten on success
// alone, so a refusal leaves the caller's data as it was. Degraded mode must be enabled by the
// setting and skips the PIN comparison.
int CParameters::VerifyWhiteList(AgentAuthorizationData& agent, bool degraded) {
    platform::RecursiveGuard guard(m_lock);
    constexpr int kLevelIndex = 6;
    if (degraded && !m_degradedLogOnAllowed) {
        m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__,
                       "VerifyWhiteList - AgentID %d - degraded log-on refused (AllowDegradedLogOn=0)",
                       agent.GetAgentId());
        return kFailed;
    }
    std::optional<AgentAuthorizationData> taken;
    // The visitor returns false to go on and true to stop at the first match. The result of
    // VisitAgents is not needed, because taken stays empty both without a list and without a
    // match.
    m_tables->VisitAgents([&](const AgentEntry& entry) {
        if (entry.AgentId != static_cast<std::uint16_t>(agent.GetAgentId()) || entry.AgentType != agent.GetAgentType())
            return false;
        // A wrong PIN continues the walk, so a later entry with the same id and type can still
        // match.
        if (!degraded && !PinMatches(entry.Password, static_cast<unsigned>(agent.GetPin()))) {
            m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                           "GetAgentAuthorizationData - Password[FAILED] idx[%d]", kLevelIndex);
            return false;
        }
        AgentAuthorizationData filled;
        filled.SetAgentId(entry.AgentId);
        filled.SetAgentType(entry.AgentType);
        filled.SetAccessLevel(entry.AccessLevels[kLevelIndex]);
        filled.SetPin(entry.Password);
        filled.SetReadCardFlag(entry.OpReadCard);
        AgentAuthorizationData::StationBits bits{};
        for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = entry.StationBits[i];
        filled.SetStationBits(bits);
        if (degraded) {
            m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__,
                           "GetAgentAuthorizationData - DegradedAuthentication[TRUE] idx[%d] AccessLvl[%d]",
                           kLevelIndex, static_cast<int>(entry.AccessLevels[kLevelIndex]));
            // In degraded mode the dates come from the list entry, in normal mode from the
            // caller's data.
            filled.SetValidityStart(entry.ValidStartDate);
            filled.SetValidityEnd(entry.ValidEndDate);
        } else {
            m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                           "GetAgentAuthorizationData - Password[OK] idx[%d] AccessLvl[%d]", kLevelIndex,
                           static_cast<int>(entry.AccessLevels[kLevelIndex]));
            filled.SetValidityStart(agent.GetValidityStart());
            filled.SetValidityEnd(agent.GetValidityEnd());
        }
        taken = filled;
        return true;
    });
    if (!taken) {
        m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "VerifyWhiteList - No entry found for agentID %d",
                       agent.GetAgentId());
        return kFailed;
    }
    const int id = taken->GetAgentId();
    const auto now = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(platform::Now().time_since_epoch()).count());
    // Both limits are inclusive: with start 1000 and end 2000, the times 1000 and 2000 pass while
    // 999 and 2001 are refused.
    const auto start = static_cast<std::uint32_t>(taken->GetValidityStart());
    const auto end = static_cast<std::uint32_t>(taken->GetValidityEnd());
    IModeAccess* const mode = GetModeAccess();
    const int station = mode ? mode->GetStationId() : 0;
    if (station < 1 || station > 255) {
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                       "VerifyWhiteList - AgentID %d - Current station %d incompatible with EOD - value should be >=1 "
                       "and <= 255",
                       id, station);
    } else if (now < start) {
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                       "VerifyWhiteList - AgentID %d - Validity Start Date (%d) not reached ;actual date = %d", id,
                       static_cast<int>(start), static_cast<int>(now));
    } else if (now > end) {
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                       "VerifyWhiteList - AgentID %d - Validity End Date (%d) passed, actual date = %d", id,
                       static_cast<int>(end), static_cast<int>(now));
    } else if (taken->IsStationAllowed(station)) {
        agent = *taken;
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "VerifyWhiteList - AgentID %d - Authorized to login !",
                       id);
        return 0;
    } else {
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                       "VerifyWhiteList - AgentID %d - Current station %d not authorized.", id, station);
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "station %d bit test %s", station, "False");
    }
    return kFailed;
}

int CParameters::GetTFAList(AcceptedBanknoteMap& out) {
    platform::RecursiveGuard guard(m_lock);
    out = m_acceptedBanknotes;
    return 0;
}

// Capacity is in units here, unlike GetProductText: a format of 10 units needs at least 11. On
// refusal the buffer is left untouched, and on success the rest of it is zero, which ends the
// text.
bool CParameters::CopyFormat(const std::u16string& format, char16_t* buffer, int capacity) {
    platform::RecursiveGuard guard(m_lock);
    if (!buffer || capacity <= 0 || format.size() >= static_cast<std::size_t>(capacity)) return false;
    std::fill_n(buffer, capacity, u'\0');
    std::copy(format.begin(), format.end(), buffer);
    return true;
}

bool CParameters::GetPrintedDateFormat(char16_t* buffer, int capacity) {
    return CopyFormat(m_settings.printedDateFormat, buffer, capacity);
}

bool CParameters::GetPrintedDateOnlyFormat(char16_t* buffer, int capacity) {
    return CopyFormat(m_settings.printedDateOnlyFormat, buffer, capacity);
}

bool CParameters::GetPrintedTimeOnlyFormat(char16_t* buffer, int capacity) {
    return CopyFormat(m_settings.printedTimeOnlyFormat, buffer, capacity);
}

bool CParameters::GetDisplayedDateFormat(char16_t* buffer, int capacity) {
    return CopyFormat(m_settings.displayedDateFormat, buffer, capacity);
}

bool CParameters::GetDisplayedDateOnlyFormat(char16_t* buffer, int capacity) {
    return CopyFormat(m_settings.displayedDateOnlyFormat, buffer, capacity);
}

// Falls back to 1 and not to 0 when no type 2 file supplies a limit.
std::uint16_t CParameters::GetTokenMultiSaleMaxNb() {
    platform::RecursiveGuard guard(m_lock);
    return m_tables->TokenMultiSaleMaxNb().value_or(1);
}

int CParameters::GetServiceProviderID() {
    platform::RecursiveGuard guard(m_lock);
    const auto provider = m_tables->ServiceProviderId();
    return provider ? *provider : m_settings.defaultServiceProviderId;
}

// With CParameterTables, true means that the latest read of each type did not fail; a type not yet
// tried counts as present.
bool CParameters::IsFileExist() {
    const bool exists = m_tables->AllFilesPresent();
    m_trace->Info("CParameters::IsFileExist end", exists ? 1 : 0, __FILE__, __LINE__);
    return exists;
}
