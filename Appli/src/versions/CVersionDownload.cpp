// The version manager's fetching side: at link-up or at the central system's
// request it fetches the catalogue through the central proxy, has each file
// checked by the parameters component, compares the catalogue with the current
// one and fetches what changed, retrying a failed file and giving up on
// time-out or link loss.
#include <algorithm>
#include <string>

#include "Appli/src/ftp/PpuFtpServer.h"
#include "Appli/src/versions/CVersion.h"
#include "Data/IParameters.h"
#include "KivCore/CentralEvents.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/IVersionCentralLink.h"
#include "KivCore/ModeAccess.h"
#include "KivCore/Modes.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"
#include "platform/NoCase.h"
#include "platform/Utf16.h"

namespace {

constexpr char kSettings[] = "Version";
constexpr char kSection[] = "Version Component";
// Tag under which OnReturnEvent reads the path of the checked file from the parameters component's
// answer.
constexpr std::uint16_t kCheckedPathTag = 0;
// Tag of the EOD folder inside a station context event; OnStatus copies its text to m_eodFolder.
constexpr std::uint16_t kStationEodFolderTag = 9;

// The key of a local path in the pending-file map: one separator, any case.
std::u16string PathKey(std::u16string path) {
    // Only the letters A to Z are folded, so an accented capital keeps its case. For example
    // "C:/Temp/List.TXT" and "c:\temp\LIST.txt" both become "c:\temp\list.txt". Each access to
    // m_pending must go through this function, or an entry stored under one spelling is not found
    // under another.
    std::replace(path.begin(), path.end(), u'/', u'\\');
    for (char16_t& c : path)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return path;
}

// A received-file block: the local path of the download.
std::u16string ReceivedPath(const SCentralReceivedFile& block) {
    // The name ends at the first zero character. If the array is completely filled, std::find
    // returns its end and the whole array is taken, so the read never runs past the block.
    const char16_t* end = std::find(std::begin(block.fileName), std::end(block.fileName), u'\0');
    return std::u16string(block.fileName, end);
}

// The source's name in the status trace.
std::string SourceName(int id) {
    // The position in this table is the component number, from 0 for "Self" to 30 for "Web". A
    // name inserted in the middle would shift all those after it.
    static constexpr const char* kNames[] = {"Self",
                                             "Modemngr",
                                             "Dispatcher",
                                             "Database",
                                             "Log",
                                             "Param",
                                             "Financial Counter",
                                             "Maintenance Counter",
                                             "Com Msg",
                                             "Com File",
                                             "Timewatcher",
                                             "Disk",
                                             "Servitude",
                                             "Rororoduz",
                                             "Bankcard",
                                             "Front Reader",
                                             "Back Reader",
                                             "Cst Dispenser",
                                             "Csc Dispenser",
                                             "Ct Dispenser",
                                             "Tfc Dispenser",
                                             "Receipt",
                                             "Tpg",
                                             "Central Proxy",
                                             "TT",
                                             "KivMMI",
                                             "Version",
                                             "Application",
                                             "Alarm",
                                             "Security",
                                             "Web"};
    // A negative number or one past the table is shown as a number instead of being used as an
    // index: 31 gives "[31]Nil".
    if (id >= 0 && id < static_cast<int>(std::size(kNames))) return kNames[id];
    return "[" + std::to_string(id) + "]Nil";
}

const char* StatusEventName(int userType) {
    switch (userType) {
        case CENTRAL_EVT_STATUS:
            return "Status";
        case CENTRAL_EVT_RECFILE:
            return "RECFILE";
        case CENTRAL_EVT_INIT_DL_EOD:
            return "Init DL EOD";
        case CENTRAL_EVT_SET_CTX:
            return "Set CTX";
        default:
            return "Unhandled";
    }
}

// The remote path of a catalogue entry: the EOD folder, '/', the entry's location.
std::u16string RemotePath(const std::u16string& folder, const std::u16string& location) {
    // With no folder the location is returned unchanged, without a leading slash. Folder "eod" and
    // location "sw/a.bin" give "eod/sw/a.bin". The result is stored in the descriptor, so a later
    // retry uses the stored location as it is and must not add the folder again.
    return folder.empty() ? location : folder + u"/" + location;
}

}  // namespace

// Status events of the central proxy --------------------------------------------

