/*
 * Stands in for the neighbours of the mode code and writes their calls as text lines into a
 * CallLog that the test owns and that must outlive the fakes. Handing one log to several fakes
 * gives the order of calls across them. Answers come from public fields set by the test, and some
 * arguments are kept in fields for closer checks. Several calls first pass through NoteHeldLock,
 * so a caller that still holds a component lock leaves a line of its own ahead of the normal
 * entry.
 */
#pragma once
// Recording fakes of the central proxy, the version manager, the cash
// service, the CST dispenser and message communication.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Appli/IModeNeighbours.h"
#include "platform/RecursiveLock.h"
#include "platform/Utf16.h"
#include "tests/Appli/ModeTestSupport.h"

namespace modetest {

// Notes a call that reached the peer while its caller held a component lock (checked builds).
inline void NoteHeldLock(CallLog& log, const char* call) {
    // Without a held lock nothing is logged, so a test can prove its absence by finding no line
    // that starts with "held ".
    if (const platform::LockId* held = platform::lockorder::HeldComponentLock())
        log.Add(std::string("held ") + held->name + " over " + call);
}

class RecordingProxy : public IModeCentralProxy {
public:
    explicit RecordingProxy(CallLog& log) : m_log(log) {}
    void SetMode(EMode mode) override { m_log.Add("proxy.setMode", mode); }
    // Every kind is logged, but only kinds 14 and 133 also leave data behind: the two times, or
    // the list of alarms, each replacing what the previous such call left.
    int SetStatusChangeEvent(std::int32_t kind, const RStatusEvent& record) override {
        {
            // The inner block releases the lock before the log is called, so the two are not
            // nested here.
            std::lock_guard guard(m_lock);
            if (kind == 14) {
                newTime = record.newTime;
                oldTime = record.oldTime;
            }
            // The alarms are copied up to the given count, since the record belongs to the caller
            // and may be gone when the test looks.
            if (kind == 133)
                banknoteAlarms.assign(record.banknoteAlarms, record.banknoteAlarms + record.banknoteAlarmCount);
        }
        // Kind 14 with value 3 gives "proxy.status 14 3". The suffix appears only when the
        // record's tagIndex is not the kind, so a plain line also proves that they agree.
        m_log.Add("proxy.status " + std::to_string(kind) + " " + std::to_string(record.value) +
                  (record.tagIndex == kind ? "" : " (index differs)"));
        return 0;
    }
    int SetStatusVersionChangeEvent(RStatusEvent&, std::span<const SVersionEntry> entries) override {
        m_log.Add("proxy.versionStatus", static_cast<long long>(entries.size()));
        return 0;
    }
    // The entries are copied because a span does not own them; only the latest list is kept, while
    // the log shows the size of each.
    int SendParamVersions(std::span<const SVersionEntry> entries) override {
        std::lock_guard guard(m_lock);
        paramVersions.assign(entries.begin(), entries.end());
        m_log.Add("proxy.paramVersions", static_cast<long long>(entries.size()));
        return 0;
    }
    // The entries go into one line in the order given, such as "proxy.software 1=A 2=B"; an empty
    // span leaves just "proxy.software".
    int SendSoftwareVersions(std::span<const SSoftwareVersionEntry> entries) override {
        NoteHeldLock(m_log, "SendSoftwareVersions");
        std::string text;
        for (const SSoftwareVersionEntry& entry : entries)
            text += " " + std::to_string(SoftwareVersionId(entry)) + "=" + std::string(SoftwareVersionText(entry));
        m_log.Add("proxy.software" + text);
        return 0;
    }
    int SetCompletionResponse(std::int32_t code, std::int32_t result) override {
        m_log.Add("proxy.completion " + std::to_string(code) + " " + std::to_string(result));
        return 0;
    }
    // Reading the flag is not logged, only clearing it is, so repeated polling does not fill the
    // log.
    bool GetPendingFlag() override { return pending.load(); }
    void ClearPendingFlag() override {
        pending.store(false);
        m_log.Add("proxy.clearPending");
    }
    int ComputeLogFiles(std::int32_t criterion, std::int32_t) override {
        m_log.Add("proxy.logs", criterion);
        return 0;
    }

