// The coin module's error codes and automatic reset, its error-code log, the
// cleaning of its low-level trace archive, the cash devices' versions, the
// date text of the cash alarms, and three operations that no component calls.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Data/IMaintenanceCounter.h"
#include "KivCore/IModeAccess.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "kivtools/TimeConversion.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/PathMap.h"
#include "Services/cash/CRororoduz.h"
#include "Services/cash/RororoduzArchive.h"
#include "Services/Inta/CashSettingsFile.h"
#include "Services/Inta/ICmdAcceptor.h"

namespace {

constexpr const char* kComponentName = "Rororoduz";
constexpr const char* kModuleSection = "RORORODUZ_MODULE";
constexpr const char* kCashSection = cash::kSettingsSection;
// Serves twice in WriteEC2File(): as the default handed to GetKey() and again when the path still
// comes back empty.
constexpr const char* kDefaultErrorCodeLog = "..\\Data\\toto.txt";
constexpr const char* kDefaultArchive = "D:\\KIV\\log\\TraceBasNiveauMonneyeur";
constexpr std::size_t kPathCapacity = 260;
// Compared before the new line is appended, so a log that grows one code at a time settles at 1501
// lines.
constexpr std::size_t kErrorCodeLogLines = 1500;
// First argument of TestFunction() for a coin module reset. AutoResetOnErrorCode() chooses between
// this value and the quiet one below.
constexpr std::uint32_t kTestResetModule = 7;
constexpr std::uint32_t kTestResetModuleQuiet = 8;

// A detail character: "1"-"9" and "A"-"F" count, anything else is 0.
int DetailDigit(char c) {
    if (c >= '1' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// Lists the S03 detail values that call for no reset. The list has a gap at 8, so a detail "08"
// leads to a reset while "07" and "09" do not.
bool NoResetDetail(int value) {
    switch (value) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 9:
        case 0x22:
            return true;
        default:
            return false;
    }
}

// The first `capacity` bytes of a library text, up to its terminator.
std::string LibraryText(const std::uint8_t* bytes, std::size_t capacity) {
    if (bytes == nullptr) return {};
    const auto* text = reinterpret_cast<const char*>(bytes);
    // strnlen stops at the capacity, so a text that fills its field without a terminator is not
    // read past the end.
    return std::string(text, strnlen(text, capacity));
}

}  // namespace

// Sorts a code into reset class 1, 2 or 3 by the digit after "S0", and returns 0 when no reset
// applies. It changes no counter; the counters are read here for the trace alone.
int CRororoduz::isCHSAutoResetNeeded(const std::string& errorCode) {
    int result = 0;
    const bool sPrefix = !errorCode.empty() && (errorCode[0] == 'S' || errorCode[0] == 's');
    // Classes 2 and 3 need at least one character after the digit: "S02" alone gives 0, whereas
    // "S01" alone is still accepted as class 1 by the branch below.
    if (errorCode.size() > 3 && sPrefix && errorCode[1] == '0') {
        if (errorCode[2] == '1') result = 1;
        if (errorCode[2] == '2') result = 2;
        if (errorCode[2] == '3') result = 3;
    } else if (errorCode.size() == 3 && sPrefix && errorCode.compare(1, 2, "01") == 0) {
        result = 1;
    }
    if (result == 3) {
        // Class 3 is provisional until the details are read as pairs of hexadecimal digits. An odd
        // number of characters cannot be paired and cancels the reset.
        const std::string details = errorCode.substr(3);
        if (details.size() % 2 != 0) {
            result = 0;
        } else {
            result = 0;
            // One value outside the no-reset list is enough. "S030122" holds 0x01 and 0x22, both
            // listed, and gives 0; "S030108" gives 3 because 0x08 is not listed.
            for (std::size_t i = 0; i < details.size(); i += 2) {
                const int value = 16 * DetailDigit(details[i]) + DetailDigit(details[i + 1]);
                if (!NoResetDetail(value)) {
                    result = 3;
                    break;
                }
            }
        }
        if (CTrace* trace = GetTrace()) {
            trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                         "isCHSAutoResetNeeded - S03=>[%s] - EC[%s] ResetCounter[%d]",
                         result == 3 ? "AutoReset" : "NoNeed", errorCode.c_str(), m_chsResetCountS03.load());
        }
        // Returning here, even when the details brought the class down to 0, keeps an S03 code
        // from being traced below as an unknown format.
        return result;
    }
    if (CTrace* trace = GetTrace()) {
        if (result == 1) {
            trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "isCHSAutoResetNeeded - S01=>AutoReset - EC[%s]",
                         errorCode.c_str());
        } else if (result == 2) {
            trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                         "isCHSAutoResetNeeded - S02=>AutoReset - EC[%s] ResetCounter[%d]", errorCode.c_str(),
                         m_chsResetCountS02.load());
        } else {
            trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                         "isCHSAutoResetNeeded - Unknown ERRORCODE format - EC[%s]", errorCode.c_str());
        }
    }
    return result;
}