int CVersion::OnStatus(const CKIVEvent& event) {
    // Only events of the central proxy are accepted; another source gets kVersionNotExpected.
    // Link-up and an EOD request both lead to BeginMCFDownload, whose result is returned. A
    // received file goes to ProcessEventRecFile, and a station context only changes the folder
    // used by later catalogue requests.
    const int source = static_cast<int>(event.GetSource());
    m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "OnStatus - Source: [%d]%s <=> UserType: [%d]%s", source,
                   SourceName(source), static_cast<int>(event.GetUserType()), StatusEventName(event.GetUserType()));
    if (event.GetSource() != CENTRAL_PROXY_COMP) {
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "OnStatus - PARAM ERROR: Unhandled source: [%d]%s",
                       source, SourceName(source));
        return kVersionNotExpected;
    }
    switch (event.GetUserType()) {
        case CENTRAL_EVT_STATUS:
            // A download started by link-up is not a central request, so AskForProgramFiles will
            // fetch the package at once instead of waiting for this station's time slot.
            m_centralRequest = false;
            m_centralLinkDown = event.GetStatus() != 0;
            if (event.GetStatus() == 0) {
                m_trace->Info("OnStatus - SPS status changed => CONNECTED => start MCF download", 0, __FILE__,
                              __LINE__);
                return BeginMCFDownload();
            }
            if (m_isDownloadInProgress) {
                m_trace->Warning("OnStatus - SPS status changed => DISCONNECTED => cancel MCF download", 0, __FILE__,
                                 __LINE__);
                m_downloadFailure = 1;
                CancelMCFDownload(u"SC Link down", kVersionLinkLost);
            }
            return 0;
        case CENTRAL_EVT_RECFILE:
            // A file can still arrive after its download was finished or cancelled. Without this
            // test it would be treated as unexpected, or start a check for a run that no longer
            // exists.
            if (!m_isDownloadInProgress) {
                m_trace->Info("OnStatus - No download in progress => ignore file received event: RECFILE", 0, __FILE__,
                              __LINE__);
                return 0;
            }
            m_trace->Info("OnStatus - Download in progress => process event [RecFile]", 0, __FILE__, __LINE__);
            return ProcessEventRecFile(event);
        case CENTRAL_EVT_INIT_DL_EOD:
            // When no mode access is available the request is accepted; only a known SHUTDOWN mode
            // makes it ignored.
            if (IModeAccess* mode = GetModeAccess(); mode && mode->GetCurrentMode() == SHUTDOWN) {
                m_trace->Info("OnStatus - CMode is SHUTDOWN, ignore SPS EOD download request", 0, __FILE__, __LINE__);
                return 0;
            }
            // Both flags are set before the call because BeginMCFDownload can refuse at once and
            // calls SendCompletion before it returns. The first one also enables the time slot in
            // AskForProgramFiles.
            m_centralRequest = true;
            m_completionNeeded = true;
            m_trace->Info("OnStatus - SPS asked ULMO to download EOD => start MCF download", 0, __FILE__, __LINE__);
            return BeginMCFDownload();
        case CENTRAL_EVT_SET_CTX: {
            m_centralRequest = false;
            // The folder goes into the remote path of the catalogue and later, in CompareMCF, into
            // those of the files it lists. Changing it between these two steps would mix two
            // folders within one download.
            if (m_isDownloadInProgress) {
                m_trace->Warning(
                    "OnStatus - Station context received => but Download in progress => ignore context "
                    "received",
                    0, __FILE__, __LINE__);
                return 0;
            }
            std::u16string folder;
            if (event.GetStdWString(kStationEodFolderTag, folder) != 0) {
                m_trace->Warning("OnStatus - Station context received => Failed to update eod folder", 0, __FILE__,
                                 __LINE__);
                return 0;
            }
            // A longer folder is cut to kVersionPathChars - 1 characters, not refused.
            m_eodFolder = folder.substr(0, kVersionPathChars - 1);
            m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                           "OnStatus -  Station context received => update eod folder : %s", m_eodFolder);
            return 0;
        }
        default:
            m_trace->Debug("OnStatus - Unhandled", event.GetUserType(), __FILE__, __LINE__);
            return 0;
    }
}

// The download ---------------------------------------------------------------------

bool CVersion::AskFor(const PendingFile& file, const std::u16string& folder, const char* failure) {
    // The local path is built from the descriptor's name, while the remote one is its location, so
    // the two file names may differ. On failure nothing is recorded or announced, and the caller
    // decides what the failure means for the whole download.
    const std::u16string local = AppendPath(folder, file.descriptor.Name());
    if (!m_central || m_central->FileDemand(folder, file.descriptor.Location()) != 0) {
        m_trace->Error(failure, 0, __FILE__, __LINE__);
        return false;
    }
    PendingFile pending = file;
    pending.SetLocalFolder(folder);
    // The entry is written only once the demand is accepted, since a pending file with no demand
    // behind it would keep m_pending from becoming empty and so keep the download open. A second
    // demand for the same local path replaces the first entry.
    m_pending[PathKey(local)] = pending;
    // Status 2 announces that the file was asked for; OnReturnEvent sends the same event with 0
    // once it has been checked.
    SendEvent(VERSION_EVT_USERTYPE_DOWNLOAD_FILE, 2, &local);
    return true;
}

