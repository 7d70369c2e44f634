// The central proxy's file exchange: log files and requested files go up to
// the central FTP server, parameter files and card lists come down, and the
// central system's file requests are answered once their last file went out.
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Central_Proxy/CCentralProxyKIV.h"
#include "Data/ILog.h"
#include "Data/IParameters.h"
#include "Data/LogTypes.h"
#include "KivCore/CentralEvents.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"
#include "kivtools/FileNameRules.h"
#include "Peripherals/FileComContract.h"
#include "Peripherals/IFileTransfer.h"
#include "platform/Clock.h"
#include "platform/FindFiles.h"
#include "platform/NoCase.h"
#include "platform/PathMap.h"
#include "platform/Utf16.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFolderChars = 80;
constexpr std::size_t kPathChars = 259;
constexpr char kTraceFolder[] = "D:\\KIV\\log\\";
constexpr std::int32_t kTransferKind = 500;
constexpr std::int32_t kUploadDone = 1;
constexpr std::int32_t kDownloadFailed = 128;
constexpr std::int32_t kUploadFailed = 129;
constexpr std::int32_t kUnknownParameter = 4;
constexpr std::int32_t kNoFile = 5;
constexpr std::int32_t kFailed = 2;
constexpr int kLogTypes = 7;

// TreatLogEvent picks the name by the event's user type, so the order has to follow the LOG_EVT
// numbering; a type beyond the table is traced as unknown.
const char* const kLogEventNames[] = {
    "LOG_EVT_CONFIG",
    "LOG_EVT_START",
    "LOG_EVT_STOP",
    "LOG_EVT_SEND",
    "LOG_EVT_STATUS",
    "LOG_EVT_TEST",
    "LOG_EVT_GET_FILE",
    "LOG_EVT_GET_FILE_BY_SPS",
    "LOG_EVT_GET_FILE_BY_SPS_ON_CRITERIA",
    "LOG_EVT_FILE_ACCOUNT_DAY",
    "LOG_EVT_FILE_SHIFT",
    "LOG_EVT_NEW_FILE",
    "LOG_EVT_ALARM",
    "LOG_EVT_FILE_MANUALLY_CHECKOUT",
};

// Reads up to the first terminator, or the whole field when it holds none, so a full field is not
// read past its end.
std::string Utf8(const char16_t* text, std::size_t chars) {
    return platform::ToUtf8(std::u16string_view(text, std::find(text, text + chars, u'\0') - text));
}

std::string Cut(std::string text, std::size_t chars) {
    if (text.size() > chars) text.resize(chars);
    return text;
}

// The name after the last '\' (or '/'): what a path's file is called.
std::string BaseName(std::string_view path) {
    const std::size_t slash = path.find_last_of("\\/");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The number after the last '.' of a name; none without a '.' or digits there.
std::optional<long> NumberAfterLastDot(std::string_view name) {
    const std::size_t dot = name.find_last_of('.');
    // The dot and at most nine digits pass, so the value stays within 999999999 and fits 32 bits:
    // "sn_idm.0042" gives 42, while "a." and "a.1x" give none.
    if (dot == std::string_view::npos || dot + 1 >= name.size() || name.size() - dot > 10) return std::nullopt;
    long number = 0;
    for (char c : name.substr(dot + 1)) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

// Moves a file, replacing what is there, copying when a rename cannot.
bool MoveReplacing(const fs::path& from, const fs::path& to, std::error_code& error) {
    // A rename cannot cross volumes; then the file is copied over the target and the source
    // deleted. A source that cannot be deleted makes the result false although the copy is in
    // place.
    fs::rename(from, to, error);
    if (!error) return true;
    error.clear();
    if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, error)) return false;
    fs::remove(from, error);
    return !error;
}

}  // namespace

std::string CCentralProxyKIV::Folder(const char16_t* folder) { return Utf8(folder, kCentralPathChars); }

// ---- interface -------------------------------------------------------------

