/*
 * Plays a tag reader with a memory per channel: an exchange is first noted in the script, then
 * answered from the tags, written bytes and statuses that one mutex guards. The status set for an
 * operation decides whether there is a record at all, and for a read the scripted tag can still
 * turn Ok into Refused.
 */
#include "sim/cashdevices/CFakeTagControl.h"

void CFakeTagControl::SetExchangeResult(EDriverStatus read, EDriverStatus write) {
    std::lock_guard lock(m_mutex);
    m_readResult = read;
    m_writeResult = write;
}

void CFakeTagControl::SetTag(int channel, const STagEvent& tag) {
    std::lock_guard lock(m_mutex);
    m_tags[channel] = tag;
}

std::vector<std::uint8_t> CFakeTagControl::LastWritten(int channel) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_written.find(channel);
    return it == m_written.end() ? std::vector<std::uint8_t>{} : it->second;
}

bool CFakeTagControl::Start(std::int32_t port, std::int32_t baudRate) {
    return m_script.Call("Start", FakeArgs(port, baudRate));
}

bool CFakeTagControl::CheckConnection() {
    m_script.Call("CheckConnection");
    return m_bConnected;
}

int CFakeTagControl::SetSuperviseHoppers(int flag) {
    return m_script.Call("SetSuperviseHoppers", FakeArgs(flag)) ? 1 : 0;
}

TagCommandOutcome CFakeTagControl::SendReadTag(int channel, bool real) {
    m_script.Call("SendReadTag", FakeArgs(channel, real));
    std::lock_guard lock(m_mutex);
    // Only Ok and Refused mean the reader answered; another status comes back without a record.
    if (m_readResult != EDriverStatus::Ok && m_readResult != EDriverStatus::Refused)
        return {m_readResult, std::nullopt};
    STagEvent tag;
    const auto it = m_tags.find(channel);
    if (it != m_tags.end()) tag = it->second;
    // The event is forced to a read, whatever the scripted tag held; a channel without a tag
    // answers a default record.
    tag.TagEvent = TAG_EVENT_READ;
    if (m_readResult == EDriverStatus::Refused) tag.Result = TAG_RESULT_FAILURE;
    return {tag.Result == TAG_RESULT_SUCCESS ? EDriverStatus::Ok : EDriverStatus::Refused, tag};
}

TagCommandOutcome CFakeTagControl::SendWriteTag(int channel, const std::uint8_t* data, int size) {
    m_script.Call("SendWriteTag", FakeArgs(channel, size));
    std::lock_guard lock(m_mutex);
    // The bytes are kept even when the write is set to fail, so LastWritten shows what was sent,
    // not what succeeded.
    if (data && size > 0) m_written[channel].assign(data, data + size);
    if (m_writeResult != EDriverStatus::Ok && m_writeResult != EDriverStatus::Refused) {
        return {m_writeResult, std::nullopt};
    }
    STagEvent record;
    record.TagEvent = TAG_EVENT_WRITE;
    record.Result = m_writeResult == EDriverStatus::Ok ? TAG_RESULT_SUCCESS : TAG_RESULT_FAILURE;
    return {m_writeResult, record};
}
