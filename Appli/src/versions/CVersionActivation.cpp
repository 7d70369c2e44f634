// The applying side of the version manager: the version check, the catalogue
// application, due futures, the start-up verification, the stand-alone load,
// the software update and its confirmation or roll-back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "Appli/src/ftp/PpuFtpServer.h"
#include "Appli/src/versions/CVersion.h"
#include "Data/IParameters.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "kivtools/DirectoryTools.h"
#include "mmi/KIVMMIVersion.h"
#include "platform/Clock.h"
#include "platform/NoCase.h"
#include "platform/PathMap.h"
#include "platform/Process.h"
#include "platform/Utf16.h"

namespace fs = std::filesystem;

namespace {

// Upper bound on the attempts to end "ini_kiv.exe" before PostSoftwareUpdate replaces that
// program; the loop has no pause of its own between attempts.
constexpr int kInitKillTries = 30;

// An empty descriptor is never due, whatever its date. The limit is inclusive: with a date of
// 1000, the entry is not due at 999 and is due at 1000. The date is widened to 64 bits so that
// both sides of the comparison have the width of the clock value.
bool IsDue(const EodDescriptor& d, std::int64_t now) {
    return d.HoldsVersion() && static_cast<std::int64_t>(d.m_componentApplicationDate) <= now;
}

// A regular file (not a link) with data that lies inside `tree`.
bool IsRegularFileInside(const fs::path& file, const fs::path& tree) {
    // symlink_status looks at the last path component itself, so a link is refused even when it
    // points to a regular file. An empty file fails here too, as does any error on the way.
    std::error_code error;
    const fs::file_status status = fs::symlink_status(file, error);
    if (error || !fs::is_regular_file(status) || fs::file_size(file, error) == 0 || error) return false;
    // Resolving the whole path also follows links in the parent folders, so a linked folder that
    // leads out of the tree is noticed in the comparison below.
    const fs::path real = fs::weakly_canonical(file, error);
    const fs::path root = fs::weakly_canonical(tree, error);
    if (error) return false;
    // The paths are compared component by component, not as text: with root /a/out, the file
    // /a/out/bin/x matches the whole root, while /a/output/x already differs at "output". The
    // second test in the return accepts a root that ends in a separator, whose last component is
    // empty.
    const auto [rootEnd, fileIt] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    return rootEnd == root.end() || (std::next(rootEnd) == root.end() && rootEnd->empty());
}

// Copies a regular file (never through a link) into `target`, created with mode 0700.
bool CopyRegularFile(const fs::path& source, const fs::path& target) {
    // O_NOFOLLOW makes the open fail when the last component is a link. The type is then checked
    // with fstat on the open descriptor, so the file examined is the very one that is read.
    const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return false;
    struct stat info {};
    bool ok = ::fstat(in, &info) == 0 && S_ISREG(info.st_mode);
    // O_EXCL requires that the target does not exist yet, so a caller that reuses a name must
    // remove the old file first. The process umask can narrow the 0700 mode. A copy that fails
    // midway leaves its partial target for the caller to remove.
    const int out = ok ? ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700) : -1;
    ok = ok && out >= 0;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // A write may take fewer bytes than asked. With 65536 bytes read and 40000 accepted, the
        // next turn writes the remaining 25536 from offset 40000. An interrupted write is repeated
        // from the same offset.
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno != EINTR) ok = false;
            if (w > 0) done += w;
        }
    }
    // A write error may surface only when the descriptor is closed, so a failed close makes the
    // whole copy count as failed.
    if (out >= 0 && ::close(out) != 0) ok = false;
    ::close(in);
    return ok;
}

// A program "X.exe" is the executable "X" on this machine, as the spawner's restore expects.
std::u16string ProgramFile(const std::u16string& name) {
    return platform::ToUtf16(platform::ProgramFileName(platform::ToUtf8(name)));
}

// Words are split at white space only and quotes have no special meaning: the text -d "a b" gives
// three words, -d, "a and b", with the quote characters left in. An empty text gives no arguments.
std::vector<std::string> SplitArguments(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

}  // namespace

// Hands the parameters component the bare file name, without a folder, so the file must already be
// where that component looks for it; ApplyMCF therefore moves a file before loading it. Without a
// parameters component the load counts as failed. The local string keeps the pointer valid during
// the call.
int CVersion::LoadParameterFile(const EodDescriptor& descriptor) {
    if (!m_parameters) return kVersionFailed;
    const std::u16string name = descriptor.Name();
    return m_parameters->LoadFile(name.c_str());
}