int CCentralProxyKIV::SendFile(const std::string& localFolder, const std::string& remoteFolder,
                               const std::string& name) {
    // The FileSend overloads take m_lock before they come here. The link is tested first, so while
    // it is down nothing is queued and the file simply stays in its folder for UploadUnsentFiles.
    if (m_linkState != 0) {
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "FileSend not send because central not connected%s\\%s",
                       localFolder, name);
        return centralresult::kNotConnected;
    }
    if (name.empty()) {
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "Sending file %s\\%s - Failed. Filename not provided",
                       localFolder, name);
        return centralresult::kMissingArgument;
    }
    // The name is joined to a folder below, so it must not bring path parts of its own.
    if (!IsPlainFileName(name)) {
        m_trace->Error("FileSend : not a plain file name, not sent", 0, __FILE__, __LINE__);
        return centralresult::kMissingArgument;
    }
    // This exact spelling is the key in m_uploading; TreatUploadResult erases it by the local path
    // the transfer result carries, so both have to match.
    const std::string local = Cut(localFolder, kFolderChars) + "\\" + name;
    std::error_code error;
    if (!fs::is_regular_file(platform::MapPath(local), error)) {
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "Sending file %s\\%s - Failed! File not exist",
                       localFolder, name);
        return centralresult::kFileNotFound;
    }
    if (!m_fileTransfer) return centralresult::kNotHandled;
    // Queued already (a resend or a link-up before its result came): that result will tell.
    if (m_uploading.count(local) != 0) return 0;
    const int result = m_fileTransfer->Put(local, Cut(remoteFolder, kFolderChars));
    // Put only queues; the outcome arrives later as an FTP_PUT event in TreatFileComEvent. The key
    // is noted only when the queueing succeeded, since a key without a result to clear it would
    // block later sends.
    if (result == 0) m_uploading.insert(local);
    m_trace->Trace(CTrace::kInfo, result, __FILE__, __LINE__, "Sending file %s\\%s - Done", localFolder, name);
    return result;
}

int CCentralProxyKIV::FileSend(const char16_t* fileName) {
    // The lock is recursive because UploadUnsentFiles calls in here while ResendTimerRoutine
    // already holds it.
    platform::RecursiveGuard guard(m_lock);
    return SendFile(Folder(m_config.TmpExchangeStUdUploadPath), "STUD", fileName ? platform::ToUtf8(fileName) : "");
}

int CCentralProxyKIV::FileSend(const char16_t* remoteFolder, const char16_t* fileName) {
    platform::RecursiveGuard guard(m_lock);
    return SendFile(Folder(m_config.TmpExchangeUploadPath), remoteFolder ? platform::ToUtf8(remoteFolder) : "",
                    fileName ? platform::ToUtf8(fileName) : "");
}

int CCentralProxyKIV::FileDemand(const char16_t* localFolder, const char16_t* remotePath) {
    platform::RecursiveGuard guard(m_lock);
    const std::string local = localFolder ? platform::ToUtf8(localFolder) : "";
    const std::string remote = remotePath ? platform::ToUtf8(remotePath) : "";
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "FileDemand %s%s", local, remote);
    int result = 0;
    if (remote.empty() || !HasNoControlCharacter(remote) || !HasNoControlCharacter(local)) {
        result = centralresult::kMissingArgument;
    } else if (!m_fileTransfer) {
        result = centralresult::kNotHandled;
    } else {
        // Unlike SendFile, no link state is asked for here. A result of 0 means the fetch was
        // accepted; the file itself is reported by a later FTP_GET event.
        result = m_fileTransfer->Get(Cut(remote, kPathChars), Cut(local, kPathChars));
    }
    if (result != 0) m_trace->Error("File not get", result, __FILE__, __LINE__);
    m_trace->Printf("End FileDemand", result, __FILE__, __LINE__);
    return result;
}

// ---- link-up and resending -------------------------------------------------

void CCentralProxyKIV::UploadUnsentFiles() {
    // Runs through both upload folders and offers their files to FileSend, then one trace copy.
    // Files already queued answer 0 there and so do not count as failures.
    m_trace->Printf("Begin UploadUnsentFiles", 0, __FILE__, __LINE__);
    // A pass started by other means makes the pending timer needless; it is started again below if
    // something fails.
    m_resendTimer.Cancel();
    const std::string folder = Folder(m_config.TmpExchangeUploadPath);
    const std::string remote = Folder(m_config.SpsExchangeUploadPath);
    bool failed = false;
    for (const platform::FoundFile& file : platform::FindFiles(folder + "\\*.*", platform::FindWhat::FilesOnly)) {
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "FileSend - Directory[%s] FileName[%s]", remote,
                       file.name);
        // After the first failure the rest is only traced, not tried: a link that is down would
        // refuse each file in turn. The flag carries over into the second loop.
        if (!failed && FileSend(platform::ToUtf16(remote).c_str(), platform::ToUtf16(file.name).c_str()) != 0)
            failed = true;
    }
    // Usage-data files announced while the link was down wait in their own upload folder.
    const std::string usageData = Folder(m_config.TmpExchangeStUdUploadPath);
    for (const platform::FoundFile& file : platform::FindFiles(usageData + "\\*.*", platform::FindWhat::FilesOnly)) {
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "FileSend - Directory[STUD] FileName[%s]", file.name);
        if (!failed && FileSend(platform::ToUtf16(file.name).c_str()) != 0) failed = true;
    }
    // Trace copies whose upload failed leave one after another again.
    if (m_linkState == 0) QueueTraceCopy();
    // While the link is down and files wait, each pass fails and so sets the timer for the next;
    // with nothing waiting no timer runs.
    if (failed) {
        m_trace->Warning("UploadUnsentFiles - FileSend failed. set resned timer", 0, __FILE__, __LINE__);
        StartResendTimer();
    }
    m_trace->Printf("UploadUnsentFiles : end", 0, __FILE__, __LINE__);
}

