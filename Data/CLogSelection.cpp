// Log file selection: closing by criterion, the closing of a type's current
// file, renaming files made before the logical id, and range requests.
#include "Data/CLog.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Data/CDatafiles.h"
#include "Data/IFinancialCounter.h"
#include "Data/LogFileName.h"
#include "Data/SLogContext.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"
#include "platform/FindFiles.h"
#include "platform/PathMap.h"
#include "platform/Registry.h"
#include "platform/Utf16.h"

namespace fs = std::filesystem;

namespace {
// Counted in char16_t units with the terminator included, so CopyName keeps at most 259 units of a
// path. Buffers handed to CopyName must have room for that many plus the terminator.
constexpr std::size_t kNameChars = 260;
constexpr std::size_t kRequestNameChars = 13;

// GetLogFile traces through this before it checks the index, so an out-of-range value has to give
// a text too.
const char* TypeText(int index) {
    switch (index) {
        case 0:
            return "TX File ";
        case 1:
            return "AR File ";
        case 2:
            return "Evt File";
        default:
            return "FileType undefined";
    }
}

// The table is indexed by the criterion value itself, so its order must follow the enumerators and
// its last entry must belong to LogFileCreationEvent_MaxRecord. A criterion added after that one
// needs a new text here and a new upper bound in the check.
const char* CriterionText(int criterion) {
    static constexpr const char* kTexts[] = {"Authentication Success",
                                             "Failure",
                                             "EndOfDay",
                                             "DoorOpened",
                                             "DoorClosed",
                                             "SCRequestCurrent",
                                             "SCRequestByDate",
                                             "SCRequestByNumber",
                                             "SCRequestByName",
                                             "StockExtraction",
                                             "StockInsertion",
                                             "HopperExtraction",
                                             "HopperInsertion",
                                             "CoinBoxExtraction",
                                             "CoinBoxInsertion",
                                             "BanknoteBoxExtraction",
                                             "BanknoteBoxInsertion",
                                             "DrumExtraction",
                                             "DrumInsertion",
                                             "Periodical",
                                             "Shutdown",
                                             "FirstInit",
                                             "LogicalId",
                                             "ManuallyCheckout",
                                             "MaxRecord"};
    if (criterion < 0 || criterion > LogFileCreationEvent_MaxRecord) return "Criteria undefined";
    return kTexts[criterion];
}

// A null destination is accepted, which lets callers pass on an optional name buffer unchecked. A
// longer path is cut without notice, and the result is terminated in either case.
void CopyName(char16_t* destination, const std::string& path) {
    if (destination == nullptr) return;
    const std::u16string wide = platform::ToUtf16(path);
    const std::size_t n = std::min(wide.size(), kNameChars - 1);
    std::memcpy(destination, wide.data(), n * sizeof(char16_t));
    destination[n] = u'\0';
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The size test must come first: this form of std::equal takes no end for b and would read
    // past it if b were shorter. The casts below keep negative char values away from std::tolower,
    // where they are undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The parts of a log file name read with "%1s%03X%01d%c.%03X"; false unless all five are read.
struct SNameParts {
    // Two chars, because "%1s" stores one character and a terminator.
    char letter[2] = {};
    unsigned logicalId = 0;
    int digit = 0;
    char version = 0;
    unsigned sequence = 0;
};
// "A1232B.00F" gives letter A, logicalId 0x123, digit 2, version B and sequence 15. "AXXX2B.00F"
// stops at the first X, which is no hex digit, so a file named before the logical id was known is
// refused here and takes no part in range requests. Text after the sequence is not looked at.
bool ReadNameParts(const std::string& name, SNameParts& parts) {
    return std::sscanf(name.c_str(), "%1s%03X%01d%c.%03X", parts.letter, &parts.logicalId, &parts.digit, &parts.version,
                       &parts.sequence) == 5;
}
}  // namespace

// ---- closing -----------------------------------------------------------------

int CLog::GetFile(int dataTypeIndex, int closeReason, char16_t* name) {
    return CloseCurrentFile(dataTypeIndex, closeReason, name, true);
}

// Closes without archiving. GetLogFile does the archiving afterwards, in its deliver step, when
// the logical id is known.
int CLog::CloseTheConcernedLogFileAndGivesItsName(int dataTypeIndex, int closeReason, char16_t* name) {
    return CloseCurrentFile(dataTypeIndex, closeReason, name, false);
}

// Returns kTypeUnknown for a bad index, kNoRecord when there is no file object or it holds no
// records, kNothingWritten when CloseFile gives anything but 0 or 1, and otherwise the result of
// SetNewLogFilename. With kTypeUnknown and kNoRecord the name buffer is left untouched, so callers
// clear it beforehand.
int CLog::CloseCurrentFile(int dataTypeIndex, int closeReason, char16_t* name, bool archive) {
    const char* const operation =
        archive ? "getFile(CDataType FileType, TCHAR * logFileName)" : "CloseTheConcernedLogFileAndGivesItsName()";
    m_pTrace->Debug(std::string("Begin ") + operation, 0, __FILE__, __LINE__);
    // Runs before the records are counted and the file is closed, so that a record added by this
    // call still counts for the file being closed. The close reason is narrowed to eight bits
    // here, while CloseFile gets it whole.
    if (dataTypeIndex == 1) PutCurrentAR(static_cast<std::uint8_t>(closeReason));
    if (dataTypeIndex < 0 || dataTypeIndex >= kDataTypes) {
        m_pTrace->Error(archive ? "getFile(CDataTypeV1 FileType, TCHAR * LogFileName) error : Type of data unknown"
                                : "CloseTheConcernedLogFileAndGivesItsName(CDataTypeV1 FileType, TCHAR * LogFileName) "
                                  "error : Type of data unknown",
                        kTypeUnknown, __FILE__, __LINE__);
        return kTypeUnknown;
    }
    CDatafiles* const file = m_dataFiles[static_cast<std::size_t>(dataTypeIndex)].get();
    SLogFileState& state = m_context->files[dataTypeIndex];
    // Starting at 0 makes a missing file object take the same path as an empty file.
    std::uint32_t records = 0;
    if (file != nullptr) file->GetNumberRecords(records);
    int result = kNoRecord;
    if (file != nullptr && records > 0) {
        // An own copy of the path, taken while slot 0 still describes the file being closed;
        // SetNewLogFilename is called for the same type further down.
        const std::string path = platform::ToUtf8(state.slots[0].path);
        const int closed = file->CloseFile(path, closeReason);
        // The name is handed out before the close result is judged, so the caller also learns
        // which file a failed close concerned.
        CopyName(name, path);
        if (archive) {
            if (AddLogFileInArchive(path) == kFailed) {
                m_pTrace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                                "GetFile() -> AddLogFileInArchive fct call failed on %s", path);
            } else {
                m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                                "GetFile() -> AddLogFileInArchive fct succeeded on %s", path);
            }
        } else if (closed != 0 && closed != 1) {
            m_pTrace->Trace(CTrace::kError, closed, __FILE__, __LINE__,
                            "CloseTheConcernedLogFileAndGivesItsName() -> operation failed on %s", path);
        } else {
            m_pTrace->Trace(CTrace::kDebug, closed, __FILE__, __LINE__,
                            "CloseTheConcernedLogFileAndGivesItsName() -> operation succeeded on %s", path);
        }
        // Both 0 and 1 count as a finished close. With any other value no new name is set and the
        // record count of slot 0 stays as it was.
        if (closed != 0 && closed != 1) {
            result = kNothingWritten;
        } else {
            result = SetNewLogFilename(dataTypeIndex, 0);
            state.slots[0].recordCount = 0;
        }
        // Of the two good results, 1 alone restarts the message bookkeeping. The next file begins
        // one past the current udsn: with udsn at 41, firstMsgSequence becomes 42.
        if (closed == 1) {
            state.firstMsgSequence = state.udsn + 1;
            state.firstMsgNumber = -1;
            state.firstMsgTime = static_cast<std::uint32_t>(platform::NowSeconds());
            state.lastMsgTime = 0;
            state.lastMsgNumber = 0;
        }
    }
    // The context is saved on every path past the type check, even when nothing was closed.
    SaveContext("Start error WriteContext : ");
    m_pTrace->Debug(std::string("End ") + operation, result, __FILE__, __LINE__);
    return result;
}