// Chooses one of three routes under the lock: apply a newly received catalogue, report that no
// valid one exists, or promote stored futures that are due. A ready catalogue is left alone while
// a download runs, and the stored futures are looked at instead. The checked event is posted only
// when the chosen route succeeded.
int CVersion::CheckVersions() {
    platform::RecursiveGuard guard(m_lock);
    m_checkAlarmPending = true;
    int result = kVersionFailed;
    // A component that did not reach status 0 returns that status instead of the general failure
    // code, and its check timer is left untouched.
    if (m_status != 0) {
        m_trace->Error("CheckVersions - component status failure", m_status, __FILE__, __LINE__);
        result = m_status;
    } else {
        // The timer is cancelled before the work and armed again only by conclude after a success.
        // After a failure, or without a valid catalogue, this method leaves it off.
        m_checkTimer.Cancel();
        // After an application: the check timer armed and the catalogue valid, or the failure traced.
        auto conclude = [&](int applied, const char* failure, const char* success) {
            if (applied != kVersionOk) {
                m_trace->Warning(failure, applied, __FILE__, __LINE__);
                return;
            }
            m_trace->Info("CheckVersions - Arming Version check timer", 0, __FILE__, __LINE__);
            ArmCheckTimer();
            m_trace->Info(success, 0, __FILE__, __LINE__);
            ChangeMCFValidity(false);
        };
        if (m_catalogueReady && !m_isDownloadInProgress) {
            result = ApplyMCF();
            conclude(result, "CheckVersions - Failed to apply new MCF, CheckTimer disabled",
                     "CheckVersions - New MCF applied");
        } else if (!HasValidCatalogue()) {
            m_trace->Error("CheckVersions - Trying to pass in service while no valid MCF is Present", kVersionFailed,
                           __FILE__, __LINE__);
            ChangeMCFValidity(true);
        } else {
            result = VerifyEODStatus();
            conclude(result, "Start - Failed to update EOD status, CheckTimer disabled",
                     "CheckVersions - New EOD applied");
        }
    }
    if (result == kVersionOk) {
        CKIVEvent checked(m_id, RETURN_EVENT);
        checked.SetUserType(0);
        checked.SetStatus(0);
        // The byte tells the receiver whether the check changed something: 1 when parameter files
        // or software were applied, 0 when the versions were checked and nothing was due. Both
        // flags are reset at the start of a real application, in ApplyMCF and in VerifyEODStatus.
        checked.AddByte(kVersionCheckedAppliedTag, m_parameterFilesApplied || m_softwareApplied ? 1 : 0);
        Post(checked);
        m_trace->Info("CheckVersions - VERSION_CHECKED is sent", 0, __FILE__, __LINE__);
    }
    if (m_checkAlarmPending) SendAlarm(kVersionToCheckAlarm, 0);
    HonourPortableUnitReminder();
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "CheckVersions() - %s", Flags());
    m_trace->Debug("CheckVersions - end", result, __FILE__, __LINE__);
    return result;
}