void CCentralProxyKIV::StartResendTimer() {
    // A negative setting would turn into a huge unsigned wait (-1 into 4294967295), so it is
    // raised to 0.
    m_resendTimer.Start(static_cast<std::uint32_t>(std::max(m_config.maxTimeWithoutCentralAnswer, 0)),
                        &CCentralProxyKIV::ResendTimerRoutine, this, false);
}

void CCentralProxyKIV::ResendTimerRoutine(void* proxy, std::uint32_t, std::uint32_t) {
    // Start was given this object as the argument. The lock is taken here because
    // UploadUnsentFiles does not take it itself.
    auto* self = static_cast<CCentralProxyKIV*>(proxy);
    platform::RecursiveGuard guard(self->m_lock);
    self->UploadUnsentFiles();
}

// ---- log events --------------------------------------------------------------

void CCentralProxyKIV::LinkBookkeeping(const char* notConnected, const char* connected, const char* saveFailure) {
    // Both event handlers come through here first. While the link is down neither the connected
    // time nor lastLinkChange moves.
    if (m_linkState != 0) {
        m_trace->Info(notConnected, 0, __FILE__, __LINE__);
        return;
    }
    m_trace->Info(connected, 0, __FILE__, __LINE__);
    // One clock reading serves both the connected time and lastLinkChange, so no second is lost or
    // counted twice between them.
    const std::time_t now = platform::NowSeconds();
    AddConnectedTime(now, true);
    m_context.lastLinkChange = static_cast<std::int32_t>(now);
    SaveContext(saveFailure);
}

void CCentralProxyKIV::MoveFailed(int userType, bool hasFolder) {
    // An on-criteria event, or a path without a backslash, is answered under SDATAF even when no
    // file is outstanding. Other events are answered under UPCURD only while the count is above 0.
    // Either way the count gives back the file that will not come.
    if (userType == LOG_EVT_GET_FILE_BY_SPS_ON_CRITERIA || !hasFolder) {
        setCompletionResponse(CENTRAL_CMD_SDATAF, kFailed);
        if (m_nbFilesRequestbySPS > 0) --m_nbFilesRequestbySPS;
    } else if (m_nbFilesRequestbySPS > 0) {
        setCompletionResponse(CENTRAL_CMD_UPCURD, kFailed);
        --m_nbFilesRequestbySPS;
    }
}