// ---- requests ------------------------------------------------------------------

int CLog::GetLogFile(SLogFileRequest request) {
    std::lock_guard<CThreadedComponent> guard(*this);
    const int index = request.dataTypeIndex;
    const int criterion = request.criterion;
    m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "Enterring in GetLogFile() - %s - %s ", TypeText(index),
                    CriterionText(criterion));
    // Done before the request is served, so that files named without the logical id get it before
    // the current file is closed and its name passed on.
    if (m_context->logicalIdKnown == 1) AreFilesToRenameAndSend(m_context->logicalId);
    int result = 0;
    // The index is tested before CreationRule is called with it; the short-circuit keeps an
    // out-of-range index from reaching that call.
    const bool inRule = index >= 0 && index < kDataTypes && CreationRule(index).count(criterion) != 0;
    if (!inRule) {
        m_pTrace->Debug("End of GetLogFile() \n", 0, __FILE__, __LINE__);
        return 0;
    }
    const bool known = m_context->logicalIdKnown == 1;
    // Zeroed because a close that finds no record writes no name; the path then reads as empty.
    char16_t path[kNameChars] = {};
    // Reads path at the time of the call, so it may be called only after a successful close has
    // filled it. The file goes to the archive before the event that announces it is sent.
    auto deliver = [&](std::int16_t userType, bool traceEndOfDay) {
        const std::string closed = platform::ToUtf8(path);
        if (traceEndOfDay) m_pTrace->Debug("GetLogFile: AddLogInArchive " + closed, 0, __FILE__, __LINE__);
        AddLogFileInArchive(closed);
        if (traceEndOfDay)
            m_pTrace->Debug("GetLogFile EndofDay >--> ask CP to send file: " + closed, 0, __FILE__, __LINE__);
        CopyName(request.nameBuffer, closed);
        SendFileEvent(userType, 0, closed);
    };
    switch (criterion) {
        case LogFileCreationEvent_EndOfDay:
            // With the logical id unknown the file is still closed, but it is neither archived nor
            // announced, and the caller's name buffer is not filled. AreFilesToRenameAndSend can
            // pick it up later if its name still holds the XXX placeholder.
            if (CloseTheConcernedLogFileAndGivesItsName(index, GetCriterionCode(criterion), path) == 0 && known) {
                deliver(LOG_EVT_FILE_ACCOUNT_DAY, true);
            }
            break;
        case LogFileCreationEvent_SCRequestCurrent: {
            // GetFile archives the file itself, which is why deliver is not used. The event is
            // sent whatever the result; with no records it carries an empty name and status
            // kNotInArchive, so the requester still gets an answer.
            result = GetFile(index, GetCriterionCode(criterion), path);
            const std::string closed = platform::ToUtf8(path);
            std::int16_t status = 0;
            if (result == 0) {
                m_pTrace->Debug("GetLogFile: (LogFileCreationEvent_SCRequestCurrent) ask CP to send file: " + closed, 0,
                                __FILE__, __LINE__);
            } else if (result == kNoRecord) {
                status = kNotInArchive;
                m_pTrace->Debug("GetLogFile: on UPCURD: ", result, __FILE__, __LINE__);
            }
            CopyName(request.nameBuffer, closed);
            SendFileEvent(LOG_EVT_GET_FILE_BY_SPS, status, closed);
            break;
        }
        case LogFileCreationEvent_SCRequestByDate: {
            CKIVEvent event(LOG_COMP, AUTO_EVENT);
            event.SetUserType(LOG_EVT_GET_FILE);
            // The request travels as its first 36 raw bytes, a fixed count and not a sizeof. A
            // change to the layout of SLogFileRequest must be matched here and where the event is
            // read. No file is closed in this case.
            event.AddData(3, &request, 36);
            OnEvent(event);
            break;
        }
        case LogFileCreationEvent_SCRequestByName: {
            // The name comes from outside: at most 13 characters, matched whole before any path is built.
            char16_t wide[kRequestNameChars + 1] = {};
            std::memcpy(wide, request.values, sizeof(char16_t) * kRequestNameChars);
            const std::u16string requested(wide);
            CKIVEvent event(LOG_COMP, AUTO_EVENT);
            event.SetUserType(LOG_EVT_GET_FILE_BY_SPS_ON_CRITERIA);
            // A refused name gives an event with status 2 and no file name, and the caller's
            // buffer is left alone.
            if (CheckFileName(requested.c_str()) == 2) {
                event.SetStatus(2);
                result = 2;
                m_pTrace->Error("GetLogFile: SDATAF treatment: Error in file name", 2, __FILE__, __LINE__);
            } else {
                const std::string name = platform::ToUtf8(requested);
                result = FindArchivedFile(name);
                // 0 or kNotInArchive. The full path is attached in both cases, so the receiver has
                // to go by the status to know whether the file exists.
                event.SetStatus(static_cast<std::int16_t>(result));
                const std::string full = m_archivePath + "\\" + name;
                CopyName(request.nameBuffer, full);
                // Zeroed because the whole array is attached, not just the part that holds the
                // name; the units after the name are then defined.
                char16_t tagged[kNameChars] = {};
                CopyName(tagged, full);
                event.AddData(kFileNameTag, tagged, sizeof tagged);
                m_pTrace->Debug("GetLogFile: (LogFileCreationEvent_SCRequestByName) ask CP to send file: " + name, 0,
                                __FILE__, __LINE__);
            }
            SendEvent(event);
            break;
        }
        case LogFileCreationEvent_ManuallyCheckout: {
            const bool closed = CloseTheConcernedLogFileAndGivesItsName(index, GetCriterionCode(criterion), path) == 0;
            // The counters are reset only once the AR file is closed, since the close runs
            // PutCurrentAR first. This part does not depend on the logical id; only the delivery
            // below does.
            if (closed && index == 1) {
                m_pTrace->Info("Reseting Checkout ARs !", 0, __FILE__, __LINE__);
                if (m_financialCounter) {
                    const std::string key = std::string("SOFTWARE\\VORDANE_OZK\\") + "VOG\\" + "SPAWN" + "\\";
                    // The registry key is not created when missing. The outcome is just traced,
                    // and the counters are reset either way.
                    const bool written =
                        platform::registry::KeyExists(key) &&
                        platform::registry::SetDword(key, "LastResetARTime",
                                                     static_cast<std::uint32_t>(platform::NowSeconds()));
                    m_pTrace->Debug(written ? "LastResetARTime sucessfully written in registry"
                                            : "Error writing LastResetARTime in registry",
                                    0, __FILE__, __LINE__);
                    m_financialCounter->ResetAR(RESET_DAILY);
                    CKIVEvent event(MAINTENANCE_COUNTER_COMP, AUTO_EVENT);
                    event.SetUserType(1);
                    SendEvent(event);
                }
            }
            if (closed && known) deliver(LOG_EVT_FILE_MANUALLY_CHECKOUT, true);
            break;
        }
        // Criteria without a case of their own: close, then archive and announce if there was
        // something to close and the logical id is known.
        default: {
            const int closedResult = CloseTheConcernedLogFileAndGivesItsName(index, GetCriterionCode(criterion), path);
            const std::string closed = platform::ToUtf8(path);
            // The text holds a literal "%ParamCrit": built here, not formatted.
            m_pTrace->Debug("In GetLogFile() - Getting file => ParamType = " + std::to_string(index) +
                                " %ParamCrit=" + std::to_string(criterion) + " - File=" + closed + " ",
                            0, __FILE__, __LINE__);
            if (closedResult == kNoRecord) {
                m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                                "In GetLogFile() - Could not AddLogInArchive: '%s' - empty record !", closed);
            }
            if (closedResult == 0 && known) {
                m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "In GetLogFile() - Archiving %s: '%s'",
                                TypeText(index), closed);
                deliver(LOG_EVT_GET_FILE, false);
                m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "In GetLogFile() -  Requesting to send %s: '%s'",
                                TypeText(index), closed);
            }
            break;
        }
    }
    m_pTrace->Debug("End of GetLogFile() \n", result, __FILE__, __LINE__);
    return result;
}