// Works in stages: promote due futures inside the incoming table, move and activate the files that
// differ from the context, move the catalogue, then copy the table into the context and delete the
// files it no longer names. The descriptors are copied late so that a failed move or load leaves
// the context naming the previous files, which the failure branch then checks and reloads.
int CVersion::ApplyMCF() {
    const std::string frame(37, '-');
    m_trace->Info(frame, 0, __FILE__, __LINE__);
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "ApplyMCF() - Start %s", Flags());
    m_trace->Info(frame, 0, __FILE__, __LINE__);
    if (m_isDownloadInProgress) {
        m_trace->Warning("new EODs are being downloaded => skip previous EODs activation", 0, __FILE__, __LINE__);
        return kVersionFailed;
    }
    if (!m_catalogueReady) {
        m_trace->Warning("Last received EODs can't be applied", 0, __FILE__, __LINE__);
        return kVersionFailed;
    }
    // The ready mark is used up before the work starts, so a failed application is not tried again
    // with the same mark. Until it is set again, CheckVersions turns to the catalogue already in
    // the context.
    m_catalogueReady = false;
    m_parameterFilesApplied = false;
    m_softwareApplied = false;
    // ActivateSoftware moves the files this list holds once its program list has been read, so
    // entries from earlier reads are dropped first.
    m_incoming.workList.clear();

    const std::int64_t now = platform::NowSeconds();
    auto& in = m_incoming.table;
    auto& cur = m_context->m_EODDescriptor;
    // A future whose date has passed by the time the catalogue is applied becomes the current
    // version at once. For example, with a date of 1000 and a clock at 1500, it overwrites the
    // active entry, takes its download time along and leaves the future slot empty. The comparison
    // with the context below then sees only the promoted state.
    for (int type = 0; type < kVersionFileTypes; ++type) {
        if (!IsDue(in[type][VERSION_FUTURE], now)) continue;
        in[type][VERSION_ACTIVE] = in[type][VERSION_FUTURE];
        m_incoming.downloadTimes[type][VERSION_ACTIVE] = m_incoming.downloadTimes[type][VERSION_FUTURE];
        in[type][VERSION_FUTURE] = EodDescriptor{};
        // The files a promoted program list names were stored as future software, so they are
        // copied to the temporary active folder, which is emptied first so that files of the
        // overtaken version do not mix with them. An update from the portable unit skips this
        // step.
        if (in[type][VERSION_ACTIVE].category == kCategoryProgramList && !m_checkingPpuEods) {
            ClearDirectory(m_tempActiveSoftwarePath);
            (void)CopyDirectoryFiles(platform::ToUtf8(m_tempFutureSoftwarePath),
                                     platform::ToUtf8(m_tempActiveSoftwarePath), false);
        }
    }

    const std::u16string source = SourceFolder();
    // Holds copies, not references: oldCurrent and oldFuture refer to context slots that are
    // overwritten before these files are deleted. Deletion waits until the whole application has
    // succeeded, because the failure branch still needs the old files.
    std::vector<EodDescriptor> replaced;
    bool packageRan = false;
    bool backupWritten = false;
    std::string failure;
    auto moveIn = [&](const EodDescriptor& oldOne, const EodDescriptor& fresh) {
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "ApplyMCF - File %s replaced by %s", oldOne.Name(),
                       fresh.Name());
        const std::u16string from = AppendPath(source, fresh.Name());
        const std::u16string to = AppendPath(m_filesPath, fresh.Name());
        if (!MoveFile(from, to)) {
            m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "Failed to move file %s on %s", from, to);
            return false;
        }
        return true;
    };
    for (int type = 0; type < kVersionFileTypes && failure.empty(); ++type) {
        // The new entries are taken by writable reference because a package that ran sets the
        // activated mark in the incoming table, from where the final copy carries it into the
        // context.
        EodDescriptor& newCurrent = in[type][VERSION_ACTIVE];
        EodDescriptor& newFuture = in[type][VERSION_FUTURE];
        const EodDescriptor& oldCurrent = cur[type][VERSION_ACTIVE];
        const EodDescriptor& oldFuture = cur[type][VERSION_FUTURE];
        bool keptForRollBack = false;
        if (!newCurrent.SameFile(oldCurrent)) {
            // An empty new slot needs no move and no load. The old file is still queued for
            // deletion below, and the final copy empties the context slot.
            if (newCurrent.HoldsVersion()) {
                if (!moveIn(oldCurrent, newCurrent)) {
                    failure = "File move error";
                    break;
                }
                // A parameter file takes effect through the load, which must follow the move
                // because the file is loaded by name. A software entry takes the other branch: its
                // files go to the active folder and its package is run.
                if (newCurrent.category == kCategoryParameter) {
                    if (LoadParameterFile(newCurrent) != 0) {
                        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "ApplyMCF - Failed to load file %s",
                                       newCurrent.Name());
                        failure = "File load error";
                        break;
                    }
                    m_parameterFilesApplied = true;
                } else {
                    if (ActivateSoftware(newCurrent, SoftwareSourceFolder(false), m_activeSoftwarePath) != 0) {
                        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                                       "ApplyMCF - Failed to ActivateSoftware %s", newCurrent.Name());
                        failure = "File move error";
                        break;
                    }
                    // A package that does not run is not a failure of the application: the program
                    // list still becomes current, but without the activated mark and without a
                    // backup entry, so the next start has nothing to confirm for it.
                    if (PostSoftwareUpdate(newCurrent) == kVersionOk) {
                        // Saved here while the context slot and its time still describe the old
                        // software; the final copy overwrites both. ConfirmSoftwareActivation puts
                        // this entry back if the old software was restored.
                        m_context->backupSoftware = oldCurrent;
                        m_contextTime.backupSoftware = m_contextTime.m_EODDescriptor[type][VERSION_ACTIVE];
                        // Marks software that was installed but has not yet had a confirmed start.
                        // The mark is saved with the context and settled by
                        // ConfirmSoftwareActivation.
                        newCurrent.activated = 1;
                        packageRan = true;
                        backupWritten = true;
                        keptForRollBack = true;
                    }
                    m_softwareApplied = true;
                }
            }
            // The program list a roll-back returns to stays until the new software's first good start.
            if (oldCurrent.HoldsVersion() && !oldCurrent.SameFile(newFuture) && !keptForRollBack)
                replaced.push_back(oldCurrent);
        }
        // Handles the future slot in the same way, but nothing takes effect yet: a parameter file
        // is only moved and software only goes to the future folder. VerifyEODStatus loads the
        // file or runs the package when the date comes.
        if (!newFuture.SameFile(oldFuture)) {
            if (newFuture.HoldsVersion()) {
                if (!moveIn(oldFuture, newFuture)) {
                    failure = "File move error";
                    break;
                }
                if (newFuture.category == kCategoryParameter) {
                    m_parameterFilesApplied = true;
                } else {
                    if (ActivateSoftware(newFuture, SoftwareSourceFolder(true), m_futureSoftwarePath) != 0) {
                        failure = "File move error";
                        break;
                    }
                    m_softwareApplied = true;
                }
            }
            // An old future that has become the new current is still in use, so its file must not
            // be queued for deletion.
            if (oldFuture.HoldsVersion() && !oldFuture.SameFile(newCurrent)) replaced.push_back(oldFuture);
        } else if (newFuture.m_componentApplicationDate != oldFuture.m_componentApplicationDate) {
            cur[type][VERSION_FUTURE].m_componentApplicationDate = newFuture.m_componentApplicationDate;
        }
    }
    // The catalogue moves last, once the files it names are in place; after an earlier failure it
    // stays in the source folder.
    if (failure.empty()) {
        const std::u16string from = AppendPath(source, m_catalogueName);
        const std::u16string to = AppendPath(m_filesPath, m_catalogueName);
        if (!MoveFile(from, to)) {
            m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "Failed to move file %s on %s", from, to);
            failure = "File move error";
        }
    }

    int result = kVersionOk;
    if (!failure.empty()) {
        result = kVersionFailed;
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "ApplyMCF - %s", failure);
        m_downloadFailure = 1;
        // The context has not taken over the incoming entries, so this checks the files that were
        // in use before. If they are still complete, StandaloneLoadMCF reads the catalogue in the
        // files folder and loads the current parameter files again, which replaces those that had
        // been loaded before the failure.
        if (VerifyEODFiles() != kVersionOk)
            SendAlarm(kSoftwareToConfirmAlarm, 0);
        else
            (void)StandaloneLoadMCF();
        CancelMCFDownload(u"Unable to apply new MCF", kVersionFailed);
        (void)backupWritten;
    } else {
        // This is the point where the new versions become the recorded ones. The activated mark is
        // compared as well as the file, so a change of the mark alone is also recorded. Each
        // copied descriptor takes its download time along, which keeps the two contexts in step.
        for (int type = 0; type < kVersionFileTypes; ++type) {
            for (int which : {VERSION_ACTIVE, VERSION_FUTURE}) {
                if (in[type][which].SameFile(cur[type][which]) &&
                    in[type][which].activated == cur[type][which].activated)
                    continue;
                cur[type][which] = in[type][which];
                m_contextTime.m_EODDescriptor[type][which] = m_incoming.downloadTimes[type][which];
                m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "Index %d m_contextTimeRecord.m_EODDescriptor %d",
                               type, m_contextTime.m_EODDescriptor[type][which]);
            }
        }
        m_context->catalogue = m_incoming.catalogue;
        m_context->catalogue.SetName(m_catalogueName);
        // The catalogue's application date is the moment it was applied on this machine, not a
        // date read from the file.
        m_context->catalogue.m_componentApplicationDate = Now();
        // A file that cannot be deleted only leaves a warning: the context no longer names it, so
        // the application stays successful.
        for (const EodDescriptor& old : replaced) {
            const std::u16string path = AppendPath(m_filesPath, old.Name());
            if (DeleteFile(path))
                m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "ApplyMCF - Unused file %s is deleted",
                               old.Name());
            else
                m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "ApplyMCF - Failed to delete file %s",
                               old.Name());
        }
        // The state is 1 when the package ran and the new software awaits confirmation, and 0 when
        // the software files were put in place without a successful package run.
        if (m_softwareApplied) SendAlarm(kSoftwareToConfirmAlarm, packageRan ? 1 : 0);
        if (m_checkingPpuEods && m_ppu) ClearDirectory(m_ppu->GetPpuPath());
        StoreInterfaceFileNames();
    }
    SaveContexts();
    if (m_isDownloadInProgress) {
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                       " ApplyMCF() DOWNLOAD IS STILL IN PROGRESS !!! => could not apply MCF %s ", Flags());
    } else {
        // Cleared only now because the steps above still read it: it decides whether the temporary
        // software folders are copied and whether the portable unit's folder is emptied. The
        // waiting upload is looked at after that, so that it starts from a cleared flag.
        m_checkingPpuEods = false;
        HonourPortableUnitReminder();
    }
    m_trace->Info(frame, 0, __FILE__, __LINE__);
    m_trace->Trace(result == 0 ? CTrace::kInfo : CTrace::kError, 0, __FILE__, __LINE__,
                   "ApplyMCF() - End result = %s %s", result == 0 ? "OK" : "KO!!!", Flags());
    m_trace->Info(frame, 0, __FILE__, __LINE__);
    m_trace->Debug("ApplyMCF - end", result, __FILE__, __LINE__);
    return result;
}