int CCentralProxyKIV::TreatLogEvent(const CKIVEvent& event) {
    // Takes a file the log announces into the upload folder and tries to send it. An event passes
    // four tests on the way: its type, its status, an outstanding request for the on-criteria
    // kind, and a plain file name.
    const int userType = event.GetUserType();
    m_lastLogEvent = userType;
    if (userType >= 0 && userType < static_cast<int>(std::size(kLogEventNames)))
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "TreatLogEvent : %s event received",
                       kLogEventNames[userType]);
    else
        m_trace->Error("TreatLogEvent unknown event received", userType, __FILE__, __LINE__);
    m_trace->Printf("TreatLogEvent - Begin", 0, __FILE__, __LINE__);
    LinkBookkeeping("TreatLogEvent - SPS not connected", "TreatLogEvent - SPS connected",
                    "TreatLogEvent - error returned by m_pSavedMemory->Write ");

    char16_t wide[kCentralPathChars] = {};
    event.GetData(1, wide, sizeof wide);
    // The event may fill the field to its end, so the last character is forced to a terminator
    // before the conversion.
    wide[kCentralPathChars - 1] = u'\0';
    const std::string path = platform::ToUtf8(wide);

    static constexpr int kSent[] = {
        LOG_EVT_GET_FILE,   LOG_EVT_GET_FILE_BY_SPS, LOG_EVT_GET_FILE_BY_SPS_ON_CRITERIA, LOG_EVT_FILE_ACCOUNT_DAY,
        LOG_EVT_FILE_SHIFT, LOG_EVT_NEW_FILE,        LOG_EVT_FILE_MANUALLY_CHECKOUT};
    if (std::find(std::begin(kSent), std::end(kSent), userType) == std::end(kSent)) {
        m_trace->Info("TreatLogEvent : Event not treated by CentralProxy ", userType, __FILE__, __LINE__);
        return 0;
    }
    m_trace->Info("TreatLogEvent - Event treated by CentralProxy ", userType, __FILE__, __LINE__);
    if (event.GetStatus() != 0) {
        m_trace->Warning("ReventStatus not Component OK", event.GetStatus(), __FILE__, __LINE__);
        return 0;
    }
    // An on-criteria file belongs to a central request; with none outstanding the file is left
    // where it is.
    if (userType == LOG_EVT_GET_FILE_BY_SPS_ON_CRITERIA && m_nbFilesRequestbySPS <= 0) {
        m_trace->Info("TreatLogEvent: No File demanded by SPS\n", 0, __FILE__, __LINE__);
        return 0;
    }
    // Only the last part of the path is used, so the target is directly in the upload folder
    // whatever folder the event names.
    const std::string name = BaseName(path);
    if (!IsPlainFileName(name)) {
        m_trace->Error("TreatLogEvent: no plain file name in the event, nothing sent", 0, __FILE__, __LINE__);
        return centralresult::kMissingArgument;
    }
    const std::string target = Folder(m_config.TmpExchangeUploadPath) + "\\" + name;
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "TreatLogEvent: MoveFile from %s, to %s", path, target);
    std::error_code error;
    // The move comes before the sending so that the file is already where UploadUnsentFiles looks
    // if the link is down or the transfer refuses it.
    if (!MoveReplacing(platform::MapPath(path), platform::MapPath(target), error)) {
        m_trace->Error("TreatLogEvent: MoveFile failed", error.value(), __FILE__, __LINE__);
        MoveFailed(userType, path.find('\\') != std::string::npos);
        return centralresult::kFileFailed;
    }
    const std::string remote = Folder(m_config.SpsExchangeUploadPath);
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "FileSend - Directory[%s] FileName[%s]", remote, name);
    // A failed send does not change the result: the file waits in the upload folder and the timer
    // brings the next attempt.
    if (FileSend(platform::ToUtf16(remote).c_str(), platform::ToUtf16(name).c_str()) != 0) {
        m_trace->Warning("FileSend failed. set resned timer", 0, __FILE__, __LINE__);
        StartResendTimer();
    }
    SaveContext("TreatLogEvent : error returned by m_pSavedMemory->Write");
    m_trace->Printf("End TreatLogEvent", 0, __FILE__, __LINE__);
    return 0;
}

// ---- file-transfer results -----------------------------------------------------

void CCentralProxyKIV::ReportTransfer(std::int32_t direction, std::int32_t code, const std::string& path) {
    // Direction is 1 for an upload and 0 for a download. The code travels in the field named
    // `unused`. Uploads pass the whole local path, downloads only the file name.
    auto record = std::make_unique<RStatusEvent>();
    record->value = direction;
    record->unused = code;
    const std::u16string wide = platform::ToUtf16(path);
    std::copy_n(wide.begin(), std::min(wide.size(), std::size(record->transferPath) - 1), record->transferPath);
    setStatusChangeEvent(kTransferKind, record.get());
}

void CCentralProxyKIV::PostReceivedFile(std::int16_t status, const std::string& localPath) {
    CKIVEvent event(static_cast<std::uint32_t>(m_id), STATUS_EVENT);
    event.SetUserType(CENTRAL_EVT_RECFILE);
    event.SetStatus(status);
    event.AddLong(kCentralRecFileStatusTag, status);
    auto block = std::make_unique<SCentralReceivedFile>();
    const std::u16string wide = platform::ToUtf16(localPath);
    std::copy_n(wide.begin(), std::min(wide.size(), std::size(block->fileName) - 1), block->fileName);
    event.AddData(kCentralRecFileBlockTag, block.get(), sizeof(SCentralReceivedFile));
    Post(event);
}

