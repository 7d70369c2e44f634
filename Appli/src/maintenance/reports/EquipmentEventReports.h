#pragma once
// The maintenance bridge's reports to the central system: the equipment event
// records handed to the central proxy, which has the log store them in the
// transaction file, the token-container and box status messages, and the
// event-history entries that go with most records. Without a central proxy
// nothing is sent (records answer 0, status messages 5); the history entries
// are written all the same.
#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "Data/CEventHistoryProcessing.h"
#include "Data/EquipmentEventRecords.h"

class CHistories;
class CKIVEvent;
class IAutomatonTrace;
class ICentralProxyKIV;
struct RororoduzHopperInfo;

// What the reports read of the agent and the machine.
class IEquipmentEventSource {
public:
    virtual ~IEquipmentEventSource() = default;
    // The logged-on agent of the application's profile, as it stands (0 without an application).
    virtual std::int32_t AgentId() = 0;
    virtual std::int32_t AgentType() = 0;
    virtual bool IsAgentSessionOpen() = 0;
    virtual std::int32_t StationId() = 0;
    virtual std::int32_t ServiceProviderId() = 0;
    // The first two 32-bit fields of the agent card's information in the current fare-ticket slot.
    virtual std::array<std::uint32_t, 2> AgentCard() = 0;
    // A maintenance counter; 0 when it cannot be read.
    virtual std::int32_t Counter(int counter) = 0;
};

// Where the event-history entries go.
class IEventHistoryWriter {
public:
    virtual ~IEventHistoryWriter() = default;
    virtual void AddEvent(const EventHistoryRecord& record) = 0;
};

// The event history of a set of histories; none: the entries go nowhere.
class CHistoriesEventWriter : public IEventHistoryWriter {
public:
    explicit CHistoriesEventWriter(CHistories* histories) : m_histories(histories) {}
    void AddEvent(const EventHistoryRecord& record) override;

private:
    CHistories* const m_histories;
};

class CEquipmentEventReports {
public:
    using Clock = std::function<std::uint32_t()>;
    static constexpr int kNotSent = 5;

    // `proxy` and `trace` may be null; the clock defaults to the programs' clock.
    CEquipmentEventReports(ICentralProxyKIV* proxy, IEquipmentEventSource& source, IEventHistoryWriter& history,
                           IAutomatonTrace* trace, Clock now = {});

    // The proxy's result; 0 without a proxy.
    int SendEquipmentEvent(STransactionReport& record);
    int TreatLogon();
    int TreatLogout();
    // 0 whatever the proxy answers; the log's record number in `recordNumber`.
    int ReportTokenContainerInsertion(std::uint16_t serialNumber, std::uint16_t quantity, int& recordNumber);
    // A token-dispenser event of user type 15 with its container data in tag 23; else 5.
    int ReportTokenContainerExtraction(const CKIVEvent& event, int& recordNumber);
    int ReportTokenEvent(int first, int second, int& recordNumber);
    int ReportEvent111(int storeIndex, std::int32_t coins);
    // Kind 112 from a cash-service event of user type 38 with its block in tag 26; else zeros.
    int GetFromTag(const CKIVEvent& event);
    int SendTokenContainerData(const CKIVEvent& event);
    int SendTokenContainerMessage109(std::uint16_t serialNumber, std::uint16_t quantity);
    int SendTokenContainerMessage107(int first, int second);
    int SendTokenContainerMessage110();
    // The box's status message.
    void LogEV_OnRororoduzChange(int box, bool insertion);
    // The box-change record and its history entry; `tag` is the box's tag image.
    void LogUD_OnRororoduzChange(const RororoduzHopperInfo& box, bool insertion, std::span<const std::uint8_t, 16> tag);

    // The status code of a box's change.
    static std::int32_t BoxStatusCode(int box);

private:
    EquipmentEventAgent Agent();
    std::uint32_t Now() const;
    void AddHistory(std::int32_t kind, std::uint32_t time, std::int32_t boxSerialNumber = 0);
    int SendStatus(std::int32_t code, std::int32_t value, std::uint16_t first, std::uint16_t second);
    // The container's serial number and quantity of a qualifying token-dispenser event.
    bool ContainerData(const CKIVEvent& event, std::uint16_t& serialNumber, std::uint16_t& quantity);
    void Line(int level, const std::string& text) const;

    ICentralProxyKIV* m_proxy;
    IEquipmentEventSource& m_source;
    IEventHistoryWriter& m_history;
    IAutomatonTrace* m_trace;
    Clock m_now;
};