// Builds a new set of names from the current slots only and stores it in one call. The match is on
// the start of the name without regard to case, so "Network_7" counts as "network". A name with no
// matching slot stays at its default, and if two slots match, the later one wins.
void CVersion::StoreInterfaceFileNames() {
    SParameterFileNames names;
    const auto named = [](const std::u16string& name, std::string_view prefix) {
        return name.size() >= prefix.size() &&
               platform::EqualsNoCase(platform::ToUtf8(name).substr(0, prefix.size()), prefix);
    };
    for (const auto& slot : m_context->m_EODDescriptor) {
        const std::u16string name = slot[VERSION_ACTIVE].Name();
        if (named(name, "network")) names.network = name;
        if (named(name, "ulmogui")) names.ulmogui = name;
        if (named(name, "resours")) names.resours = name;
    }
    g_KIVMMIVersion.Store(names);
    m_trace->Debug("ApplyMCF - the user interface's parameter file names stored", 0, __FILE__, __LINE__);
}

// Promotes due futures directly in the stored context; the files are already in the files folder,
// so nothing is downloaded or moved there. Parameter files are all or nothing: the first one that
// fails to load stops the loop and the ones promoted before it are put back. Old files are deleted
// only after a full success, since the way back needs them.
int CVersion::VerifyEODStatus() {
    m_parameterFilesApplied = false;
    m_softwareApplied = false;
    int result = kVersionOk;
    bool packageRan = false;
    // (type, descriptor that was current before)
    std::vector<std::pair<int, EodDescriptor>> replaced;
    const std::int64_t now = platform::NowSeconds();
    for (int type = 0; type < kVersionFileTypes; ++type) {
        EodDescriptor& current = m_context->m_EODDescriptor[type][VERSION_ACTIVE];
        EodDescriptor& future = m_context->m_EODDescriptor[type][VERSION_FUTURE];
        if (!IsDue(future, now)) continue;
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "VerifyEODStatus - File %s has to be applied",
                       future.Name());
        // The time is copied before the future slot is emptied, and the activated mark must be set
        // before this runs, because the copy carries it into the current slot.
        auto promote = [&] {
            current = future;
            m_contextTime.m_EODDescriptor[type][VERSION_ACTIVE] = m_contextTime.m_EODDescriptor[type][VERSION_FUTURE];
            future = EodDescriptor{};
        };
        if (future.category == kCategoryProgramList) {
            // An entry already marked has had its package run, so it is left for
            // ConfirmSoftwareActivation to settle and not run a second time.
            if (future.activated) continue;
            (void)ActivateSoftware(future, m_futureSoftwarePath, m_activeSoftwarePath);
            if (PostSoftwareUpdate(future) == kVersionOk) {
                // An existing backup entry is kept, because it belongs to an installation that has
                // not been confirmed yet. The entry is taken before promote, while current still
                // describes the old software.
                if (!m_context->backupSoftware.HoldsVersion()) {
                    m_context->backupSoftware = current;
                    m_contextTime.backupSoftware = m_contextTime.m_EODDescriptor[type][VERSION_ACTIVE];
                }
                future.activated = 1;
                packageRan = true;
            }
            promote();
            m_softwareApplied = true;
        } else {
            // Recorded before the load and taken out again if the load fails: the failing type was
            // never promoted, so the restoring loop must not touch it.
            replaced.emplace_back(type, current);
            const int loaded = LoadParameterFile(future);
            if (loaded != 0) {
                m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "VerifyEODStatus - Failed to load %s",
                               future.Name());
                result = loaded;
                replaced.pop_back();
                break;
            }
            promote();
            m_parameterFilesApplied = true;
        }
    }
    if (result != kVersionOk) {
        // Goes back in reverse order. If types 2, 5 and 7 are due and 7 fails to load, type 5 is
        // restored and then type 2. Each new version returns to the future slot and the old file
        // is loaded again. The restored futures keep their past dates, so the next check finds
        // them due again.
        for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) {
            const auto& [type, old] = *it;
            m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__,
                           "VerifyEODStatus - Restoring file %s as current EOD file", old.Name());
            m_context->m_EODDescriptor[type][VERSION_FUTURE] = m_context->m_EODDescriptor[type][VERSION_ACTIVE];
            m_context->m_EODDescriptor[type][VERSION_ACTIVE] = old;
            if (old.HoldsVersion() && LoadParameterFile(old) != 0)
                m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "VerifyEODStatus - Failed to load %s",
                               old.Name());
        }
        m_parameterFilesApplied = false;
        // Refused while the central system is away: the link-up fetches them again.
        (void)DownloadEODbyAgent();
    } else {
        for (const auto& [type, old] : replaced) {
            if (!old.HoldsVersion()) continue;
            if (DeleteFile(AppendPath(m_filesPath, old.Name())))
                m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "VerifyEODStatus - Unused file %s is deleted",
                               old.Name());
            else
                m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "VerifyEODStatus - Failed to delete file %s",
                               old.Name());
        }
        if (m_softwareApplied) SendAlarm(kSoftwareToConfirmAlarm, packageRan ? 1 : 0);
    }
    m_contextFile.Save();
    m_contextTimeFile.Save();
    m_trace->Debug("VerifyEODStatus - end", result, __FILE__, __LINE__);
    return result;
}

