#include "sim/cashdevices/CFakeTagControl.h"

void CFakeTagControl::SetExchangeResult(int read, int write) {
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

int CFakeTagControl::SendReadTag(int channel, STagEvent* out, bool real) {
    m_script.Call("SendReadTag", FakeArgs(channel, real));
    std::lock_guard lock(m_mutex);
    if (out) {
        const auto it = m_tags.find(channel);
        if (it != m_tags.end()) *out = it->second;
        out->TagEvent = TAG_EVENT_READ;
        if (m_readResult != 1) out->Result = TAG_RESULT_FAILURE;
    }
    return m_readResult;
}

int CFakeTagControl::SendWriteTag(int channel, const std::uint8_t* data, int size, STagEvent* out) {
    m_script.Call("SendWriteTag", FakeArgs(channel, size));
    std::lock_guard lock(m_mutex);
    if (data && size > 0) m_written[channel].assign(data, data + size);
    if (out) {
        out->TagEvent = TAG_EVENT_WRITE;
        out->Result = m_writeResult == 1 ? TAG_RESULT_SUCCESS : TAG_RESULT_FAILURE;
    }
    return m_writeResult;
}
