/*
 * Plays a dispenser board: a distribute notes its call in the script, then answers from the record
 * kept under the mutex.
 */
#include "sim/cashdevices/CFakeHopperDispenser.h"

void CFakeHopperDispenser::SetDistributeAnswer(bool answered, const STagEvent& record) {
    std::lock_guard lock(m_mutex);
    m_answered = answered;
    m_record = record;
}

bool CFakeHopperDispenser::Start(std::int32_t port, std::int32_t baudRate) {
    return m_script.Call("Start", FakeArgs(port, baudRate));
}

TagCommandOutcome CFakeHopperDispenser::SendDistributeItem(int hopper, std::uint8_t count) {
    // The script's own result is dropped here: SetDistributeAnswer alone decides what comes back.
    m_script.Call("SendDistributeItem", FakeArgs(hopper, count));
    std::lock_guard lock(m_mutex);
    if (!m_answered) return {EDriverStatus::TimedOut, std::nullopt};
    STagEvent record;
    if (m_record) {
        record = *m_record;
    } else {
        record.TagEvent = TAG_EVENT_DISTRIBUTE;
        record.Result = TAG_RESULT_SUCCESS;
        record.Data[1] = count;
    }
    // A scripted failure record gives Refused, with the record still attached.
    return {record.Result == TAG_RESULT_SUCCESS ? EDriverStatus::Ok : EDriverStatus::Refused, record};
}