// Checks the catalogue and the files named in the context for presence and for an interface
// version the analyser accepts. It goes on after a fault so that each bad file is traced; the
// result is that of the last fault found. An empty file counts as missing, because
// CheckFilePresence returns 0 only for a file with data.
int CVersion::VerifyEODFiles() {
    int result = kVersionOk;
    auto check = [&](const std::u16string& name, bool catalogue) {
        const std::u16string path = AppendPath(m_filesPath, name);
        if (CheckFilePresence(path) != 0) {
            m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "VerifyEODFiles - File %s not found", path);
            result = kVersionFileMissing;
        } else if (m_analyser->CheckFilePresence(path) != 0) {
            if (catalogue)
                m_trace->Error("VerifyEODFiles - incorrect DIS version of MCF", 0, __FILE__, __LINE__);
            else
                m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                               "VerifyEODFiles - incorrect DIS version of file %s ", path);
            result = kVersionWrongInterface;
        }
    };
    check(m_catalogueName, true);
    for (const auto& slot : m_context->m_EODDescriptor)
        for (const EodDescriptor& d : slot)
            if (d.HoldsVersion()) check(d.Name(), false);
    // A single bad file invalidates the whole set: the descriptors are reset and the catalogue's
    // application date is set to 0, and this state is saved at once so that it survives a restart.
    if (result != kVersionOk) {
        m_trace->Error("VerifyEODFiles - invalidating current MCF", result, __FILE__, __LINE__);
        ResetContextDescriptors();
        m_context->catalogue.m_componentApplicationDate = 0;
    }
    m_contextFile.Save();
    return result;
}

// Rebuilds the context from the catalogue already in the files folder. The analyser fills
// m_incoming, the files are checked or loaded from there, and the context is overwritten only if
// the whole table passed, so a failure leaves it as it was. Parameter files loaded before the
// failure stay loaded.
int CVersion::StandaloneLoadMCF() {
    m_incoming.ResetTable();
    const std::u16string catalogue = AppendPath(m_filesPath, m_catalogueName);
    int result = kVersionOk;
    if (CheckFilePresence(catalogue) != 0) {
        m_trace->Error("StandaloneLoadMCF - MCF not found", kVersionFileMissing, __FILE__, __LINE__);
        result = kVersionFileMissing;
    } else if (m_analyser->LoadFileContent(catalogue) != 0) {
        m_trace->Error("StandaloneLoadMCF - Failed to read MCF File", kVersionFileMissing, __FILE__, __LINE__);
        result = kVersionFileMissing;
    }
    // The result is part of the loop condition, so the first type with a fault ends the search,
    // after its future entry has also been looked at.
    for (int type = 0; result == kVersionOk && type < kVersionFileTypes; ++type) {
        const EodDescriptor& current = m_incoming.table[type][VERSION_ACTIVE];
        const EodDescriptor& future = m_incoming.table[type][VERSION_FUTURE];
        if (current.HoldsVersion()) {
            if (current.category == kCategoryProgramList) {
                m_trace->Info("StandaloneLoadMCF - Current EqtProg found, additionnal files assumed to be present", 0,
                              __FILE__, __LINE__);
            } else {
                const int loaded = LoadParameterFile(current);
                if (loaded != 0) {
                    m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "StandaloneLoadMCF - Failed to load File %s",
                                   current.Name());
                    result = loaded;
                }
            }
        }
        // A future file only has to be present here. It is not loaded, since its date is left to
        // VerifyEODStatus.
        if (future.HoldsVersion()) {
            if (CheckFilePresence(AppendPath(m_filesPath, future.Name())) != 0) {
                m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "StandaloneLoadMCF - File %s not found",
                               future.Name());
                result = kVersionFileMissing;
            } else if (future.category == kCategoryProgramList) {
                m_trace->Info("StandaloneLoadMCF - Future EqtProg found, additionnal files assumed to be present", 0,
                              __FILE__, __LINE__);
            }
        }
    }
    if (result == kVersionOk) {
        for (int type = 0; type < kVersionFileTypes; ++type)
            for (int which : {VERSION_ACTIVE, VERSION_FUTURE}) {
                m_context->m_EODDescriptor[type][which] = m_incoming.table[type][which];
                m_contextTime.m_EODDescriptor[type][which] = m_incoming.downloadTimes[type][which];
            }
        m_context->catalogue = m_incoming.catalogue;
        m_context->catalogue.SetName(m_catalogueName);
        m_context->catalogue.m_componentApplicationDate = Now();
        m_trace->Info("StandaloneLoadMCF - EOD loaded", 0, __FILE__, __LINE__);
        SaveContexts();
    }
    m_trace->Debug("StandaloneLoadMCF - end", result, __FILE__, __LINE__);
    return result;
}