void CCentralProxyKIV::QueueTraceCopy() {
    const std::string traceFolder = Folder(m_config.TmpExchangeTracePath);
    // Sends at most one copy per call. TraceUploaded calls again after each success, so the folder
    // empties file by file: with a, b and c found in that order, b is queued only after a went out
    // and was deleted.
    const auto left = platform::FindFiles(traceFolder + "\\*.txt", platform::FindWhat::FilesOnly);
    if (left.empty() || !m_fileTransfer) return;
    const std::string local = traceFolder + "\\" + left.front().name;
    if (m_uploading.count(local) != 0) return;
    if (m_fileTransfer->Put(local, Folder(m_config.SpsExchangeTracePath)) != 0)
        m_trace->Error("Upload: next trace file not queued", 0, __FILE__, __LINE__);
    else
        m_uploading.insert(local);
}

void CCentralProxyKIV::TraceUploaded(const std::string& local, bool uploaded) {
    // A copy whose upload failed stays for the next link-up.
    if (!uploaded) {
        m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "Upload: trace copy %s kept for the next link-up",
                       local);
        return;
    }
    std::error_code error;
    // The deletion has to come before QueueTraceCopy, which takes the first file it finds and
    // would pick this one again.
    if (!fs::remove(platform::MapPath(local), error))
        m_trace->Error("Upload: delete file KO", error.value(), __FILE__, __LINE__);
    QueueTraceCopy();
}

void CCentralProxyKIV::TreatUploadResult(std::int16_t status, const SFileComResult& result) {
    m_trace->Info("TreatFileComEvent : Event FTP_PUT received", 0, __FILE__, __LINE__);
    // Each upload result lowers the count, a failed one too, but not below 0.
    if (m_nbFilesRequestbySPS > 0) --m_nbFilesRequestbySPS;
    const std::string local = Utf8(result.LocalPath, kFileComPathChars);
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "TreatFileComEvent : file : %s", local);
    const std::string name = BaseName(local);
    // Erased on failure as well; a key left here would make SendFile answer 0 without sending the
    // file again.
    m_uploading.erase(local);
    const std::string traceFolder = Folder(m_config.TmpExchangeTracePath);
    // Trace copies are told apart by their folder, compared without regard to case: D:\TRC matches
    // d:\trc\a.txt. An empty folder setting would match each path, hence the first test.
    if (!traceFolder.empty() && local.size() >= traceFolder.size() &&
        platform::EqualsNoCase(std::string_view(local).substr(0, traceFolder.size()), traceFolder)) {
        // Trace copies end here: they touch no transfer counter, request list or status report.
        TraceUploaded(local, status == 0);
        return;
    }
    // Asked with the bare name, because the requests hold names without folders, and before the
    // status is judged, because the list is told of failures too.
    const CCentralRequestList::SUpload upload = m_requests.Uploaded(platform::ToUtf16(name), status == 0);
    if (upload.matched) m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "Search in request : %d", upload.number);
    std::int32_t code = kUploadFailed;
    if (status != 0) {
        AddCounter(centralcounter::kFailedTransfers, 1, true);
        m_trace->Error("Upload file NOK", status, __FILE__, __LINE__);
    } else {
        AddCounter(centralcounter::kFilesTransferred, 1, true);
        if (m_theLog) {
            const std::u16string remoteName = platform::ToUtf16(BaseName(Utf8(result.RemotePath, kFileComPathChars)));
            m_theLog->SetLogFileState(remoteName.c_str(), 2);
        }
        m_trace->Info("Upload file OK", 0, __FILE__, __LINE__);
        m_context.lastUploadTime = static_cast<std::int32_t>(platform::NowSeconds());
        std::error_code error;
        // A file left in the upload folder would be sent again by the next UploadUnsentFiles pass.
        // After a failed upload it stays for just that reason.
        if (fs::remove(platform::MapPath(local), error))
            m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "TreatFileComEvent : delete file -> %s OK", local);
        else
            m_trace->Trace(CTrace::kError, error.value(), __FILE__, __LINE__,
                           "TreatFileComEvent : delete file -> %s KO", local);
        code = kUploadDone;
        m_trace->Info("TreatFileComEvent : UPLOAD_OK", 0, __FILE__, __LINE__);
    }
    ReportTransfer(1, code, local);
    if (upload.completed) {
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "TreatFileComEvent : completion of request : %d with : %d",
                       upload.completed->number, upload.completed->result);
        setCompletionResponse(upload.completed->completionCommand, upload.completed->result);
    }
}

