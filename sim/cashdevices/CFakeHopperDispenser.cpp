#include "sim/cashdevices/CFakeHopperDispenser.h"

void CFakeHopperDispenser::SetDistributeAnswer(std::int32_t exchangeResult, const STagEvent& record) {
    std::lock_guard lock(m_mutex);
    m_exchangeResult = exchangeResult;
    m_record = record;
}

bool CFakeHopperDispenser::Start(std::int32_t port, std::int32_t baudRate) {
    return m_script.Call("Start", FakeArgs(port, baudRate));
}

std::int32_t CFakeHopperDispenser::SendDistributeItem(int hopper, std::uint8_t count, STagEvent* out) {
    m_script.Call("SendDistributeItem", FakeArgs(hopper, count));
    std::lock_guard lock(m_mutex);
    if (out) {
        if (m_record) {
            *out = *m_record;
        } else {
            out->TagEvent = TAG_EVENT_DISTRIBUTE;
            out->Result = TAG_RESULT_SUCCESS;
            out->Data[1] = count;
        }
    }
    return m_exchangeResult;
}