// The full delay starts again from now, and time already spent does not count. With a time-out of
// 600000 ms and 120000 extra, the download is given up 720000 ms after this call.
void CVersion::ArmDownloadTimer(std::uint32_t extraMs) {
    m_downloadTimer.Cancel();
    m_downloadTimer.Start(m_downloadTimeoutMs + extraMs, &CVersion::DownloadTimeoutCallback, this, false);
}

// Asks for the catalogue only; the other files follow from CompareMCF once the catalogue has been
// checked. A call during a running download returns kVersionRefused without any event, so that the
// running one is not reported as ended.
int CVersion::BeginMCFDownload() {
    if (m_isDownloadInProgress) {
        m_trace->Warning("BeginMCFDownload - Download already in progress", 0, __FILE__, __LINE__);
        return kVersionRefused;
    }
    // CompareMCF sets this again when the new catalogue brings a change, and TerminateMCFDownload
    // raises its alarm only then. A value left from an earlier run would raise it for an unchanged
    // catalogue.
    m_catalogueReady = false;
    // Common exit for a download that never started: the end event carries 2, where
    // TerminateMCFDownload sends 1.
    const auto refuse = [&](const std::u16string& reason) {
        m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "BeginMCFDownload - Failed due to %s", reason);
        SendEvent(VERSION_EVT_USERTYPE_DOWNLOAD_END, 2);
        SendCompletion(kVersionRefused);
        return kVersionRefused;
    };
    const std::int32_t applied = m_context->catalogue.m_componentApplicationDate;
    // The check is skipped if no application date is known. The difference is compared unsigned,
    // so a date ahead of the clock does not block downloads: 10 seconds ahead gives 4294967286,
    // far above a usual period. The limit itself is still refused: with a period of 3600, 3600
    // elapsed seconds are refused and 3601 are accepted.
    if (applied != 0 && applied != kVersionNoDate &&
        static_cast<std::uint32_t>(Now() - applied) <= static_cast<std::uint32_t>(m_periodBetweenMcfSeconds))
        return refuse(u"Minimum delay between MCF downloads not reached");
    // Clearing comes after the delay check, so a request refused there leaves earlier files alone,
    // and before the demand, so that it cannot delete a file that has just arrived.
    ClearDirectory(m_tempFilesPath);
    ClearDirectory(m_tempActiveSoftwarePath);
    ClearDirectory(m_tempFutureSoftwarePath);
    m_incoming.ResetTable();
    m_pending.clear();
    PendingFile catalogue;
    catalogue.descriptor.fileType = 0;
    catalogue.descriptor.category = kCategoryCatalogue;
    catalogue.descriptor.SetName(m_catalogueName);
    catalogue.descriptor.SetLocation(RemotePath(m_eodFolder, m_catalogueName));
    if (!AskFor(catalogue, m_tempFilesPath, "BeginMCFDownload - FileDemand failed"))
        return refuse(u"Download command failure");
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "BeginMCFDownload() - %s", Flags());
    // Set only after the demand was accepted; a refused start therefore leaves no download in
    // progress and no timer running.
    m_isDownloadInProgress = true;
    // The download counts as failed until OnReturnEvent has accepted the catalogue and sets this
    // to 0.
    m_downloadFailure = 1;
    m_trace->Debug("BeginMCFDownload - download timer set", 0, __FILE__, __LINE__);
    ArmDownloadTimer(0);
    return kVersionOk;
}