void CCentralProxyKIV::TreatDownloadResult(std::int16_t status, const SFileComResult& result) {
    m_trace->Info("TreatFileComEvent : Event FTP_GET received", 0, __FILE__, __LINE__);
    // The file's own name: the local path begins with its folder.
    const std::string local = Utf8(result.LocalPath, kFileComPathChars);
    const std::string name = BaseName(local);
    // A failure is told twice, as a transfer report with the bare name and as a
    // CENTRAL_EVT_RECFILE event with the full local path.
    if (status != 0) {
        AddCounter(centralcounter::kFailedTransfers, 1, true);
        m_trace->Error("Download file NOK", status, __FILE__, __LINE__);
        ReportTransfer(0, kDownloadFailed, name);
        PostReceivedFile(kCentralStatusDownloadFailed, local);
        m_trace->Info("TreatFileComEvent : CENTRAL_EVT_RECFILE NOK event sent", 0, __FILE__, __LINE__);
        return;
    }
    AddCounter(centralcounter::kFilesTransferred, 1, true);
    // Card lists are recognised by their first six characters in any case. They go straight to the
    // parameters and raise no CENTRAL_EVT_RECFILE event.
    if (name.size() >= 6 && platform::EqualsNoCase(std::string_view(name).substr(0, 6), "sn_idm")) {
        // Built from the download folder, where TreatListingResult has card lists put, rather than
        // from the path in the result.
        const std::string list = Folder(m_config.TmpExchangeDownloadPath) + "\\" + name;
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "TreatFileComEvent : card list %s", list);
        if (m_parameters) (void)m_parameters->InsertCardList(platform::ToUtf16(list).c_str());
        // Only a higher number is kept, so a late, older list does not turn the mark back: after
        // 42, a list ending in .40 leaves 42.
        if (const auto number = NumberAfterLastDot(name); number && *number > m_context.lastCardListNumber)
            m_context.lastCardListNumber = static_cast<std::int32_t>(*number);
        return;
    }
    PostReceivedFile(0, local);
    m_trace->Info("TreatFileComEvent : CENTRAL_EVT_RECFILE event sent", 0, __FILE__, __LINE__);
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "Download file OK%s", name);
}

void CCentralProxyKIV::TreatListingResult(std::int16_t status, const SFileComResult& result) {
    m_trace->Info("TreatFileComEvent : Event FTP_DIR received", 0, __FILE__, __LINE__);
    if (status != 0) return;
    // The count comes from the event, so it is held within the array; a negative one gives no
    // pass.
    const int count = std::clamp(result.FileCount, 0, static_cast<int>(kFileComMaxNames));
    for (int i = 0; i < count; ++i) {
        const std::string name = Utf8(result.FileNames[i], kFileComPathChars);
        const auto number = NumberAfterLastDot(name);
        if (!IsPlainFileName(name) || !number) {
            m_trace->Error("TreatFileComEvent : listed name refused", i, __FILE__, __LINE__);
            continue;
        }
        // With 41 as the last number, names ending in .40 and .41 are skipped and .42 and .43 are
        // fetched. The mark itself moves only when a list arrives, in TreatDownloadResult, so
        // asking alone does not use up a number.
        if (*number <= m_context.lastCardListNumber) continue;
        // Fetched into the download folder, where the card lists are read.
        const std::u16string remote = platform::ToUtf16(Folder(m_config.SpsExchangeDownloadPath) + "\\" + name);
        if (FileDemand(m_config.TmpExchangeDownloadPath, remote.c_str()) != 0)
            m_trace->Error("TreatFileComEvent : card list not asked for", i, __FILE__, __LINE__);
    }
}

