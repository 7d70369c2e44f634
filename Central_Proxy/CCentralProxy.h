#pragma once
// The proxy's tools: they store a report in the log and forward the messages
// the log queues for the central system.
#include <cstdint>

class CTrace;
class ILog;
class IMsgCom;
struct RCentralCommand;

class CCentralProxy {
public:
    // `trace`, when given, takes the lines about messages left out.
    explicit CCentralProxy(CTrace* trace = nullptr) : m_trace(trace) {}
    virtual ~CCentralProxy() = default;

    // Drains the log's queue into the message communication: 0 when the last
    // message was sent, 2 when there was none, 10 without a log.
    int GetMessageAndSendIt(ILog* log, IMsgCom* msgCom);
    // Stores the command; on success forwards the log's messages. The storing result.
    int StoreCommandAndSend(ILog* log, IMsgCom* msgCom, const RCentralCommand& command);
    // The same; while `simulated` the messages are taken out of the queue but not sent.
    int StoreCommandAndSend(ILog* log, IMsgCom* msgCom, const RCentralCommand& command, bool simulated);
    // The acknowledgement (value 1) of a command.
    int StoreCommandStatus(ILog* log, IMsgCom* msgCom, std::int32_t command, std::int32_t value);
    // Stores the command and acknowledges it, whatever the storing answered.
    int StoreCentralCommand(ILog* log, IMsgCom* msgCom, std::int32_t command, std::int32_t value,
                            const char* name = nullptr);

    // Messages of the log left out for a length below 6 or beyond 5006.
    int MalformedCount() const { return m_malformed; }

private:
    int Drain(ILog* log, IMsgCom* msgCom, bool send);
    CTrace* m_trace;
    int m_malformed = 0;
};