// Sets the reset counters that AutoResetOnErrorCode() compares with its quota. Class 2 or 3
// addresses one counter and 4 addresses both; another class changes nothing but is still traced.
// Setting 0 gives the class its full quota again.
void CRororoduz::setNumberAutoReset(int errorClass, int value) {
    if (errorClass == 2 || errorClass == 4) m_chsResetCountS02 = value;
    if (errorClass == 3 || errorClass == 4) m_chsResetCountS03 = value;
    if (CTrace* trace = GetTrace()) {
        if (errorClass == 4) {
            trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "setNumberAutoReset - UpdateCounters [S02 S03] => %d ",
                         value);
        } else {
            trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "setNumberAutoReset - UpdateCounters [S0%d] => %d ",
                         errorClass, value);
        }
    }
}

// Classifies the code, logs it unless it is class 1, then resets the module if classes 2 or 3 have
// quota left. The outcome goes into a bracketed verdict that is traced once at the end.
void CRororoduz::AutoResetOnErrorCode(const std::string& errorCode) {
    const int errorClass = isCHSAutoResetNeeded(errorCode);
    if (errorClass != 1) {
        // The prefix is copied under its lock and the lock is released before the file work, so
        // SetAlarmTime() does not wait for the disk.
        std::unique_lock prefixLock(m_prefixLock);
        const std::string prefix = m_errorCodeLogPrefix;
        prefixLock.unlock();
        WriteEC2File(errorCode, prefix);
    }
    std::string verdict;
    if (errorClass == 1) {
        verdict = "[S01=>SKIP]";
    } else if (errorClass == 0) {
        verdict = "[OutOfRange=>SKIP]";
    } else {
        std::atomic<int>& count = errorClass == 2 ? m_chsResetCountS02 : m_chsResetCountS03;
        // Each class has its own counter but both share one limit. With a limit of 2, the first
        // two codes of a class reset the module and the third reports "NoQuota 2/2".
        if (count.load() < m_maxChsAutoReset) {
            // The first S03 reset keeps the module's alarm quiet.
            const bool quiet = errorClass == 3 && count.load() == 0;
            // Counted before the command goes out, so an attempt uses up quota whatever
            // TestFunction() answers. The quiet choice has to be made before this line, while the
            // counter can still be 0.
            ++count;
            (errorClass == 2 ? m_bChsResetS02 : m_bChsResetS03) = true;
            verdict = platform::Format("[S0%d=>RESET %d/%d]", errorClass, count.load(), m_maxChsAutoReset);
            TestFunction(quiet ? kTestResetModuleQuiet : kTestResetModule, 0, 0);
        } else {
            verdict = platform::Format("[S0%d=>NoQuota %d/%d]", errorClass, count.load(), m_maxChsAutoReset);
        }
    }
    if (CTrace* trace = GetTrace()) {
        trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "CHS AutoReset - EC[%s] => %s", errorCode.c_str(),
                     verdict.c_str());
    }
}