// First half of handling a file: it finds the pending entry, makes sure the file is there and
// hands it to the parameters component. A result of 0 only means that the check was accepted; its
// verdict comes later through OnReturnEvent.
int CVersion::ProcessEventRecFile(const CKIVEvent& event) {
    auto block = std::make_unique<SCentralReceivedFile>();
    if (event.GetData(kCentralRecFileBlockTag, block.get(), sizeof(SCentralReceivedFile)) != 0) {
        m_trace->Error("ProcessEventRecFile - Failed to get event tag", 0, __FILE__, __LINE__);
        CancelMCFDownload(u"Unrecoverable internal error", kVersionFailed);
        return kVersionFailed;
    }
    const std::u16string path = ReceivedPath(*block);
    const auto found = m_pending.find(PathKey(path));
    if (found == m_pending.end()) {
        m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "ProcessEventRecFile - Unhandled file %s received",
                       path);
        return kVersionNotExpected;
    }
    // The entry is copied before it is erased, because RetryDownload works on m_currentFile. It
    // goes back into the map only if the check or a new demand was started, so a file that was
    // given up does not stay pending.
    m_currentFile = found->second;
    m_pending.erase(found);
    const std::u16string local = AppendPath(m_currentFile.localFolder, m_currentFile.descriptor.Name());
    // A missing file counts as a failure even if the event reports success; the event's status is
    // looked at only when the file exists.
    int result = CheckFilePresence(local);
    if (result == 0) result = event.GetStatus();
    if (result != 0) {
        m_trace->Trace(CTrace::kWarning, result, __FILE__, __LINE__, "ProcessEventRecFile - File %s download failed",
                       local);
    } else {
        // Program files are checked against the 16-byte signature held in their entry. The other
        // three categories carry no such signature here and use the plain file check.
        switch (m_currentFile.descriptor.category) {
            case kCategoryProgramList:
            case kCategoryParameter:
            case kCategoryCatalogue:
                result = m_parameters ? m_parameters->CheckFile(local.c_str(), 0, 0, 0) : kVersionFailed;
                break;
            case kCategoryProgramFile:
                result = m_parameters ? m_parameters->CheckProgramFile(local.c_str(), m_currentFile.signature, 16,
                                                                       m_incoming.programCheckArea,
                                                                       static_cast<int>(kProgramCheckAreaBytes))
                                      : kVersionFailed;
                break;
            default:
                // A category outside these four ends the whole download, with no retry.
                CancelMCFDownload(u"Unrecoverable internal error", kVersionNotExpected);
                return kVersionNotExpected;
        }
        if (result != 0)
            m_trace->Trace(CTrace::kError, result, __FILE__, __LINE__, "ProcessEventRecFile - Failed to check file %s",
                           local);
    }
    m_currentFile.m_errorCode = result;
    if (result != 0) {
        // The stored copy carries the reduced retry count. If RetryDownload returns anything but
        // 0, the file must stay out of the map.
        if (RetryDownload() == 0) m_pending[PathKey(local)] = m_currentFile;
        return result;
    }
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "ProcessEventRecFile - File %s loaded, checking security",
                   local);
    // The file stays pending while it is being checked. Otherwise another file's answer could find
    // the map empty and end the download too early.
    m_pending[PathKey(local)] = m_currentFile;
    return 0;
}

// Second half of handling a file, run when its check is answered. An accepted catalogue leads to
// CompareMCF, an accepted program list or parameter file to AskForProgramFiles, and a program file
// needs nothing further. When no file is pending any more, the download is terminated from here.
int CVersion::OnReturnEvent(const CKIVEvent& event) {
    // Emptied on entry so that AskForProgramFiles sees only what loading the present file adds,
    // not the entries of an earlier one.
    m_incoming.workList.clear();
    if (event.GetSource() != PARAM_COMP) {
        m_trace->Error("OnReturnEvent - unhandled event source", event.GetSource(), __FILE__, __LINE__);
        return kVersionNotExpected;
    }
    if (event.GetUserType() != 0) {
        m_trace->Error("OnReturnEvent - Parameters unhandled event type", event.GetUserType(), __FILE__, __LINE__);
        return kVersionNotExpected;
    }
    std::u16string path;
    (void)event.GetStdWString(kCheckedPathTag, path);
    path = path.substr(0, kVersionPathChars);
    const auto found = m_pending.find(PathKey(path));
    // A path that is missing from the event stays empty and ends here too, as does an answer for a
    // file that is no longer awaited.
    if (found == m_pending.end()) {
        m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "OnReturnEvent - Unhandled file %s received", path);
        return kVersionNotExpected;
    }
    m_currentFile = found->second;
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "OnReturnEvent - File %s checked", path);
    const std::int32_t category = m_currentFile.descriptor.category;
    // Only the unsigned resource data files keep the waiver, known by their name.
    const bool unsigned_ = category != kCategoryProgramFile && m_currentFile.descriptor.Name().starts_with(u"resoursC");
    int result = unsigned_ ? 0 : event.GetStatus();
    if (!unsigned_) m_currentFile.m_errorCode = result;
    // The order of the tests matters: content is loaded only after the check has passed, and never
    // for a program file. A load failure is then handled like a failed check.
    if (result == 0 && category != kCategoryProgramFile && m_analyser->LoadFileContent(path) != 0) {
        m_currentFile.m_errorCode = kVersionFailed;
        result = kVersionFailed;
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "OnReturnEvent - Failed to load content of file %s",
                       path);
    }
    bool retryForbidden = false;
    if (result != 0) {
        m_trace->Trace(CTrace::kWarning, result, __FILE__, __LINE__, "OnReturnEvent - File %s checking failed", path);
        // A retried catalogue must start from an empty table, without entries from the failed
        // attempt.
        if (category == kCategoryCatalogue) m_incoming.ResetTable();
    } else {
        // Erased before the switch because CompareMCF may clear the map, which would make this
        // iterator invalid, and because both follow-up methods add new entries to it.
        m_pending.erase(found);
        switch (category) {
            case kCategoryCatalogue:
                m_downloadFailure = 0;
                result = CompareMCF();
                // A portable-unit catalogue that fails or brings nothing new ends the run here.
                // The retry is barred because RetryDownload would ask the central system for it.
                // The download timer may still fire, but its callback then finds no download in
                // progress.
                if (m_checkingPpuEods && (result != 0 || !m_catalogueReady)) {
                    m_checkingPpuEods = false;
                    m_isDownloadInProgress = false;
                    retryForbidden = true;
                }
                break;
            case kCategoryProgramFile:
                break;
            case kCategoryProgramList:
            case kCategoryParameter: {
                // The type and version read from the file itself must match those the catalogue
                // gave for it. A mismatch is treated as a failed file and goes through the retry
                // below.
                const EodDescriptor& loaded = m_incoming.lastLoaded;
                if (loaded.fileType != m_currentFile.descriptor.fileType ||
                    loaded.version != m_currentFile.descriptor.version) {
                    result = kVersionContentRefused;
                    m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                                   "OnReturnEvent - File %s : file header differ from MCF definition", path);
                } else {
                    result = AskForProgramFiles();
                }
                break;
            }
            default:
                result = kVersionContentRefused;
                m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                               "OnReturnEvent - File %s : unhandled file category", path);
        }
    }
    // Failures of the check, the content and the follow-up demands all meet here. The file just
    // answered is the one retried, so if a program file named by a list cannot be asked for, the
    // list itself is fetched again.
    if (result != 0) {
        m_trace->Error("Component Failed  - value of result", result, __FILE__, __LINE__);
        m_downloadFailure = 1;
        if (!retryForbidden && m_isDownloadInProgress) {
            m_currentFile.m_errorCode = result;
            if (RetryDownload() == 0) m_pending[PathKey(path)] = m_currentFile;
        }
        return result;
    }
    m_downloadFailure = 0;
    // Sent before the termination below, so the last file is announced as done before the download
    // is announced as ended.
    SendEvent(VERSION_EVT_USERTYPE_DOWNLOAD_FILE, 0, &path);
    // The follow-up demands are already in the map at this point, so an empty map means that
    // nothing is left to fetch or check. With an unchanged catalogue this is true right after the
    // catalogue itself.
    if (m_pending.empty() && m_isDownloadInProgress) TerminateMCFDownload();
    return 0;
}

