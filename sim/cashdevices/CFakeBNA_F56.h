#pragma once
// A scriptable bill dispenser driver. A command that is answered leaves the
// scripted result record (with the command's kind); one that is not leaves a
// cleared record with error code 10 (no answer).
#include <atomic>
#include <cstdint>
#include <mutex>

#include "rororoduz/include/IBNA_F56.h"
#include "rororoduz/include/IBNDispenserResp.h"
#include "sim/cashdevices/CFakeDeviceScript.h"

class CFakeBNA_F56 final : public IBNA_F56 {
public:
    explicit CFakeBNA_F56(IBNDispenserResp* resp = nullptr) : m_pResp(resp) {}

    CFakeDeviceScript& Script() { return m_script; }
    IRororoduzDriverOwner* Owner() const { return m_pOwner.load(); }

    // The record the next answered commands leave.
    void SetCommandResult(const F56CommandResult& result);
    void SetConnected(bool connected) { m_bConnected = connected; }
    void SetMediaInPool(bool media) { m_bMediaInPool = media; }
    void SetPollResult(std::uint8_t result) { m_pollResult = result; }
    void SetCassetteDenominations(int cassette, const std::uint8_t (&codes)[4]);
    void SetDownloadProgress(std::int32_t progress) { m_downloadProgress = progress; }
    // Reports a box event as the driver's reader thread does.
    void RaiseEvent(EBNDispenserEvent event);

    bool Start(std::int32_t port, std::uint32_t baudRate, std::uint8_t cassette0Present, std::uint8_t cassette1Present,
               std::uint8_t trashBoxPresent) override;
    void SetPeriph(IRororoduzDriverOwner* owner) override { m_pOwner = owner; }
    bool SendInit() override { return Command("SendInit", {}, 1); }
    bool SendInitWithCassettes(const CassetteInitRecord* cassettes) override;
    bool SendBillCount(int count1, int count2, int dispenseRetry1, int dispenseRetry2, int pickRetry1,
                       int pickRetry2) override;
    bool SendEjectBack() override;
    void Reinitialize() override;
    void GetCommandResult(F56CommandResult* out) override;
    void GetCassetteDenominations(int cassette, std::uint8_t* a, std::uint8_t* b, std::uint8_t* c,
                                  std::uint8_t* d) override;
    std::uint8_t GetPollResult() override { return m_pollResult; }
    bool IsConnected() override { return m_bConnected; }
    bool IsDisconnected() override { return !m_bConnected; }
    bool IsMediaInPool() override { return m_bMediaInPool; }
    void SetReady(std::uint8_t ejectBackFailed) override { m_ejectBackFailed = ejectBackFailed; }
    bool IsEjectBackFailed() override { return m_ejectBackFailed != 0; }
    // Answers the script's result for "StartFirmwareDownload" (true by default).
    bool StartFirmwareDownload(const std::uint8_t* request) override;
    std::int32_t GetDownloadProgress() override { return m_downloadProgress; }
    // "%d.%d" of the version bytes of the last record.
    std::string GetVersion() override;

    CassetteInitRecord LastCassettes() const;

private:
    bool Command(const char* operation, const std::string& arguments, std::uint32_t kind);

    IBNDispenserResp* const m_pResp;
    CFakeDeviceScript m_script;
    std::atomic<IRororoduzDriverOwner*> m_pOwner{nullptr};
    std::atomic<bool> m_bConnected{true};
    std::atomic<bool> m_bMediaInPool{false};
    std::atomic<std::uint8_t> m_pollResult{1};
    std::atomic<std::uint8_t> m_ejectBackFailed{0};
    std::atomic<std::int32_t> m_downloadProgress{0};
    mutable std::mutex m_mutex;
    F56CommandResult m_scripted;
    F56CommandResult m_result;
    std::uint8_t m_denominations[2][4] = {};
    CassetteInitRecord m_lastCassettes;
};