// Appends one line, prefix then code, to the error-code log by reading the whole file, trimming it
// in memory and writing it back.
void CRororoduz::WriteEC2File(const std::string& errorCode, const std::string& prefix) {
    std::string path;
    CIniFile(cash::kSettingsName)
        .GetKey(kModuleSection, "CnfCoinSCommandLog", path, kDefaultErrorCodeLog, kPathCapacity);
    if (path.empty()) {
        TraceDebug("Load key simulation From .ini is failed we use the default path", 0);
        path = kDefaultErrorCodeLog;
    }
    const std::filesystem::path file = platform::MapPath(path);
    // A file that cannot be read counts as empty, so the first code starts a new log.
    std::string kept = platform::ReadWholeFile(file).value_or(std::string{});
    const auto lineEnds = static_cast<std::size_t>(std::count(kept.begin(), kept.end(), '\n'));
    if (lineEnds > kErrorCodeLogLines) {
        // More than 1500 line ends were counted, so find() has a match here. One line leaves for
        // the one that is added below.
        const std::size_t first = kept.find('\n');
        kept.erase(0, first + 1);
    }
    kept += prefix + errorCode + "\n";
    // Replaced whole: a write cut short leaves the former file.
    platform::WriteFileAtomically(file, kept);
}

// Returns false only when no folder is configured. A folder outside the installation, or a
// duration that is not positive, skips the cleaning and still returns true.
bool CRororoduz::CleanArchive() {
    TraceDebug("CleanArchive - START", 0);
    const CIniFile ini(cash::kSettingsName);
    std::string folder;
    ini.GetKey(kCashSection, "PathTracesLowlevelFromCoinAcceptor", folder, kDefaultArchive, kPathCapacity);
    if (folder.empty()) {
        TraceDebug("CleanArchive - Failed to load [PathTracesLowlevelFromCoinAcceptor] from .ini file", 0);
        return false;
    }
    std::string ageText;
    ini.GetKey(kCashSection, "ArchiveMaxDuration", ageText, "1");
    // strtol gives 0 for a text without a leading number, and 0 days means no cleaning: "30"
    // cleans with an age of 30 days, "abc" cleans nothing.
    const long days = std::strtol(ageText.c_str(), nullptr, 10);
    if (ageText.empty()) {
        TraceDebug("CleanArchive - Failed to load [ArchiveMaxDuration] from .ini file", 0);
    } else {
        TraceInfo(platform::Format("CleanArchive - ArchiveMaxDuration = %d", static_cast<int>(days)), 0);
    }
    const std::filesystem::path mapped = platform::MapPath(folder);
    // The folder comes from a settings file, so it is checked against the installation root before
    // the cleaning may touch it.
    if (!rororoduz::IsInsideRoot(mapped, platform::InstallRoot())) {
        TraceError("CleanArchive - the archive folder is not inside the installation: " + folder, 0);
    } else if (days > 0) {
        rororoduz::CleanArchiveFolder(mapped, days, platform::NowSeconds());
    }
    TraceDebug("CleanArchive - END", 0);
    return true;
}

// Fills the map from the version data the library hands back. When the guard refuses, the map is
// left as it was and the not-started code is returned.
int CRororoduz::GetVersionAll(std::map<std::string, std::string>& versions) {
    int result = CServiceBase::kNotStarted;
    ICmdAcceptor* a = m_pAcceptor.load();
    if (!PassGuard(a, G2("GetVersionAll", "m_pAcceptor"))) return result;
    const std::uint8_t* chs = a->GetVersionAllChs();
    // Two bytes become two hexadecimal pairs: 0x01 and 0x1a read "01.1a". Without data the entry
    // exists but is empty.
    versions["Chs"] = chs != nullptr
                          ? platform::Format("%02x.%02x", static_cast<unsigned>(chs[0]), static_cast<unsigned>(chs[1]))
                          : std::string{};
    versions["Bna"] = LibraryText(a->GetVersionAllBna(), 4);
    versions["Bd"] = LibraryText(a->GetVersionAllBillDisp(), 16);
    result = Code(InterpretIntaResult(0, "GetVersionAll"));
    return result;
}

// Stores the text that AutoResetOnErrorCode() puts in front of each code it logs, until the next
// call replaces it. The formatting is done before the lock is taken.
void CRororoduz::SetAlarmTime(std::time_t time) {
    const std::string text = FormatDateTime(time);
    std::lock_guard lock(m_prefixLock);
    m_errorCodeLogPrefix = text;
}