// Differences are first collected in a list and demanded only at the end, so a catalogue refused
// half-way has not caused any file to be asked for. The result is 0 also when nothing changed;
// m_catalogueReady tells the two cases apart.
int CVersion::CompareMCF() {
    std::vector<PendingFile> listed;
    const std::u16string source = SourceFolder();
    std::u16string failure;
    // During a local update, a file already present in the source folder under its catalogue name
    // needs no demand. Only presence is tested here.
    const auto takenFromSource = [&](const EodDescriptor& descriptor) {
        if (!m_localEodUpdate || CheckFilePresence(AppendPath(source, descriptor.Name())) != 0) return false;
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "CompareMCF - File %s taken from directory %s",
                       descriptor.Name(), source);
        return true;
    };
    const auto list = [&](const EodDescriptor& descriptor, int future) {
        if (takenFromSource(descriptor)) return;
        PendingFile file;
        file.descriptor = descriptor;
        file.descriptor.SetLocation(RemotePath(m_eodFolder, descriptor.Location()));
        file.isFuture = future;
        file.SetLocalFolder(source);
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "CompareMCF - File %s must be downloaded",
                       descriptor.Name());
        listed.push_back(file);
    };
    // With version control on, an equal version number skips the comparison of the single entries.
    // A different number marks the catalogue as ready even if no entry differs.
    if (m_controlVersion && m_incoming.catalogue.version == m_context->catalogue.version) {
        m_trace->Info("CompareMCF - MCF version unchanged (Control Version)", 0, __FILE__, __LINE__);
    } else {
        if (m_controlVersion) m_catalogueReady = true;
        for (int type = 0; type < kVersionFileTypes && failure.empty(); ++type) {
            const EodDescriptor& future = m_incoming.table[type][VERSION_FUTURE];
            const EodDescriptor& oldFuture = m_context->m_EODDescriptor[type][VERSION_FUTURE];
            const EodDescriptor& current = m_incoming.table[type][VERSION_ACTIVE];
            const EodDescriptor& oldCurrent = m_context->m_EODDescriptor[type][VERSION_ACTIVE];
            // For a future version a new application date alone counts as a change. The active
            // version below is compared without its date.
            if (!future.SameFile(oldFuture) ||
                future.m_componentApplicationDate != oldFuture.m_componentApplicationDate) {
                m_catalogueReady = true;
                // A withdrawn future version changes the catalogue, but there is nothing to fetch
                // for it.
                if (future.category == kCategoryNone) {
                    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                                   "CompareMCF - No more future version of file %s", oldFuture.Name());
                } else if (current.category == kCategoryNone) {
                    m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                                   "CompareMCF - Active version not defined for corresponding future version (file %s)",
                                   future.Name());
                    // A future version needs an active one of the same type beside it. The text
                    // also serves as the stop flag of the loop, and it rejects the whole catalogue
                    // below.
                    failure = u"Active version error";
                    break;
                } else {
                    list(future, 1);
                }
            }
            // An entry without a name or location cannot be fetched and is passed over. One type
            // can list both its future and its active file.
            if (current.name[0] != u'\0' && current.location[0] != u'\0' && !current.SameFile(oldCurrent)) {
                m_catalogueReady = true;
                list(current, 0);
            }
        }
    }
    if (!failure.empty()) {
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "CompareMCF - Failed due to %s", failure);
        m_catalogueReady = false;
        m_pending.clear();
        return kVersionContentRefused;
    }
    // A portable unit must bring every changed file itself. If one is missing the update fails,
    // and the missing file is not asked for from the central system.
    if (!listed.empty() && m_checkingPpuEods) {
        m_trace->Warning("MCF in PPU folder requests some files that are missing to", 0, __FILE__, __LINE__);
        m_pending.clear();
        m_catalogueReady = false;
        return kVersionFailed;
    }
    if (!m_catalogueReady) {
        (void)DeleteFile(AppendPath(m_tempFilesPath, m_catalogueName));
        m_trace->Info("CompareMCF - MCF version unchanged", 0, __FILE__, __LINE__);
    }
    int result = 0;
    // A refused demand does not stop the others; one refusal is enough to make the result a
    // failure.
    for (const PendingFile& file : listed)
        if (!AskFor(file, source, "CompareMCF - File demand Error")) result = kVersionFailed;
    return result;
}

