/*
 * Turns the inotify events of a directory tree into call-back records. StartMonitoring opens an
 * inotify and an event descriptor, watches every folder it can and starts MonitorFct, which waits
 * on both descriptors and gives each batch of events to HandleEvents; Report then calls back on
 * that same thread. While the thread runs, m_watches belongs to it alone: it is filled before the
 * thread starts and cleared after the join, so it needs no lock. StopMonitoring joins the thread,
 * so the call-back must not stop or destroy its notifier.
 */
#include "Peripherals/CDirChangeNotifier.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "kivtools/CTrace.h"
#include "Peripherals/SDirChangeRecord.h"
#include "platform/PathMap.h"
#include "platform/Utf16.h"

namespace fs = std::filesystem;

namespace {

// Room for many events per read. It must hold at least one event with the longest file name, or
// the read would fail.
constexpr std::size_t kBufferSize = 16384;
// Names, sizes, last writes and creations of files and folders.
constexpr std::uint32_t kWatchMask =
    IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string ToBackslashes(std::string text) {
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// Leaves out the slash for the top folder: "" and "a" give "a", "a" and "b" give "a/b".
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder + "/" + name;
}

}  // namespace

// Takes over the call-back and cuts the directory to 259 characters. The thread may already call
// back before the constructor returns. m_started keeps the outcome of this start even if the watch
// ends later.
CDirChangeNotifier::CDirChangeNotifier(std::string_view directory, std::unique_ptr<ICallBack> callBack, CTrace* trace)
    : m_pTrace(trace), m_pCallBack(std::move(callBack)), m_directory(directory.substr(0, 259)) {
    m_started = StartMonitoring();
    if (m_pTrace) {
        m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "Creating monitoring directory %s ", m_directory);
    }
    Trace(CTrace::kDebug, "End of CDirChangeNotifier()");
}

CDirChangeNotifier::~CDirChangeNotifier() {
    // The thread must have ended before the call-back it uses is released.
    StopMonitoring();
    m_pCallBack.reset();
}

void CDirChangeNotifier::Trace(int level, const char* text, int value) const {
    if (m_pTrace) m_pTrace->Trace(level, value, __FILE__, __LINE__, "%s", text);
}

// Each failure is thrown to the outer handler, where StopMonitoring closes whatever had been
// opened by then.
bool CDirChangeNotifier::StartMonitoring() {
    Trace(CTrace::kPrintf, "StartMonitoring() - Start");
    StopMonitoring();
    try {
        // Trailing slashes are removed so that joined paths have single ones: "/data/export/"
        // becomes "/data/export", while "/" stays.
        m_mappedDirectory = platform::MapPath(m_directory).string();
        while (m_mappedDirectory.size() > 1 && m_mappedDirectory.back() == '/') m_mappedDirectory.pop_back();
        std::error_code ec;
        if (m_directory.empty() || !fs::is_directory(m_mappedDirectory, ec)) {
            Trace(CTrace::kError, "StartMonitoring() - Directory handle creation failed !!! (GetLastError() is in arg)",
                  ENOENT);
            throw std::runtime_error("Invalid directory handle");
        }
        m_inotify = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        m_stopEvent = UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        if (!m_inotify || !m_stopEvent) {
            Trace(CTrace::kError, "StartMonitoring() -  I/O Completion Port creation failed (GetLastError() is in arg)",
                  errno);
            throw std::runtime_error("I/O Completion Port creation failed");
        }
        AddWatchTree("");
        // Subfolders are tried only after their parent, so an empty map means that the directory
        // itself could not be watched.
        if (m_watches.empty()) {
            Trace(CTrace::kError, "StartMonitoring() -  ReadDirectoryChangesW failed", errno);
            throw std::runtime_error("ReadDirectoryChangesW failed");
        }
        // Set before the thread starts, because MonitorFct tests it on entry and would otherwise
        // end at once.
        m_watching = true;
        try {
            m_thread = std::thread(&CDirChangeNotifier::MonitorFct, this);
        } catch (const std::system_error&) {
            Trace(CTrace::kError, "StartMonitoring() -  Start Thread failed");
            throw std::runtime_error("Start Thread failed");
        }
    } catch (const std::exception&) {
        Trace(CTrace::kError, "StartMonitoring() - exception met !!!");
        StopMonitoring();
    }
    Trace(CTrace::kPrintf, "StartMonitoring() - end");
    return m_watching.load();
}

// Can be called in any state, also before the first start, after a failed one or when the thread
// has ended by itself, since such a thread still has to be joined.
void CDirChangeNotifier::StopMonitoring() {
    Trace(CTrace::kPrintf, "StopMonitoring() - start");
    if (m_thread.joinable()) {
        // An event descriptor takes exactly 8 bytes; the write makes it readable and wakes the
        // poll, which has no timeout.
        const std::uint64_t one = 1;
        if (::write(m_stopEvent.Get(), &one, sizeof one) != sizeof one)
            Trace(CTrace::kError, "StopMonitoring Exception!!!");
        m_thread.join();
    }
    // Only after the join, as the thread uses the map and both descriptors until its end.
    m_watching = false;
    m_watches.clear();
    m_inotify.Reset();
    m_stopEvent.Reset();
    Trace(CTrace::kPrintf, "StopMonitoring() - end");
}