std::string CRororoduz::FormatDateTime(std::time_t time) {
    std::tm local{};
    TimeTToTm(time, local);
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections. A result looks like
    // "2024/03/05 09:07:02 | ", with the separator included so that the code can follow directly.
    return platform::Format("%4.4d/%2.2d/%2.2d %2.2d:%2.2d:%2.2d | ", local.tm_year + 1900, local.tm_mon + 1,
                            local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

// Maps 0 to 15 to an upper-case digit, for example 11 to 'B'. Other values give the terminator
// character, which ends a C string if it is appended to one.
char CRororoduz::HexCharacter(int value) {
    if (value >= 0 && value <= 9) return static_cast<char>('0' + value);
    if (value >= 10 && value <= 15) return static_cast<char>('A' + value - 10);
    return '\0';
}

std::uint32_t CRororoduz::ParseHex(const std::string& text) {
    unsigned value = 0;
    // The value stays 0 when the text does not start with a hexadecimal number. Reading stops at
    // the first other character, so "1Fz" gives 31.
    std::sscanf(text.c_str(), "%x", &value);
    return value;
}

void CRororoduz::WriteHopperAuditRegisters(int boxId) {
    TraceDebug("for debuging set the hopper Ar data for hopper index", boxId);
    IMaintenanceCounter* counters = Counters();
    if (counters == nullptr || boxId < 0 || boxId >= kBoxes) return;
    // Held to the end, so the counts and the total written belong to the same state of the box.
    std::lock_guard lock(m_lock);
    const RororoduzHopperInfo& box = m_context.boxes[boxId];
    if (boxId == 0 || boxId == 1) {
        const int countIndex = boxId == 0 ? 386 : 370;
        for (int j = 0; j < 16; ++j) {
            // A zero count is not written, so its register keeps the value it had.
            if (box.denominationCounts[j] == 0) continue;
            counters->SetValue64(countIndex + j, box.denominationCounts[j], true);
            TraceDebug(
                platform::Format("for debuging the setAR data for AR ID %d value %d ", j, box.denominationCounts[j]),
                0);
        }
        // Box 0 uses registers 386 to 401 for the counts and 369 for the total; box 1 uses 370 to
        // 385 and 367.
        counters->SetValue64(boxId == 0 ? 369 : 367, box.totalAmount, true);
    } else if (boxId == 2 || boxId == 3) {
        // Box 2 writes registers 601 and 707, box 3 writes 602 and 708. Higher box ids pass the
        // range check but write nothing.
        counters->SetValue64(601 + boxId - 2, box.itemNumber, true);
        counters->SetValue64(707 + boxId - 2, box.unitValue, true);
    }
}

int CRororoduz::GetFakeMoneyList(std::map<std::pair<std::int32_t, std::int32_t>, std::vector<std::uint32_t>>& lists) {
    std::vector<std::uint32_t> values;
    for (int index = 0; index < 16 && index < m_fakeMoneyAcceptTypes; ++index) {
        std::uint32_t value = 0;
        // The value starts at 0 on every turn, so a type for which no value is filled in is left
        // out.
        GetMoneyFacialValue(2, static_cast<std::uint32_t>(index), &value);
        if (value != 0) values.push_back(value);
    }
    // The whole list is filed under one range, replacing an earlier list for the same pair. With
    // no values the map is not touched.
    if (!values.empty()) lists[{m_fakeMoneyMinValue, m_fakeMoneyMaxValue}] = values;
    return 0;
}

// Tells whether a register write may go ahead. It refuses one case: a zero for a guarded register
// while the first door state is 0. Register 370 with value 0 is then refused, but with value 5 it
// is accepted.
bool CRororoduz::CheckIfSetARaceppt(int index, std::int64_t value) {
    if (CTrace* trace = GetTrace()) {
        trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "for debuging CheckIfSetARaceppt index: %d, value: %d",
                     index, static_cast<int>(value));
    }
    if (Servitude() == nullptr) {
        TraceWarning("Activate - could not retrieve SERVITUDE_COMP interface", 0);
        return true;
    }
    std::uint8_t door0 = 0;
    {
        // The state is copied so that the lock is not held during the range tests.
        std::lock_guard lock(m_lock);
        door0 = m_doorState[0];
    }
    // The guarded ranges cover part of the count registers of boxes 0 and 1, their totals, and the
    // registers of boxes 2 and 3.
    const bool guarded = (index >= 367 && index <= 375) || (index >= 386 && index <= 391) || index == 402 ||
                         index == 403 || index == 601 || index == 602 || index == 707 || index == 708;
    return !(door0 == 0 && value == 0 && guarded);
}