// Reads the program list from the files folder, which makes the analyser fill the work list with
// the files it names, then moves those files from one software folder to the other. The list
// itself must therefore be in the files folder before this is called.
int CVersion::ActivateSoftware(const EodDescriptor& programList, const std::u16string& from, const std::u16string& to) {
    const std::u16string list = AppendPath(m_filesPath, programList.Name());
    const std::int32_t keptVersion = m_currentFile.descriptor.version;
    // The analyser asks its host for the version of the file being read, and CurrentFileVersion
    // answers from m_currentFile. The list's version is lent for the duration of the read and the
    // former value put back before the result is examined, so that an early return cannot leave it
    // changed.
    m_currentFile.descriptor.version = programList.version;
    const int read = m_analyser->LoadFileContent(list);
    m_currentFile.descriptor.version = keptVersion;
    if (read != 0) {
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "ActivateSoftware - Failed to read %s", list);
        return kVersionFailed;
    }
    // Emptied only once the list has been read, so an unreadable list leaves the target folder as
    // it was. A failed move further down does not stop the loop: the other files are still moved,
    // and the result reports the failure.
    ClearDirectory(to);
    int result = kVersionOk;
    for (const PendingFile& file : m_incoming.workList) {
        const std::u16string source = AppendPath(from, file.descriptor.Name());
        const std::u16string target = AppendPath(to, file.descriptor.Name());
        if (MoveFile(source, target)) {
            m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "ActivateSoftware - File %s is moved to %s", source,
                           target);
        } else {
            m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "ActivateSoftware - Failed to move File %s to %s",
                           source, target);
            result = kVersionFailed;
        }
    }
    return result;
}

// Runs the package with the active software folder as its working directory and waits for it to
// end. Only a process that started, ended within its time and returned 0 counts as success; the
// tests go in that order because the exit code means something only for a process that ended by
// itself.
int CVersion::RunPackage(const std::string& package) {
    const std::vector<std::string> arguments = SplitArguments(m_autoextractArgs);
    // A positive option replaces the setting; otherwise the seconds are converted, so 600 gives
    // 600000 ms. The LL factor does the multiplication in 64 bits, where a large setting does not
    // overflow an int.
    const auto timeout = m_options.packageTimeout.count() > 0
                             ? m_options.packageTimeout
                             : std::chrono::milliseconds(m_packageTimeoutSeconds * 1000LL);
    const platform::ChildResult run =
        platform::RunChild(package, arguments, fs::absolute(MapWide(m_activeSoftwarePath)).string(), timeout);
    if (!run.started) {
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "PostSoftwareUpdate - Failed to execute %s (%s)", package,
                       run.error);
        return kVersionFailed;
    }
    if (run.timedOut) {
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "PostSoftwareUpdate - %s killed after its time-out",
                       package);
        return kVersionFailed;
    }
    if (run.exitCode != 0) {
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "PostSoftwareUpdate - %s failed with %d", package,
                       run.exitCode);
        return kVersionFailed;
    }
    return kVersionOk;
}

