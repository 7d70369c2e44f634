#pragma once
// Watches a directory and its whole subtree on a thread of its own and hands
// each change (added, modified, renamed from, renamed to; removals are not
// reported) to its call-back as an SDirChangeRecord with the code 524.
// A notifier that cannot watch traces why and watches nothing.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "kivtools/ICallBack.h"
#include "kivtools/UniqueFd.h"

class CTrace;

class CDirChangeNotifier {
public:
    // The directory as the programs write it ("..\Data\Export"); the trace is not owned.
    CDirChangeNotifier(std::string_view directory, std::unique_ptr<ICallBack> callBack, CTrace* trace);
    ~CDirChangeNotifier();
    CDirChangeNotifier(const CDirChangeNotifier&) = delete;
    CDirChangeNotifier& operator=(const CDirChangeNotifier&) = delete;

    const std::string& Directory() const { return m_directory; }
    // True while the thread watches (false once the directory itself is gone).
    bool IsWatching() const { return m_watching.load(); }
    // Whether the construction's start of the watch succeeded.
    bool Started() const { return m_started; }

private:
    // True when the thread watches; a failure is traced and leaves nothing open.
    [[nodiscard]] bool StartMonitoring();
    void StopMonitoring();
    void MonitorFct();
    // Watches `folder` (relative to the directory, "" for itself) and every folder below it.
    void AddWatchTree(const std::string& relative);
    void HandleEvents(const char* buffer, long length);
    void Report(const std::string& relative, std::int32_t action);
    void Trace(int level, const char* text, int value = 0) const;

    CTrace* m_pTrace;
    std::unique_ptr<ICallBack> m_pCallBack;
    std::string m_directory;
    std::string m_mappedDirectory;
    std::thread m_thread;
    std::atomic<bool> m_watching{false};
    bool m_started = false;
    UniqueFd m_inotify;
    UniqueFd m_stopEvent;
    // Watch descriptor to the folder relative to the directory ("" for the directory).
    std::map<int, std::string> m_watches;
};
