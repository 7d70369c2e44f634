#pragma once
// The central proxy (CENTRAL_PROXY_COMP) as the other components call it, in
// slot order. Results are the proxy's codes (Central_Proxy/CentralProxyRecords.h).
#include <cstdint>

#include "Central_Proxy/CentralProxyRecords.h"
#include "Data/LogEventRecords.h"
#include "KivCore/IComponent.h"

struct SVersionEntry;

// An alarm report with the supervision tag it concerns.
struct SCentralAlarmReport {
    char tagName[8] = {};
    std::uint8_t managedBySps = 0;
    std::int32_t component = 0;
    std::int32_t alarm = 0;
    std::int32_t state = 0;
};

class ICentralProxyKIV : public IComponent {
public:
    ~ICentralProxyKIV() override = default;

    virtual int setCompletionResponse(std::int32_t command, std::int32_t value) = 0;
    // No effect; 0.
    virtual int Reserved() = 0;
    virtual int RemovalRequest(std::int32_t first, std::int32_t second) = 0;
    virtual void RemovalRequestTimer() = 0;
    virtual int StockRequest(std::int32_t value) = 0;
    virtual void StockRequestTimer() = 0;
    virtual int getConfig(RCentralProxyConfig* config) = 0;
    virtual int GetLastShiftNumber(std::int32_t value) = 0;
    // The persistent link status: 0 connected, 39 not.
    virtual int getStatus() = 0;
    // 0.
    virtual int getStatus(int ignored) = 0;
    virtual int setAlarmEvent(SCentralAlarmReport* alarm) = 0;
    virtual int setStatusChangeEvent(std::int32_t event, RStatusEvent* record) = 0;
    // At most 88 of `entries` are copied, the rest of the record's list is zero.
    virtual int setStatusVersionChangeEvent(RStatusEvent* record, const SVersionEntry* entries, std::int32_t count) = 0;
    virtual int setSessionChange(std::int32_t first, std::int32_t second) = 0;
    virtual int FileDemand(const char16_t* localFolder, const char16_t* remotePath) = 0;
    virtual int FileSend(const char16_t* fileName) = 0;
    virtual int FileSend(const char16_t* remoteFolder, const char16_t* fileName) = 0;
    virtual int OpenCom() = 0;
    virtual int ComputeLogFiles(std::int32_t criterion, std::int32_t flag) = 0;
    virtual int LogFileTransfer(const char16_t* fileName) = 0;
    virtual int CheckFile(const char16_t* fileName) = 0;
    virtual int setMode(std::int32_t mode) = 0;
    // The CRC-32 (IEEE 802.3) of the file's first `length` bytes; 0 when it cannot be opened.
    virtual std::uint32_t getFileCRC(const char16_t* filePath, std::uint32_t length) = 0;
    virtual int SendParamVersions(const SVersionEntry* entries, std::int32_t count) = 0;
    virtual int SendSoftwareVersions(const SSoftwareVersionEntry* entries, std::int32_t count) = 0;
    virtual int setTransactionEvent(STransactionReport* report) = 0;
    virtual int ReloadEODFiles() = 0;
    virtual int TreatFirstInit() = 0;
    virtual int GetLogRecordCount() { return 0; }
    virtual bool GetPendingFlag() = 0;
    virtual void ClearPendingFlag() = 0;
};