// Saves the installed file to the backup folder, copies the fresh one beside the installed one and
// renames it into place. If the backup copy fails, nothing has been changed. Without an installed
// file there is nothing to save, and the fresh file is simply installed.
bool CVersion::ExchangeSpawnerFile(const std::u16string& fresh, const std::u16string& installed,
                                   const std::u16string& backup) {
    const fs::path freshPath = MapWide(fresh);
    const fs::path installedPath = MapWide(installed);
    const fs::path backupPath = MapWide(backup);
    std::error_code error;
    fs::create_directories(backupPath.parent_path(), error);
    const bool hadInstalled = fs::exists(installedPath, error);
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "PostSoftwareUpdate - Moving %s to %s", installed, backup);
    if (hadInstalled) {
        fs::copy_file(installedPath, backupPath, fs::copy_options::overwrite_existing, error);
        if (error) {
            m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "PostSoftwareUpdate - Failed to move %s to %s",
                           installed, backup);
            return false;
        }
    }
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "PostSoftwareUpdate - Moving %s to %s", fresh, installed);
    fs::path temporary = installedPath;
    temporary += ".new";
    // A ".new" file left by an interrupted run would make CopyRegularFile fail, because it creates
    // its target exclusively.
    fs::remove(temporary, error);
    bool ok = CopyRegularFile(freshPath, temporary);
    if (ok) {
        fs::permissions(temporary,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec,
                        error);
        // The temporary file is in the same folder as its target, so the rename replaces the
        // target in one step and no half-written program can appear under the installed name. The
        // permissions are set before this, so the file is executable from the moment it is visible
        // there.
        fs::rename(temporary, installedPath, error);
        ok = !error;
    }
    if (!ok) {
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "PostSoftwareUpdate - Failed to move %s to %s", fresh,
                       installed);
        fs::remove(temporary, error);
        // Puts the saved content back in case the installed file was affected. The fresh file is
        // not removed on this path.
        if (hadInstalled) fs::copy_file(backupPath, installedPath, fs::copy_options::overwrite_existing, error);
        return false;
    }
    // The rename used up the temporary copy, not the unpacked original, which is still in the
    // active folder and is removed here.
    fs::remove(freshPath, error);
    return true;
}

// Empties the backup folder, checks and runs the package, then exchanges the files it unpacked
// under "out" for the installed ones. A result other than kVersionOk means the package did not run
// to a good end and no installed file was exchanged. Callers set the activated mark and the backup
// entry only on kVersionOk.
int CVersion::PostSoftwareUpdate(const EodDescriptor& programList) {
    ClearDirectory(m_backupSoftwarePath);
    std::error_code error;
    // Subfolders are removed as well, since the backups are stored under "bin" and "Data"; a file
    // left from an earlier update could otherwise be taken for a backup of this one.
    for (fs::directory_iterator it(MapWide(m_backupSoftwarePath), error), end; !error && it != end; it.increment(error))
        fs::remove_all(it->path(), error);
    if (m_autoextractName.empty()) {
        m_trace->Debug("PostSoftwareUpdate - end", kVersionFailed, __FILE__, __LINE__);
        return kVersionFailed;
    }
    int result = kVersionFailed;
    error.clear();
    const std::u16string package = AppendPath(m_activeSoftwarePath, m_autoextractName);
    const fs::path packagePath = MapWide(package);
    if (IsPlainFileName(m_autoextractName) && CheckFilePresence(package) == 0) {
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "PostSoftwareUpdate - executing autoextract %s", package);
        // The package runs from a private copy, checked there, so nothing can swap it between check and run.
        std::string folder = (fs::absolute(MapWide(m_activeSoftwarePath), error) / ".package-XXXXXX").string();
        // mkdtemp replaces the six X characters in the string itself, so the paths below must be
        // built after it. It creates the folder with access for its owner only. When it fails, the
        // paths are not used, because madeFolder is tested first.
        const bool madeFolder = ::mkdtemp(folder.data()) != nullptr;
        const fs::path copy = fs::path(folder) / packagePath.filename();
        const fs::path listCopy = fs::path(folder) / platform::ToUtf8(programList.Name());
        bool allowed = false;
        if (madeFolder && CopyRegularFile(packagePath, copy) &&
            CopyRegularFile(MapWide(AppendPath(m_filesPath, programList.Name())), listCopy)) {
            const PendingFile* entry = nullptr;
            const std::int32_t keptVersion = m_currentFile.descriptor.version;
            // As in ActivateSoftware, the list's version is lent to the analyser for the read and
            // then put back.
            m_currentFile.descriptor.version = programList.version;
            // The list is checked and read from its copy, and in this order: its content is parsed
            // only after its signature has been accepted, because the 16 bytes used to check the
            // package come from it. Without a check function the list is refused.
            const bool listSigned = m_options.checkSignedFile && m_options.checkSignedFile(listCopy.string());
            const bool listRead = listSigned && m_analyser->LoadFileContent(platform::ToUtf16(listCopy.string())) == 0;
            m_currentFile.descriptor.version = keptVersion;
            if (listRead)
                for (const PendingFile& file : m_incoming.workList)
                    if (file.descriptor.Name() == m_autoextractName) entry = &file;
            // The package needs an entry under its exact name in the list and a check function
            // that accepts its 16 bytes; if either is absent it is refused. The entry points into
            // the work list, so that list must not change before this line.
            allowed = entry && m_options.checkPackage &&
                      m_options.checkPackage(copy.string(), std::span<const std::uint8_t, 16>(entry->signature));
            if (!allowed)
                m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                               "PostSoftwareUpdate - %s or its program list refused by the signature check", package);
        } else {
            m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "PostSoftwareUpdate - Failed to execute %s", package);
        }
        if (allowed) result = RunPackage(copy.string());
        // The private folder goes whatever the outcome. The package in the active folder is
        // deleted next, also when it was refused or failed, so it is not there to be run a second
        // time.
        if (madeFolder) fs::remove_all(folder, error);
        if (!DeleteFile(package))
            m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "PostSoftwareUpdate - Failed to delete %s",
                           package);
    }
    if (result != kVersionOk) {
        // A package that did not run (or failed) unpacked nothing to install.
        m_trace->Debug("PostSoftwareUpdate - end", result, __FILE__, __LINE__);
        return result;
    }

    const fs::path out = MapWide(AppendPath(m_activeSoftwarePath, u"out"));
    struct Row {
        std::u16string fresh, installed, backup;
        bool stopStartupScreen;
    };
    // The fresh paths are relative to the active software folder and the backup paths to the
    // backup folder, while the installed paths are used as they stand. ProgramFile turns a name
    // such as "ini_kiv.exe" into "ini_kiv" for the fresh and installed programs; the backup names
    // are fixed and keep ".exe.bak".
    const std::vector<Row> rows = {
        {u"out\\bin\\" + ProgramFile(m_spawnerName), ProgramFile(m_spawnerName), u"bin\\spawner.exe.bak", false},
        {u"out\\Data\\Parameters\\" + m_spawnerIniName, u"..\\Data\\Parameters\\" + m_spawnerIniName,
         u"Data\\Parameters\\spawner.ini.bak", false},
        {u"out\\bin\\" + ProgramFile(u"ini_kiv.exe"), ProgramFile(u"ini_kiv.exe"), u"bin\\ini_kiv.exe.bak", true},
        {u"out\\Data\\MMI\\MMI Usager\\Pictures\\SpawnerText.bmp", u"SpawnerText.bmp",
         u"Data\\MMI\\MMI Usager\\Pictures\\SpawnerText.bmp", false},
        {u"out\\Data\\MMI\\MMI Usager\\Pictures\\KivText.bmp", u"KivText.bmp",
         u"Data\\MMI\\MMI Usager\\Pictures\\KivText.bmp.bak", false},
        {u"out\\bin\\MSVCIRTD.DLL", u"MSVCIRTD.DLL", u"bin\\MSVCIRTD.DLL.bak", false},
    };
    for (const Row& row : rows) {
        const std::u16string fresh = AppendPath(m_activeSoftwarePath, row.fresh);
        // A package may bring only some of these files: a row whose fresh file is absent, empty, a
        // link or outside "out" is passed over and its installed file stays.
        if (!IsRegularFileInside(MapWide(fresh), out)) continue;
        // The running program is asked to end before its file is exchanged. The loop stops at the
        // first call that returns true, and the exchange goes ahead even if none of the 30 does.
        if (row.stopStartupScreen)
            for (int attempt = 0; attempt < kInitKillTries; ++attempt)
                if (platform::KillProcessByName("ini_kiv.exe")) break;
        (void)ExchangeSpawnerFile(fresh, row.installed, AppendPath(m_backupSoftwarePath, row.backup));
        result = kVersionOk;
    }
    m_trace->Debug("PostSoftwareUpdate - end", result, __FILE__, __LINE__);
    return result;
}