    std::atomic<bool> pending{false};
    // Guards the plain fields below against calls from another thread; it is public, so a test can
    // hold it while reading them.
    std::mutex m_lock;
    std::uint32_t newTime = 0;
    std::uint32_t oldTime = 0;
    std::vector<std::uint16_t> banknoteAlarms;
    std::vector<SVersionEntry> paramVersions;

private:
    CallLog& m_log;
};

// Fills the version records it is given with `records`; CheckVersions answers `checkResult`.
class RecordingVersion : public IModeVersion {
public:
    explicit RecordingVersion(CallLog& log) : m_log(log) {}
    int CheckVersions() override {
        m_log.Add("version.CheckVersions");
        return checkResult.load();
    }
    void SetNewMode(EMode mode) override { m_log.Add("version.SetNewMode", mode); }
    // Nothing is downloaded: the answer is that the download has started, and the test has to play
    // any later step.
    int DownloadEODbyAgent() override {
        m_log.Add("version.download");
        return kDownloadStarted;
    }
    // A test may script at most kVersionRecordCount records, the size of the span. Entries from
    // count onwards are left as the caller had them.
    void GetCurrentVersions(std::span<SVersionRecord, kVersionRecordCount> out, int& count) override {
        std::lock_guard guard(m_lock);
        count = static_cast<int>(records.size());
        std::copy(records.begin(), records.end(), out.begin());
    }
    static SVersionRecord Record(const std::string& name, std::int32_t version, std::int32_t future,
                                 std::int32_t type) {
        // Zeroing the record first ends the name with a zero, provided the name is shorter than
        // its array.
        SVersionRecord record{};
        const std::u16string wide = platform::ToUtf16(name);
        std::copy(wide.begin(), wide.end(), record.name);
        record.version = version;
        record.future = future;
        record.type = type;
        return record;
    }

    std::atomic<int> checkResult{0};
    std::mutex m_lock;
    std::vector<SVersionRecord> records;

private:
    CallLog& m_log;
};

// Answers the version query from a map the test fills and logs the archive clean-up; the polling
// and QR code settings are accepted but not remembered.
class RecordingCash : public IModeCashService {
public:
    explicit RecordingCash(CallLog& log) : m_log(log) {}
    void SetDisablePolling(bool) override {}
    int SendGetVersionAll() override {
        NoteHeldLock(m_log, "SendGetVersionAll");
        return 0;
    }
    int GetVersionAll(std::map<std::string, std::string>& out) override {
        NoteHeldLock(m_log, "GetVersionAll");
        out = versions;
        return 0;
    }
    bool CleanArchive() override {
        m_log.Add("cash.cleanArchive");
        return true;
    }
    void SetQrCodePayment(bool) override {}
    bool IsQrCodePayment() const override { return false; }
    void SetQrCodePaymentDone(bool) override {}
    bool IsQrCodePaymentDone() const override { return false; }
    std::map<std::string, std::string> versions;

private:
    CallLog& m_log;
};

// Fails the reader/writer firmware reading `rwFailures` times before answering `firmware`.
class RecordingDispenser : public IModeDispenser {
public:
    explicit RecordingDispenser(CallLog& log) : m_log(log) {}
    int GetFirmwareVersion() override {
        NoteHeldLock(m_log, "GetFirmwareVersion");
        return 0;
    }
    // Each attempt is logged, failed ones included, so the log shows how often the caller retried.
    int GetRwFirmwareVersion(std::uint8_t (&buffer)[16]) override {
        NoteHeldLock(m_log, "GetRwFirmwareVersion");
        m_log.Add("dispenser.rw");
        // The count goes up on each call: with rwFailures at 2, the first two calls return 5 and
        // leave the buffer untouched, and the third fills it.
        if (m_failures++ < rwFailures) return 5;
        std::memcpy(buffer, firmware, sizeof firmware);
        return 0;
    }
    int SendGetVersion() override {
        NoteHeldLock(m_log, "SendGetVersion");
        return 0;
    }
    std::string GetVersionText() override { return versionText; }
    // Starts the failures over, so the next rwFailures readings fail again; the scripted values
    // stay.
    void Reset() { m_failures = 0; }

    int rwFailures = 0;
    std::uint8_t firmware[16] = {};
    std::string versionText;

private:
    CallLog& m_log;
    int m_failures = 0;
};

class RecordingMsgCom : public IModeMsgCom {
public:
    explicit RecordingMsgCom(CallLog& log) : m_log(log) {}
    void Connect() override { m_log.Add("msgcom.connect"); }

private:
    CallLog& m_log;
};

}  // namespace modetest