// Fetches the program files named by the list or parameter file in m_currentFile. The software
// package may be held back so that stations do not all fetch it at the same moment; the other
// files are asked for at once.
int CVersion::AskForProgramFiles() {
    int result = 0;
    const std::vector<PendingFile> work = std::move(m_incoming.workList);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    m_incoming.workList.clear();
    const CIniFile ini(kSettings);
    std::string autoextract;
    // The name held by this object is the default when the setting is absent.
    // TimeSlotDownloadTimerCallback reads it in the same way, and both must get the same name for
    // the received file to match its pending entry.
    ini.GetKey(kSection, "Autoextract Name", autoextract, platform::ToUtf8(m_autoextractName), kVersionPathChars);
    const IModeAccess* mode = GetModeAccess();
    // The slot is the last decimal digit of the logical id: 1237 gives 7. Ids ending in 0 and a
    // missing mode access give slot 0, which means no wait.
    const int slot = mode ? const_cast<IModeAccess*>(mode)->GetLogicalId() % 10 : 0;
    for (const PendingFile& file : work) {
        // Active or future is taken from the list that named the file, not from the file's own
        // entry.
        const std::u16string folder = m_currentFile.isFuture == 1 ? m_tempFutureSoftwarePath : m_tempActiveSoftwarePath;
        m_trace->Debug("OnReturnEvent  - Test Name of Software", 0, __FILE__, __LINE__);
        const bool package = platform::EqualsNoCase(platform::ToUtf8(file.descriptor.Name()), autoextract);
        int seconds = 0;
        ini.GetIntKey(kSection, "TimeSlotForDownload", seconds, 0);
        // With a setting of 60 seconds and slot 7 the wait is 60 * 1000 * 7 = 420000 ms. A
        // negative setting or slot counts as 0, so the conversion to unsigned cannot turn it into
        // a huge delay.
        const std::uint32_t delayMs =
            static_cast<std::uint32_t>(std::max(seconds, 0)) * 1000u * static_cast<std::uint32_t>(std::max(slot, 0));
        // A slot of 0 fetches at once; an armed slot extends the download timer by its length.
        if (package && m_centralRequest && slot != 0 && delayMs > 0) {
            m_trace->Info("OnReturnEvent  - Name of Software is : ulmo_zip.exe", 0, __FILE__, __LINE__);
            const std::u16string location = file.descriptor.Location();
            const std::size_t cut = location.find_last_of(u"/\\");
            // The remote folder is kept with its separator, because the timer callback appends the
            // package name directly: "eod/sw/pack.exe" gives "eod/sw/". A location without a
            // separator gives an empty folder.
            m_timeSlotPath = cut == std::u16string::npos ? std::u16string() : location.substr(0, cut + 1);
            m_trace->Info("TimeSlot for Download in seconds ", seconds, __FILE__, __LINE__);
            m_trace->Info("LogicalID of the ULMO ", slot, __FILE__, __LINE__);
            m_trace->Info("TimeSlot for Download corresponding to ULMO LogicalID (in milliseconds) set to",
                          static_cast<int>(delayMs), __FILE__, __LINE__);
            // There is one slot timer and one m_timeSlotPath, so a further package replaces the
            // wait of the previous one.
            m_timeSlotTimer.Cancel();
            m_timeSlotTimer.Start(delayMs, &CVersion::TimeSlotDownloadTimerCallback, this, false);
            ArmDownloadTimer(delayMs);
            m_trace->Info("OnReturnEvent  - Launch of the timeslot timer successful", 0, __FILE__, __LINE__);
            PendingFile pending = file;
            pending.SetLocalFolder(m_tempActiveSoftwarePath);
            const std::u16string local = AppendPath(m_tempActiveSoftwarePath, file.descriptor.Name());
            // Recorded now although the demand comes only when the slot timer fires. Without the
            // entry the map could run empty during the wait, and OnReturnEvent would terminate the
            // download before the package was asked for.
            m_pending[PathKey(local)] = pending;
            SendEvent(VERSION_EVT_USERTYPE_DOWNLOAD_FILE, 2, &local);
        } else if (!AskFor(file, folder, "OnReturnEvent - File demand Error")) {
            result = kVersionFailed;
        } else {
            m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "OnReturnEvent - Loading additionnal file %s",
                           file.descriptor.Name());
        }
    }
    return result;
}

