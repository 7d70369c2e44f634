/*
 * Takes the place of the central proxy and keeps in memory what its callers asked of it. Apart
 * from Start, Stop, OnEvent and ReloadConfig, each interface method ends in Record, which appends
 * one string to a shared call list and yields 0. Completions, status changes and transaction
 * reports are also stored with their values, before the name goes into the call list. One mutex
 * guards the four lists, and tests read them through getters that return copies, so calls may
 * arrive from other threads while a test looks on.
 */
#pragma once
// A central proxy for tests: every call is recorded by its name and answered 0.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/LogEventRecords.h"

namespace testsupport {

class RecordingCentralProxy : public ICentralProxyKIV {
public:
    // These four return 0 without a trace in the call list, so a test can't tell from Calls()
    // whether they ran.
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }

    int setCompletionResponse(std::int32_t command, std::int32_t value) override {
        {
            // The lock has to end with this inner block, because Record takes the same
            // non-recursive mutex and would otherwise deadlock. The pair goes in first, so a test
            // that sees the name in Calls() also finds the completion.
            std::lock_guard lock(m_lock);
            m_completions.emplace_back(command, value);
        }
        return Record("setCompletionResponse");
    }
    int Reserved() override { return Record("Reserved"); }
    int RemovalRequest(std::int32_t, std::int32_t) override { return Record("RemovalRequest"); }
    void RemovalRequestTimer() override { Record("RemovalRequestTimer"); }
    int StockRequest(std::int32_t) override { return Record("StockRequest"); }
    void StockRequestTimer() override { Record("StockRequestTimer"); }
    int getConfig(RCentralProxyConfig*) override { return Record("getConfig"); }
    int GetLastShiftNumber(std::int32_t) override { return Record("GetLastShiftNumber"); }
    int getStatus() override { return Record("getStatus"); }
    int getStatus(int) override { return Record("getStatus"); }
    int setAlarmEvent(SCentralAlarmReport*) override { return Record("setAlarmEvent"); }
    int setStatusChangeEvent(std::int32_t kind, RStatusEvent* record) override {
        {
            std::lock_guard lock(m_lock);
            // A null record is still kept, as first -1 and second 0: kind 3 with no record becomes
            // {3, -1, 0}.
            m_statusChanges.push_back(
                {kind, record != nullptr ? record->tagIndex : -1, record != nullptr ? record->value : 0});
        }
        return Record("setStatusChangeEvent");
    }
    int setStatusVersionChangeEvent(RStatusEvent*, const SVersionEntry*, std::int32_t) override {
        return Record("setStatusVersionChangeEvent");
    }
    int setSessionChange(std::int32_t, std::int32_t) override { return Record("setSessionChange"); }
    int FileDemand(const char16_t*, const char16_t*) override { return Record("FileDemand"); }
    int FileSend(const char16_t*) override { return Record("FileSend"); }
    int FileSend(const char16_t*, const char16_t*) override { return Record("FileSend"); }
    int OpenCom() override { return Record("OpenCom"); }
    int ComputeLogFiles(std::int32_t criterion, std::int32_t flag) override {
        // The arguments become part of the recorded string, so criterion 2 and flag 1 give
        // "ComputeLogFiles 2 1"; a search for the bare name doesn't match.
        const std::string call = "ComputeLogFiles " + std::to_string(criterion) + " " + std::to_string(flag);
        return Record(call.c_str());
    }
    int LogFileTransfer(const char16_t*) override { return Record("LogFileTransfer"); }
    int CheckFile(const char16_t*) override { return Record("CheckFile"); }
    int setMode(std::int32_t) override { return Record("setMode"); }
    std::uint32_t getFileCRC(const char16_t*, std::uint32_t) override {
        return static_cast<std::uint32_t>(Record("getFileCRC"));
    }
    int SendParamVersions(const SVersionEntry*, std::int32_t) override { return Record("SendParamVersions"); }
    int SendSoftwareVersions(const SSoftwareVersionEntry*, std::int32_t) override {
        return Record("SendSoftwareVersions");
    }
    int setTransactionEvent(STransactionReport* report) override {
        if (report != nullptr) {
            std::lock_guard lock(m_lock);
            // Copies the struct, since the caller's own may change or go after the call; a null
            // report leaves only the name in the call list.
            m_reports.push_back(*report);
        }
        return Record("setTransactionEvent");
    }
    int ReloadEODFiles() override { return Record("ReloadEODFiles"); }
    int TreatFirstInit() override { return Record("TreatFirstInit"); }
    // Record yields 0, so the flag reads false on every call, whether or not ClearPendingFlag came
    // before.
    bool GetPendingFlag() override { return Record("GetPendingFlag") != 0; }
    void ClearPendingFlag() override { Record("ClearPendingFlag"); }

    // The (command, result) pairs of the completions, and the transaction reports, in order.
    std::vector<std::pair<std::int32_t, std::int32_t>> Completions() const {
        std::lock_guard lock(m_lock);
        return m_completions;
    }
    std::vector<STransactionReport> Reports() const {
        std::lock_guard lock(m_lock);
        return m_reports;
    }

    std::vector<std::string> Calls() const {
        std::lock_guard lock(m_lock);
        return m_calls;
    }
    // Each status change sent: the kind, the record's first and second fields.
    struct StatusChange {
        std::int32_t kind;
        std::int32_t first;
        std::int32_t second;
        bool operator==(const StatusChange&) const = default;
    };
    std::vector<StatusChange> StatusChanges() const {
        std::lock_guard lock(m_lock);
        return m_statusChanges;
    }

private:
    int Record(const char* name) {
        std::lock_guard lock(m_lock);
        m_calls.emplace_back(name);
        return 0;
    }
    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::vector<std::pair<std::int32_t, std::int32_t>> m_completions;
    std::vector<STransactionReport> m_reports;
    std::vector<StatusChange> m_statusChanges;
};

}  // namespace testsupport