int CCentralProxyKIV::TreatFileComEvent(const CKIVEvent& event) {
    m_trace->Printf(" Begin TreatFileComEvent", 0, __FILE__, __LINE__);
    LinkBookkeeping("Central not connected", "SPS connected",
                    "TreatFileComEvent : error returned by m_pSavedMemory->Write ");
    int result = 0;
    auto record = std::make_unique<SFileComResult>();
    event.GetData(kFileComResultTag, record.get(), sizeof(SFileComResult));
    const std::int16_t status = event.GetStatus();
    if (event.GetType() != RETURN_EVENT) {
        result = centralresult::kNotHandled;
    } else {
        switch (event.GetUserType()) {
            case FTP_PUT:
                TreatUploadResult(status, *record);
                break;
            case FTP_GET:
                TreatDownloadResult(status, *record);
                break;
            case FTP_DIR:
                TreatListingResult(status, *record);
                break;
            default:
                m_trace->Error("Request ununderstand", event.GetUserType(), __FILE__, __LINE__);
                result = centralresult::kNotHandled;
                break;
        }
    }
    // The handlers change the context, such as lastUploadTime and lastCardListNumber, after
    // LinkBookkeeping has saved it, so it is saved once more.
    SaveContext("TreatFileComEvent : error returned by m_pSavedMemory->Write ");
    m_trace->Printf("End TreatFileComEvent", result, __FILE__, __LINE__);
    return result;
}

// ---- file telecommands -----------------------------------------------------------

void CCentralProxyKIV::TraceRequests() {
    for (const RCentralRequest& request : m_requests.Requests()) {
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "request : %d", request.number);
        for (const std::u16string& file : request.fileNames)
            m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "File : %s", platform::ToUtf8(file));
    }
}

int CCentralProxyKIV::TreatUploadCurrentData(const std::uint8_t* value, std::size_t size) {
    // The acknowledgement carries the first two bytes as a number, 0 when fewer came, while the
    // selection below is the first byte alone.
    std::int16_t word = 0;
    if (size >= sizeof word) std::memcpy(&word, value, sizeof word);
    StoreAndAcknowledge(CENTRAL_CMD_UPCURD, word);
    const int selection = size >= 1 ? value[0] : -1;
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "TreatReceivedMsg : Upload current data received : %1d",
                   selection);
    std::vector<int> types;
    // The command's numbers differ from the log's: 0 asks for log type 1, 2 for 0, 5 for 2, and 6
    // for these three together. An empty value gives -1 and ends in the default.
    switch (selection) {
        case 0:
            types = {1};
            break;
        case 2:
            types = {0};
            break;
        case 5:
            types = {2};
            break;
        case 6:
            types = {0, 1, 2};
            break;
        default:
            m_trace->Error("Cmd Upload current file, param unknown ", selection, __FILE__, __LINE__);
            setCompletionResponse(CENTRAL_CMD_UPCURD, kUnknownParameter);
            return 0;
    }
    std::fill(std::begin(m_typeFlags), std::end(m_typeFlags), 1);
    // Filled first and appended only once it names a file; an empty request would never be
    // completed by an upload.
    RCentralRequest request = m_requests.Create(CENTRAL_CMD_UPCURD);
    for (const int type : types) {
        char16_t name[kCentralPathChars] = {};
        SLogFileRequest asked;
        asked.dataTypeIndex = type;
        asked.criterion = LogFileCreationEvent_SCRequestCurrent;
        asked.nameBuffer = name;
        // A file counts when the log closed one and named it.
        if (m_theLog && m_theLog->GetLogFile(asked) == 0) {
            // The log writes into this local buffer through nameBuffer, so the last character is
            // forced to a terminator in case the name fills it.
            name[kCentralPathChars - 1] = u'\0';
            const std::string closed = BaseName(platform::ToUtf8(name));
            if (!closed.empty()) request.fileNames.push_back(platform::ToUtf16(closed));
        }
    }
    if (request.fileNames.empty()) {
        m_nbFilesRequestbySPS = 0;
        setCompletionResponse(CENTRAL_CMD_UPCURD, kNoFile);
        return 0;
    }
    // Added to the count, since files of earlier requests may still be under way: 2 outstanding
    // and 3 named here make 5.
    m_nbFilesRequestbySPS += static_cast<std::int32_t>(request.fileNames.size());
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "NbFilesRequestbySPS=%d", m_nbFilesRequestbySPS);
    m_requests.Append(std::move(request));
    TraceRequests();
    return 0;
}

