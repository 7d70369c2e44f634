/*
 * Stores reports in the log and carries the log's queued messages over to the message
 * communication. The storing methods share one pattern: without a log they answer 10, otherwise
 * they store first and empty the queue through Drain only when the log answered 0. Drain takes one
 * raw buffer at a time, checks its length, unpacks it into a message record and goes on while the
 * log reports more.
 */
#include "Central_Proxy/CCentralProxy.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "Data/ILog.h"
#include "Data/LogEventRecords.h"
#include "kivtools/CTrace.h"
#include "MsgCom/IMsgCom.h"

namespace {

constexpr std::size_t kMessageBuffer = 10000;
constexpr int kQueueEmpty = 2;
constexpr int kMoreMessages = 1;

}  // namespace

int CCentralProxy::GetMessageAndSendIt(ILog* log, IMsgCom* msgCom) { return log ? Drain(log, msgCom, true) : 10; }

int CCentralProxy::Drain(ILog* log, IMsgCom* msgCom, bool send) {
    auto buffer = std::make_unique<std::array<std::uint8_t, kMessageBuffer>>();
    auto message = std::make_unique<RMsgComMessage>();
    int result = kQueueEmpty;
    do {
        // Cleared each time, so a call that writes nothing leaves a length of 0, which the check
        // below refuses.
        buffer->fill(0);
        result = log->GetMessage(buffer->data());
        if (result == kQueueEmpty) break;
        std::memset(message.get(), 0, sizeof(RMsgComMessage));
        std::int16_t length = 0;
        std::memcpy(&length, buffer->data(), sizeof length);
        // A length the message record cannot hold is left out, never sent cut.
        if (length < RMsgComMessage::kMinLength || length > RMsgComMessage::kMaxLength) {
            ++m_malformed;
            if (m_trace)
                m_trace->Error("GetMessageAndSendIt : message of a wrong length left out", length, __FILE__, __LINE__);
            // In a do-while this jumps to the condition, so a refused last message still ends the
            // loop.
            continue;
        }
        // The length counts name and value but not its own two bytes: 10 means a 6-byte name from
        // offset 2 and 4 value bytes from offset 8.
        std::memcpy(message->name, buffer->data() + sizeof length, RMsgComMessage::kMinLength);
        message->length = length;
        if (length > RMsgComMessage::kMinLength) {
            const std::size_t size = std::min<std::size_t>(
                static_cast<std::size_t>(length - RMsgComMessage::kMinLength), RMsgComMessage::kMaxValue);
            std::memcpy(message->value, buffer->data() + sizeof length + RMsgComMessage::kMinLength, size);
        }
        // Without a communication, or with `send` false, the message is already out of the queue
        // and is dropped.
        if (send && msgCom) msgCom->Send(*message);
    } while (result == kMoreMessages);
    return result;
}

int CCentralProxy::StoreCommandAndSend(ILog* log, IMsgCom* msgCom, const RCentralCommand& command) {
    return StoreCommandAndSend(log, msgCom, command, false);
}

int CCentralProxy::StoreCommandAndSend(ILog* log, IMsgCom* msgCom, const RCentralCommand& command, bool simulated) {
    if (!log) return 10;
    const int result = log->StoreData(command, nullptr);
    if (result == 0) Drain(log, msgCom, !simulated);
    return result;
}

int CCentralProxy::StoreCommandStatus(ILog* log, IMsgCom* msgCom, std::int32_t command, std::int32_t value) {
    if (!log) return 10;
    RCommandStatus status;
    status.kind = 0;
    status.code = command;
    status.value = value;
    const int result = log->StoreData(status);
    if (result == 0) Drain(log, msgCom, true);
    return result;
}

int CCentralProxy::StoreCentralCommand(ILog* log, IMsgCom* msgCom, std::int32_t command, std::int32_t value,
                                       const char* name) {
    if (!log) return 10;
    RCentralCommand record;
    record.code = command;
    record.value = value;
    const int result = log->StoreData(record, name);
    if (result == 0) Drain(log, msgCom, true);
    StoreCommandStatus(log, msgCom, command, 1);
    return result;
}