// Looks in the archive folder alone, not in the backup. The error_code overload turns a file
// system failure into kNotInArchive instead of an exception, and a folder of that name does not
// count as a file.
int CLog::FindArchivedFile(const std::string& fileName) const {
    if (fileName.empty()) return kNotInArchive;
    std::error_code error;
    return fs::is_regular_file(platform::MapPath(m_archivePath + "\\" + fileName), error) ? 0 : kNotInArchive;
}

// Looks at what follows the last capital A: "AXXX2B.00F" leaves "XXX2B.00F" and is pending, while
// "A1232B.00F" is not. Failing that, an extension that starts with tmp also makes it pending, but
// a name without a capital A is refused before that test.
bool CLog::IsPendingFileName(const std::string& fileName) {
    const std::size_t a = fileName.find_last_of("A");
    if (a == std::string::npos) return false;
    const std::string rest = fileName.substr(a + 1);
    if (rest.size() >= 3 && EqualsNoCase(rest.substr(0, 3), "XXX")) return true;
    const std::size_t dot = fileName.find_last_of('.');
    return dot != std::string::npos && fileName.size() - dot - 1 >= 3 &&
           EqualsNoCase(fileName.substr(dot + 1, 3), "tmp");
}

// Closed files are renamed on disk, archived and announced. Files still ending in .tmp are renamed
// through the CDatafiles object that has them as its current file, and are not sent.
int CLog::AreFilesToRenameAndSend(std::uint32_t logicalId, int) {
    for (const char* pattern : {"\\*XXX*.*", "\\*.tmp"}) {
        for (const platform::FoundFile& found :
             platform::FindFiles(m_logPath + pattern, platform::FindWhat::FilesOnly)) {
            const std::string& name = found.name;
            const std::size_t dot = name.find_last_of('.');
            // The search patterns match more than is wanted, such as XXX anywhere in the name, so
            // each hit is checked again here.
            if (!IsPendingFileName(name) || dot == std::string::npos) continue;
            const std::string extension = name.substr(dot + 1);
            if (!EqualsNoCase(extension, "tmp")) {
                char letter[2] = {};
                // The id part is read as text, because XXX is no hex number; three characters and
                // a terminator fill the array.
                char middle[4] = {};
                int digit = 0;
                char version = 0;
                unsigned sequence = 0;
                if (std::sscanf(name.c_str(), "%1s%3s%01d%c.%03X", letter, middle, &digit, &version, &sequence) != 5) {
                    continue;
                }
                char renamed[32];
                // With logical id 0x123, "AXXX2B.00F" becomes "A1232B.00F". A smaller id is padded
                // with zeros, so 0x5 gives 005 and the digit keeps its place at index 4.
                std::snprintf(renamed, sizeof renamed, "%1s%03X%01d%c.%03X", letter, logicalId, digit, version,
                              sequence);
                const std::string target = m_logPath + "\\" + renamed;
                std::error_code error;
                fs::rename(found.path, platform::MapPath(target), error);
                // The file keeps its old name and is neither archived nor sent; a later call finds
                // it again.
                if (error) continue;
                m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                                "AreFilesToRenameAndSend() - Old XXX file renamed from %s to %s", name, renamed);
                AddLogFileInArchive(target);
                SendFileEvent(LOG_EVT_GET_FILE, 0, target);
                continue;
            }
            // The type digit sits after the letter and the three id characters. "AXXX2B.tmp" has 2
            // at index 4 and so belongs to type 1; digits 1 and 6 stand for types 0 and 2, the
            // same pairing as in IsFileTypeOfCriterion.
            const int type = name.size() > 4 ? (name[4] == '1' ? 0 : name[4] == '2' ? 1 : name[4] == '6' ? 2 : -1) : -1;
            if (type < 0) continue;
            CDatafiles* const file = m_dataFiles[static_cast<std::size_t>(type)].get();
            // Only the current file of the type may be renamed; another .tmp is traced and left in
            // place.
            if (file == nullptr || !EqualsNoCase(NameOf(file->GetFileName()), name)) {
                m_pTrace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                                "AreFilesToRenameAndSend() - unmanaged .tmp (%s) files in %s", name, m_logPath);
                continue;
            }
            // Must come before slot 0 is read, since the path taken from there is the target of
            // the rename.
            BuildDataFileName(type, 0);
            const std::string newPath = platform::ToUtf8(m_context->files[type].slots[0].path);
            const std::string open = file->GetFileName();
            // Drops the four characters of ".tmp". If the new path starts with what remains, the
            // open file already bears the right name and is left alone: an open "AXXX2B.tmp" is
            // renamed when the new name starts with "A1232B", an open "A1232B.tmp" is not.
            const std::string stem = open.size() > 4 ? open.substr(0, open.size() - 4) : open;
            if (newPath.compare(0, stem.size(), stem) != 0) file->RenameCurrentDataFile(newPath);
        }
    }
    return 0;
}