int CCentralProxyKIV::TreatSendDataFiles(const std::uint8_t* value, std::size_t size) {
    RCentralRequest request = m_requests.Create(CENTRAL_CMD_SDATAF);
    std::int16_t fields[3] = {0, 0, 0};
    // Three 16-bit numbers, six bytes in the machine's own byte order. A shorter value leaves them
    // at 0 and is refused by way of `items`.
    if (size >= sizeof fields) std::memcpy(fields, value, sizeof fields);
    const auto [type, first, last] = fields;
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "RECOVERY:  Type=%d BeginRange=%d EndRange=%d", type, first,
                   last);
    if (m_theLog && m_theLog->StoreCommandSdataf(CENTRAL_CMD_SDATAF, type, first, last) != 0)
        m_trace->Warning("TreatSendDataFiles : command not stored", 0, __FILE__, __LINE__);
    m_CPTools.StoreCommandStatus(m_theLog, m_msgCom, CENTRAL_CMD_SDATAF, 1);
    // A value too short to hold the three numbers names no range.
    const int range = last - first + 1;
    // Files 10 to 12 make 3 items, or 9 with type 6, which covers three log types. A proper range
    // gives at least 1, so -1 is free to mark a wrong one. The number is only traced and tested.
    const int items = size < sizeof fields || first > last ? -1 : (type == 6 ? 3 * range : range);
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "Possible Number of items =%d", items);
    if (items == -1) {
        m_trace->Error("Cmd Upload current file, param unknown type", type, __FILE__, __LINE__);
        setCompletionResponse(CENTRAL_CMD_SDATAF, kUnknownParameter);
        return 0;
    }
    // The same translation as in TreatUploadCurrentData, except that type 6 becomes the single log
    // type 3 instead of a list of three.
    std::int16_t logType = -1;
    switch (type) {
        case 0:
            logType = 1;
            break;
        case 2:
            logType = 0;
            break;
        case 5:
            logType = 2;
            break;
        case 6:
            logType = 3;
            break;
        default:
            m_trace->Error("Cmd Send current file, param unknown ", type, __FILE__, __LINE__);
            setCompletionResponse(CENTRAL_CMD_SDATAF, kUnknownParameter);
            return 0;
    }
    std::uint32_t count = 0;
    std::vector<std::u16string> paths;
    if (m_theLog && m_theLog->GetLogRangeAndTypeFile(logType, first, last, &count, &paths) != 0)
        m_trace->Warning("TreatSendDataFiles : no archived file", 0, __FILE__, __LINE__);
    // Set, not added as in TreatUploadCurrentData: the count of this recovery replaces what was
    // outstanding.
    m_nbFilesRequestbySPS = static_cast<std::int32_t>(count);
    for (const std::u16string& path : paths) {
        if (path.size() > kPathChars) {
            m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "size : %d", static_cast<int>(path.size()));
            continue;
        }
        request.fileNames.push_back(platform::ToUtf16(BaseName(platform::ToUtf8(path))));
    }
    if (count == 0 || request.fileNames.empty()) {
        setCompletionResponse(CENTRAL_CMD_SDATAF, kNoFile);
        return 0;
    }
    m_requests.Append(std::move(request));
    TraceRequests();
    return 0;
}

int CCentralProxyKIV::CommonTreatmentOfUploadTraceData() {
    // Copies the traces aside and uploads the copies, so deleting an uploaded file in
    // TraceUploaded leaves the original traces alone.
    m_trace->Printf("Begin CommonTreatmentOfUploadTraceData ", 0, __FILE__, __LINE__);
    StoreAndAcknowledge(CENTRAL_CMD_UPLFIL, 0);
    const std::string copies = Folder(m_config.TmpExchangeTracePath);
    int result = centralresult::kNoLog;
    const auto found = platform::FindFiles(std::string(kTraceFolder) + "*.txt", platform::FindWhat::FilesOnly);
    if (!found.empty()) {
        for (const platform::FoundFile& file : found) {
            std::error_code error;
            fs::copy_file(file.path, platform::MapPath(copies + "\\" + file.name), fs::copy_options::overwrite_existing,
                          error);
            if (error)
                m_trace->Error("CommonTreatmentOfUploadTraceData : copy failed", error.value(), __FILE__, __LINE__);
        }
        // Only the last file found is queued here; when it has gone out, TraceUploaded deletes it
        // and queues the remaining copies one by one. The returned result therefore speaks for
        // this one file.
        const std::string local = copies + "\\" + found.back().name;
        result = m_fileTransfer ? m_fileTransfer->Put(local, Folder(m_config.SpsExchangeTracePath))
                                : centralresult::kNotHandled;
        // Noted so that QueueTraceCopy does not queue the same copy again while it is under way.
        if (result == 0) m_uploading.insert(local);
    }
    m_trace->Printf("End CommonTreatmentOfUploadTraceData CR in arg", result, __FILE__, __LINE__);
    return result;
}
