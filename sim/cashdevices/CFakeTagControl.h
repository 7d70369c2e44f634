#pragma once
// A scriptable box tag reader driver: reads answer the tag scripted for their
// channel; writes keep the bytes written. The status of each operation is set (Ok by default).
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "rororoduz/include/ITagControl.h"
#include "rororoduz/include/ITagResp.h"
#include "sim/cashdevices/CFakeDeviceScript.h"

class CFakeTagControl final : public ITagControl {
public:
    explicit CFakeTagControl(ITagResp* resp = nullptr) : m_pResp(resp) {}

    CFakeDeviceScript& Script() { return m_script; }
    ITagResp* Resp() const { return m_pResp; }

    // The status of SendReadTag / SendWriteTag: Ok (a read answers the scripted tag, which may
    // say it failed: Refused then), Refused (answered, failed) or no answer.
    void SetExchangeResult(EDriverStatus read, EDriverStatus write);
    void SetTag(int channel, const STagEvent& tag);
    void SetConnected(bool connected) { m_bConnected = connected; }
    std::vector<std::uint8_t> LastWritten(int channel) const;

    bool Start(std::int32_t port, std::int32_t baudRate) override;
    bool CheckConnection() override;
    bool IsDisconnected() override { return !m_bConnected; }
    int SetSuperviseHoppers(int flag) override;
    TagCommandOutcome SendReadTag(int channel, bool real) override;
    TagCommandOutcome SendWriteTag(int channel, const std::uint8_t* data, int size) override;

private:
    ITagResp* const m_pResp;
    CFakeDeviceScript m_script;
    std::atomic<bool> m_bConnected{true};
    mutable std::mutex m_mutex;
    EDriverStatus m_readResult = EDriverStatus::Ok;
    EDriverStatus m_writeResult = EDriverStatus::Ok;
    std::map<int, STagEvent> m_tags;
    std::map<int, std::vector<std::uint8_t>> m_written;
};