// ---- range requests --------------------------------------------------------------

void CLog::CopyToSend(const std::string& folder, std::int16_t fileType, std::int16_t first, std::int16_t last) {
    for (const platform::FoundFile& found : platform::FindFiles(folder + "\\*.*", platform::FindWhat::FilesOnly)) {
        SNameParts parts;
        if (!ReadNameParts(found.name, parts)) continue;
        if (!IsFileTypeOfCriterion(parts.digit, static_cast<char16_t>(parts.version), fileType) ||
            !IsInRange(static_cast<std::uint16_t>(parts.sequence), first, last)) {
            continue;
        }
        std::error_code error;
        // Overwriting lets the second folder searched replace a file of the same name from the
        // first, so such a file is counted once later.
        fs::copy_file(found.path, platform::MapPath(m_toSendPath + "\\" + found.name),
                      fs::copy_options::overwrite_existing, error);
        if (error) {
            m_pTrace->Trace(CTrace::kDebug, error.value(), __FILE__, __LINE__,
                            " GetLogRangeAndTypeFile - Failed to copy File %s to %s", found.name, m_toSendPath);
        }
    }
    m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, " GetLogRangeAndTypeFile - No more file in %s", folder);
}

// Empties or creates the send folder, fills it from both archives, then scans it to count and
// announce the files. The return value is 0 in every case, so the count is what tells whether
// anything matched. Both count and paths may be null, and paths is appended to, not cleared.
int CLog::GetLogRangeAndTypeFile(std::int16_t fileType, std::int16_t first, std::int16_t last, std::uint32_t* count,
                                 std::vector<std::u16string>* paths) {
    m_pTrace->Debug(
        "Begin GetLogRangeAndTypeFile(short fileType, short beginRange, short endRange ,int "
        "*NbCorrespondingFiles)",
        0, __FILE__, __LINE__);
    std::error_code error;
    const fs::path toSend = platform::MapPath(m_toSendPath);
    if (!fs::is_directory(toSend, error)) {
        m_pTrace->Error("The directory to send was not created .... ", 0, __FILE__, __LINE__);
        fs::create_directories(toSend, error);
    } else {
        for (const platform::FoundFile& found :
             platform::FindFiles(m_toSendPath + "\\*.*", platform::FindWhat::FilesOnly)) {
            // Files of an earlier request must go, because the final scan would announce those
            // that fit the range. A failed delete is traced and does not stop the request.
            if (fs::remove(found.path, error)) {
                m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "File %s deleted", found.name);
            } else {
                m_pTrace->Trace(CTrace::kWarning, error.value(), __FILE__, __LINE__, " Failed to delete file %s",
                                found.name);
            }
        }
        m_pTrace->Trace(5, 0, __FILE__, __LINE__, " No more files ");
        m_pTrace->Trace(5, 0, __FILE__, __LINE__, "ClearDirectory  - end  ");
    }
    // A missing archive folder is only traced, as the backup folder may still supply files.
    if (!fs::is_directory(platform::MapPath(m_archivePath), error)) {
        m_pTrace->Debug("GetLogRangeAndTypeFile: No directory LogArchive", 0, __FILE__, __LINE__);
    }
    // The backup is copied last, so its version of a file found in both folders is the one sent.
    CopyToSend(m_archivePath, fileType, first, last);
    CopyToSend(m_archiveBackupPath, fileType, first, last);
    std::uint32_t found = 0;
    for (const platform::FoundFile& file : platform::FindFiles(m_toSendPath + "\\*.*", platform::FindWhat::FilesOnly)) {
        const std::size_t dot = file.name.find_last_of('.');
        if (dot == std::string::npos) {
            m_pTrace->Debug(" GetLogRangeAndTypeFile - No file were found", 0, __FILE__, __LINE__);
            continue;
        }
        SNameParts parts;
        // Filtered again because the scan sees whatever lies in the folder, including files that
        // could not be deleted.
        if (EqualsNoCase(file.name.substr(dot + 1), "tmp") || !ReadNameParts(file.name, parts) ||
            !IsFileTypeOfCriterion(parts.digit, static_cast<char16_t>(parts.version), fileType) ||
            !IsInRange(static_cast<std::uint16_t>(parts.sequence), first, last)) {
            continue;
        }
        ++found;
        const std::string path = m_toSendPath + "\\" + file.name;
        if (paths) paths->push_back(platform::ToUtf16(path));
        SendFileEvent(LOG_EVT_GET_FILE_BY_SPS_ON_CRITERIA, 0, path);
        m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, " GetLogRangeAndTypeFile - Evt Sent to SPS for file %s",
                        path);
    }
    // Written after the scan, and so set to 0 when nothing matched.
    if (count) *count = found;
    m_pTrace->Debug(
        "End GetLogRangeAndTypeFile(short fileType, short beginRange, short endRange ,int "
        "*NbCorrespondingFiles)",
        0, __FILE__, __LINE__);
    return 0;
}

// File types 0, 1 and 2 stand for the name digits 1, 2 and 6, and 3 accepts every digit; other
// types match nothing. The version character has no influence.
bool CLog::IsFileTypeOfCriterion(int dataTypeDigit, char16_t, int fileType) {
    return fileType == 3 || (fileType == 0 && dataTypeDigit == 1) || (fileType == 1 && dataTypeDigit == 2) ||
           (fileType == 2 && dataTypeDigit == 6);
}

// Both ends belong to the range: 10 to 12 accepts 10, 11 and 12. The operands are promoted to int,
// so a negative first still admits number 0, and a first above last matches nothing.
bool CLog::IsInRange(std::uint16_t number, std::int16_t first, std::int16_t last) {
    return first <= number && number <= last;
}
