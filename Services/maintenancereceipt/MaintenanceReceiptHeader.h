#pragma once
// The header section of a maintenance receipt: the title of its kind, the
// unauthorised-extraction line of the box extractions and the identification
// lines. A plain value: assignment copies the kind, the texts, the numbers
// and the counters; the copy constructor copies every field.
#include <cstdint>
#include <string>
#include <string_view>

#include "Services/maintenancereceipt/MaintenanceReceiptDocument.h"

class CTrace;
class IMaintenanceCounter;

class MaintenanceReceiptHeader {
public:
    static constexpr std::size_t kTextChars = 64;
    static constexpr int kCounterTransaction = 53;
    static constexpr int kCounterLastCheckout = 1009;
    static constexpr int kCounterCheckout = 1010;

    explicit MaintenanceReceiptHeader(std::int32_t kind = -1);
    MaintenanceReceiptHeader(const MaintenanceReceiptHeader& other) = default;
    MaintenanceReceiptHeader& operator=(const MaintenanceReceiptHeader& other);

    // Rebuilds the lines from the kind.
    void Generate();
    bool Print(std::int32_t& x, std::int32_t& y) { return m_lines.Print(x, y); }
    void ClearLines() { m_lines.Clear(); }

    void SetKind(std::int32_t kind) { m_kind = kind; }
    std::int32_t GetKind() const { return m_kind; }
    // Texts over 64 characters are cut.
    void SetStationName(std::string_view name);
    void SetDateText(std::string_view text);
    void SetStationId(std::int32_t id) { m_stationId = id; }
    void SetEquipmentId(std::int32_t id) { m_equipmentId = id; }
    void SetAgentId(std::int32_t id) { m_agentId = id; }
    void SetLogicalId(std::int32_t id) { m_logicalId = id; }
    void SetExtra(std::int32_t extra) { m_extra = extra; }
    void SetTrace(CTrace* trace) { m_trace = trace; }

    const std::string& GetStationName() const { return m_stationName; }
    const std::string& GetDateText() const { return m_dateText; }
    std::int32_t GetStationId() const { return m_stationId; }
    std::int32_t GetEquipmentId() const { return m_equipmentId; }
    std::int32_t GetAgentId() const { return m_agentId; }
    std::int32_t GetLogicalId() const { return m_logicalId; }
    std::int32_t GetExtra() const { return m_extra; }
    const MaintenanceReceiptDocument& GetLines() const { return m_lines; }

private:
    // Adds the line of `key` when its text exists.
    void Line(std::string_view key, ReceiptValues values = {});
    bool UnauthorizedExtraction() const;
    std::int64_t Counter(int index) const;

    std::int32_t m_kind;
    std::string m_text1;
    std::string m_stationName;
    std::int32_t m_stationId = 0;
    std::string m_dateText;
    std::int32_t m_equipmentId = 0;
    std::int32_t m_agentId = 0;
    std::int32_t m_logicalId = 0;
    MaintenanceReceiptDocument m_lines;
    IMaintenanceCounter* m_counters;
    CTrace* m_trace = nullptr;
    std::int32_t m_extra = -1;
};