// Sends the demand that AskForProgramFiles put off. The pending entry and the start event already
// exist, so FileDemand is called directly and not through AskFor.
void CVersion::TimeSlotDownloadTimerCallback(void* version, std::uint32_t, std::uint32_t) {
    auto* self = static_cast<CVersion*>(version);
    // The timer calls in from outside the object's methods, so the lock must be taken before any
    // member is used.
    platform::RecursiveGuard guard(self->m_lock);
    const CIniFile ini(kSettings);
    std::string autoextract;
    ini.GetKey(kSection, "Autoextract Name", autoextract, platform::ToUtf8(self->m_autoextractName), kVersionPathChars);
    const std::u16string remote = self->m_timeSlotPath + platform::ToUtf16(autoextract);
    self->m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                         "TimeSlotDownloadTimerCallback - tmpActiveSoftwarePath : %s", self->m_tempActiveSoftwarePath);
    self->m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                         "TimeSlotDownloadTimerCallback - TimeSlotComponentPath : %s", remote);
    // The folder must be the one used in the pending entry, or the received file would not be
    // recognised. If the demand is refused, the entry stays pending and the download timer sets
    // the limit.
    if (!self->m_central || self->m_central->FileDemand(self->m_tempActiveSoftwarePath, remote) != 0)
        self->m_trace->Error("TimeSlotDownloadTimerCallback - File demand Error", 0, __FILE__, __LINE__);
}

// Works on m_currentFile and returns 0 only if the file was asked for again; the caller must then
// put it back into m_pending. Once the retries are used up, the whole download is cancelled, not
// just this file.
int CVersion::RetryDownload() {
    (void)DeleteFile(AppendPath(m_tempFilesPath, m_currentFile.descriptor.Name()));
    if (!m_isDownloadInProgress) return kVersionFailed;
    // With 2 retries left, two more failures each cause a new demand and the third cancels the
    // download. The count drops even if the new demand is refused.
    if (m_currentFile.retriesLeft > 0) {
        --m_currentFile.retriesLeft;
        return m_central ? m_central->FileDemand(m_currentFile.localFolder, m_currentFile.descriptor.Location())
                         : kVersionFailed;
    }
    const std::int32_t category = m_currentFile.descriptor.category;
    // This only adds a trace; the cancel below happens for every category.
    if (category < kCategoryProgramList || category > kCategoryProgramFile)
        m_trace->Error("RetryDownload - unhandled file category, SC event preparing failure", category, __FILE__,
                       __LINE__);
    m_downloadFailure = m_currentFile.m_errorCode != 0 ? 1 : 0;
    // Copied first, so the trace after the cancel reports the same code whatever cancelling does
    // to m_currentFile.
    const int error = m_currentFile.m_errorCode;
    CancelMCFDownload(u"Maximum Retries number reached", error);
    m_trace->Error("m_errorCode", error, __FILE__, __LINE__);
    return kVersionRefused;
}