// Settles the activated marks left by an earlier package run. If the mode component reports that
// the old software was restored, the records go back to it; otherwise the new software is
// confirmed and its predecessor's program list is deleted. Entries without the mark are left
// alone.
void CVersion::ConfirmSoftwareActivation() {
    IModeAccess* mode = GetModeAccess();
    // Without a mode component the old software counts as not restored, so marked entries are
    // confirmed.
    const bool restored = mode && mode->IsOldSoftwareRestored();
    bool changed = false;
    for (int type = 0; type < kVersionFileTypes; ++type) {
        EodDescriptor& current = m_context->m_EODDescriptor[type][VERSION_ACTIVE];
        EodDescriptor& future = m_context->m_EODDescriptor[type][VERSION_FUTURE];
        if (current.category == kCategoryProgramList && current.HoldsVersion() && current.activated) {
            if (restored) {
                m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                               "Start - Failed to apply File %s as software active version - restoring old software",
                               current.Name());
                current = m_context->backupSoftware;
                m_contextTime.m_EODDescriptor[type][VERSION_ACTIVE] = m_contextTime.backupSoftware;
            } else {
                current.activated = 0;
                // Confirmed: the program list kept for a roll-back is no longer needed.
                const EodDescriptor& backup = m_context->backupSoftware;
                // The backup's file is deleted only if neither slot still uses it: a catalogue may
                // name the former program list again as current or future, and its file would then
                // be needed.
                if (backup.HoldsVersion() && !backup.SameFile(current) && !backup.SameFile(future)) {
                    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "Start - Unused file %s is deleted",
                                   backup.Name());
                    if (!DeleteFile(AppendPath(m_filesPath, backup.Name())))
                        m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "Start - Failed to delete file %s",
                                       backup.Name());
                }
            }
            // Emptied after both outcomes, and only after the entry has been copied back or its
            // file deleted. VerifyEODStatus keeps a filled backup entry, so one left here would
            // stand in for the predecessor of the next update.
            m_context->backupSoftware = EodDescriptor{};
        } else if (future.category == kCategoryProgramList && future.HoldsVersion() && future.activated) {
            if (restored) {
                m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                               "Start - Failed to apply File %s as software active version - deleting entry",
                               future.Name());
            } else {
                m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "Start - Unused file %s is deleted",
                               current.Name());
                if (current.HoldsVersion() && !DeleteFile(AppendPath(m_filesPath, current.Name())))
                    m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "Start - Failed to delete file %s",
                                   current.Name());
                future.activated = 0;
                m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "Start - File %s is now a software active version",
                               future.Name());
                current = future;
                m_contextTime.m_EODDescriptor[type][VERSION_ACTIVE] =
                    m_contextTime.m_EODDescriptor[type][VERSION_FUTURE];
            }
            future = EodDescriptor{};
        } else {
            continue;
        }
        changed = true;
    }
    // The contexts are written only when a mark was settled, so an ordinary start does not rewrite
    // them.
    if (changed) SaveContexts();
}
