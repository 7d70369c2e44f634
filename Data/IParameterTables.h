#pragma once
// The tables of the loaded central parameter files, as the parameters
// component's getters read them. Every query answers "none" (nullopt, null,
// 0 or false) when its file is not loaded; the getters then fall back to
// their settings or fixed defaults. The file loader provides the real tables;
// until it is plugged in, no table is loaded.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct AgentEntry;
struct ProgramFileEntry;

class IParameterTables {
public:
    // What LoadEod and CopyImage answer.
    enum EResult : int {
        kOk = 0,
        kFailed = 5,
    };

    virtual ~IParameterTables() = default;

    // Loads and decodes the file of a type 1 to 8 into its slot: 0 or 5.
    [[nodiscard]] virtual int LoadEod(int type, const std::string& fullName) = 0;
    // True when no read of a file's bytes has failed.
    virtual bool AllFilesPresent() const = 0;

    // Equipment parameters (type 2), first entry.
    virtual std::optional<std::uint32_t> TransactionSendTime() const = 0;
    virtual std::optional<std::uint32_t> EventLogSendTime() const = 0;
    virtual std::optional<std::uint32_t> CancelTimeOutPeriod() const = 0;
    virtual std::optional<std::uint16_t> TokenMultiSaleMaxNb() const = 0;

    // Overall parameters (type 8), by entry index.
    virtual std::optional<std::uint8_t> ServiceProviderId() const = 0;
    virtual std::optional<std::uint32_t> StartBusinessDay(int index) const = 0;
    virtual std::optional<std::uint32_t> EndBusinessDay(int index) const = 0;
    virtual std::optional<std::uint32_t> MaxTimeDeviation(int index) const = 0;

    // Agent list (type 1) and equipment program list (type 3); null beyond the count.
    virtual const AgentEntry* Agent(int index) const = 0;
    virtual std::uint16_t AgentCount() const = 0;
    virtual const ProgramFileEntry* EquipmentProgram(int index) const = 0;

    // Whether a field that lives in a loaded table can be read.
    virtual bool HasTableField(int field, unsigned index, unsigned subIndex) const = 0;

    // Whether the file of a type 1 to 8 is loaded.
    virtual bool IsLoaded(int type) const = 0;
    // A copy of the raw image of a loaded file of a type 1 to 8: 0 or 5.
    [[nodiscard]] virtual int CopyImage(int type, std::vector<std::uint8_t>& out) const = 0;
    // Visits the agents of the loaded agent list in order until `visit` answers
    // true; false when no agent list is loaded.
    virtual bool VisitAgents(const std::function<bool(const AgentEntry&)>& visit) const = 0;
};