// Normal end of a download, reached from OnReturnEvent when the last pending file has been
// accepted.
void CVersion::TerminateMCFDownload() {
    m_isDownloadInProgress = false;
    m_pending.clear();
    m_downloadTimer.Cancel();
    // A slot timer left running would ask for the package after the download has ended.
    m_timeSlotTimer.Cancel();
    m_trace->Debug("TerminateMCFDownload - download timer reset", 0, __FILE__, __LINE__);
    SendCompletion(kVersionOk);
    SendEvent(VERSION_EVT_USERTYPE_DOWNLOAD_END, 1);
    // The alarm is raised only if CompareMCF found something new; an unchanged catalogue ends
    // without it.
    if (m_catalogueReady) SendAlarm(kVersionToCheckAlarm, 1);
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "TerminateMCFDownload() - %s", Flags());
}

void CVersion::DownloadTimeoutCallback(void* version, std::uint32_t, std::uint32_t) {
    auto* self = static_cast<CVersion*>(version);
    platform::RecursiveGuard guard(self->m_lock);
    // The download may have ended while this callback waited for the lock, and then there is
    // nothing to cancel.
    if (!self->m_isDownloadInProgress) return;
    // With no retries left, a later RetryDownload on this file gives up instead of asking for it
    // again.
    self->m_currentFile.retriesLeft = 0;
    self->m_downloadFailure = 1;
    self->CancelMCFDownload(u"Download maximum delay reached", kVersionTimeout);
}

// Local and portable-unit updates --------------------------------------------------

std::u16string CVersion::PortableUnitFolder() const { return m_ppu ? m_ppu->GetPpuPath() : std::u16string(); }

// Port 0 stands for no portable unit.
std::uint16_t CVersion::PortableUnitPort() const { return m_ppu ? m_ppu->GetListeningPort() : 0; }

// Starts a portable-unit update that had to be put off. The reminder is cleared before the call,
// so it does not start the same update twice.
void CVersion::HonourPortableUnitReminder() {
    if (m_isDownloadInProgress || !m_ppuEodReminder) return;
    m_ppuEodReminder = false;
    StartLocalEodUpdate(true);
}

// Feeds a catalogue found in a local folder into the same path as a downloaded one: it becomes
// pending, is checked, and OnReturnEvent carries on from there. No demand is sent to the central
// system for the catalogue at this point.
void CVersion::StartLocalEodUpdate(bool fromPortableUnit) {
    if (m_isDownloadInProgress) {
        // A request from the portable unit is remembered for later, unless the running update
        // already comes from it. Other local requests are dropped.
        if (fromPortableUnit && !m_checkingPpuEods) m_ppuEodReminder = true;
        m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__,
                       "StartLocalEodUpdate() - request done but EOD processing already in progress %s", Flags());
        return;
    }
    if (fromPortableUnit && !m_ppu) return;
    m_incoming.ResetTable();
    // While this is set, CompareMCF treats a missing file as a failure instead of downloading it.
    m_checkingPpuEods = fromPortableUnit;
    const std::u16string source = SourceFolder();
    const std::u16string path = AppendPath(source, m_catalogueName);
    if (CheckFilePresence(path) != 0) {
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "StartLocalEodUpdate - No MCF found in directory %s",
                       source);
        if (fromPortableUnit) {
            m_checkingPpuEods = false;
            m_ppuEodReminder = false;
        }
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "StartLocalEodUpdate() - end %s", Flags());
        return;
    }
    PendingFile catalogue;
    catalogue.descriptor.fileType = 0;
    catalogue.descriptor.category = kCategoryCatalogue;
    catalogue.descriptor.SetName(m_catalogueName);
    // The remote location is filled in although the file is local, because RetryDownload asks the
    // central system for it if the check fails in an update that is not from the portable unit.
    catalogue.descriptor.SetLocation(RemotePath(m_eodFolder, m_catalogueName));
    catalogue.SetLocalFolder(source);
    m_pending.clear();
    // The entry and the in-progress flag must be in place before the check starts, since
    // OnReturnEvent ignores an answer whose path is not pending.
    m_pending[PathKey(path)] = catalogue;
    m_isDownloadInProgress = true;
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                   "\n\n\t\t\tStartLocalEodUpdate() - LOCAL EOD UPDATE IN PROGRESS %s", Flags());
    if (!m_parameters || m_parameters->CheckFile(path.c_str(), 0, 0, 0) != 0) {
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                       "StartLocalEodUpdate - Failed to load EODs from directory %s", source);
        // No check was started, so no answer will come to end this run. The state is reset here,
        // or the in-progress flag would block later downloads.
        m_pending.clear();
        m_isDownloadInProgress = false;
        m_checkingPpuEods = false;
        m_ppuEodReminder = false;
    } else {
        m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__,
                       "StartLocalEodUpdate - MCF found in directory %s => Loading EODs", source);
        // A check answer that never comes no longer blocks every later download.
        ArmDownloadTimer(0);
        if (fromPortableUnit) m_ppuEodReminder = false;
    }
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "StartLocalEodUpdate() - end %s", Flags());
}