// An inotify watch covers one folder without its subfolders, hence the recursion. A folder that
// cannot be watched is left out with everything below it. Symbolic links are not followed, so a
// link to a parent folder cannot cause an endless descent.
void CDirChangeNotifier::AddWatchTree(const std::string& relative) {
    const std::string folder = relative.empty() ? m_mappedDirectory : m_mappedDirectory + "/" + relative;
    const int wd = ::inotify_add_watch(m_inotify.Get(), folder.c_str(), kWatchMask);
    if (wd < 0) return;
    // inotify answers with the same descriptor for a folder it already watches, so a folder moved
    // within the tree gets its new path here.
    m_watches[wd] = relative;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) AddWatchTree(Join(relative, it->path().filename().string()));
    }
}

void CDirChangeNotifier::MonitorFct() {
    Trace(CTrace::kPrintf, "MonitorFct() - Start");
    // HandleEvents reads the events in place, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[kBufferSize];
    while (m_watching) {
        pollfd fds[2] = {{m_inotify.Get(), POLLIN, 0}, {m_stopEvent.Get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            Trace(CTrace::kError, "MonitorFct() - GetQueuedCompletionStatus failed !!!", errno);
            break;
        }
        // Tested before the inotify descriptor: once a stop is requested, events still waiting are
        // dropped.
        if (fds[1].revents != 0) {
            Trace(CTrace::kInfo, "MonitorFct() - Thread end requested !!!");
            break;
        }
        if ((fds[0].revents & POLLIN) == 0) continue;
        const long length = ::read(m_inotify.Get(), buffer, sizeof buffer);
        if (length <= 0) {
            if (length < 0 && errno != EAGAIN && errno != EINTR) {
                Trace(CTrace::kError, "MonitorFct() - ReadDirectoryChangesW failed", errno);
            }
            continue;
        }
        try {
            HandleEvents(buffer, length);
        } catch (const std::exception&) {
            Trace(CTrace::kError, "MonitorFct() - Exeception met in SpyFunction");
            break;
        }
    }
    Trace(CTrace::kPrintf, "MonitorFct() - End");
}

// Walks through the events of one read, which differ in length: a 16-byte header, then `len` bytes
// of padded name. With a `len` of 16 the next event starts 32 bytes further on.
void CDirChangeNotifier::HandleEvents(const char* buffer, long length) {
    long offset = 0;
    while (offset + static_cast<long>(sizeof(inotify_event)) <= length) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += static_cast<long>(sizeof(inotify_event) + event->len);
        if (offset > length) break;
        // An overflow event belongs to no folder, so it is handled before the lookup.
        if (event->mask & IN_Q_OVERFLOW) {
            Trace(CTrace::kDebug, "MonitorFct() - GetQueuedCompletionStatus returned 0");
            continue;
        }
        const auto watch = m_watches.find(event->wd);
        if (watch == m_watches.end()) continue;
        const std::string folder = watch->second;
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
            if (folder.empty()) {
                // The watched directory itself is gone: nothing is left to watch.
                Trace(CTrace::kWarning, "MonitorFct() - watched directory removed");
                m_watching = false;
                return;
            }
            // A removed folder gives IN_DELETE_SELF and then IN_IGNORED, the last event of its
            // watch, so only the second drops the entry. The entry of a moved subfolder stays,
            // since its watch lives on.
            if (event->mask & IN_IGNORED) m_watches.erase(watch);
            continue;
        }
        // An event without a name concerns the watched folder itself, such as a change of its
        // attributes.
        const std::string name = event->len > 0 ? Join(folder, event->name) : folder;
        if (event->mask & IN_CREATE) {
            Report(name, SDirChangeRecord::kAdded);
            // The parent's watch does not reach into the new folder, so it gets watches of its
            // own.
            if (event->mask & IN_ISDIR) AddWatchTree(name);
        } else if (event->mask & IN_MOVED_FROM) {
            // A rename within the tree gives two records, this one and kRenamedTo. A move out of
            // the tree gives only this one, a move into it only the other.
            Report(name, SDirChangeRecord::kRenamedFrom);
        } else if (event->mask & IN_MOVED_TO) {
            Report(name, SDirChangeRecord::kRenamedTo);
            if (event->mask & IN_ISDIR) AddWatchTree(name);
        } else if (event->mask & (IN_MODIFY | IN_ATTRIB)) {
            Report(name, SDirChangeRecord::kModified);
        }
    }
}

// Reports the path under the directory as the caller wrote it, not as mapped: "sub/a.txt" below
// "..\Data" becomes "..\Data\sub\a.txt". A change of the directory itself has an empty path. The
// record lives on the stack, so the call-back must copy what it wants to keep.
void CDirChangeNotifier::Report(const std::string& relative, std::int32_t action) {
    if (!m_pCallBack) return;
    SDirChangeRecord record;
    const std::string path = relative.empty() ? std::string() : m_directory + "\\" + ToBackslashes(relative);
    const std::u16string wide = platform::ToUtf16(path);
    // A longer path is cut so that the last element of the buffer is left unwritten.
    std::copy_n(wide.begin(), std::min<std::size_t>(wide.size(), std::size(record.path) - 1), record.path);
    record.action = action;
    if (m_pTrace) m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "File change: %s ", path);
    m_pCallBack->Call(kDirChangeCode, &record);
}
