#pragma once
// The tables of the central parameter files of types 1 to 8. Each load decodes
// into a fresh slot and swaps it in only when the file was read and decoded
// whole, so a bad file leaves the previous tables in force. Readers on any
// thread take the slot as it stands under a short lock and keep it alive while
// they read; addresses handed out stay valid until the second reload after.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "Data/IParameterTables.h"
#include "platform/RecursiveLock.h"

class CTrace;

class CParameterTables : public IParameterTables {
public:
    explicit CParameterTables(CTrace& trace);
    ~CParameterTables() override;
    CParameterTables(const CParameterTables&) = delete;
    CParameterTables& operator=(const CParameterTables&) = delete;

    int LoadEod(int type, const std::string& fullName) override;
    bool AllFilesPresent() const override;

    std::optional<std::uint32_t> TransactionSendTime() const override;
    std::optional<std::uint32_t> EventLogSendTime() const override;
    std::optional<std::uint32_t> CancelTimeOutPeriod() const override;
    std::optional<std::uint16_t> TokenMultiSaleMaxNb() const override;

    std::optional<std::uint8_t> ServiceProviderId() const override;
    std::optional<std::uint32_t> StartBusinessDay(int index) const override;
    std::optional<std::uint32_t> EndBusinessDay(int index) const override;
    std::optional<std::uint32_t> MaxTimeDeviation(int index) const override;

    const AgentEntry* Agent(int index) const override;
    std::uint16_t AgentCount() const override;
    const ProgramFileEntry* EquipmentProgram(int index) const override;

    bool HasTableField(int field, unsigned index, unsigned subIndex) const override;

    bool IsLoaded(int type) const override;
    int CopyImage(int type, std::vector<std::uint8_t>& out) const override;
    bool VisitAgents(const std::function<bool(const AgentEntry&)>& visit) const override;

    static constexpr int kSlotCount = 9;  // types 1 to 8; index 0 unused
    // The type's name in traces ("unknown file type" beyond 1 to 11).
    static const char* TypeName(int type);

private:
    struct Slot;
    std::shared_ptr<const Slot> Take(int type) const;
    bool ReadImage(const std::string& fullName, std::vector<std::uint8_t>& image) const;

    CTrace& m_trace;
    mutable platform::RankedMutex m_mutex{platform::locks::kParameterTables};
    std::array<std::shared_ptr<const Slot>, kSlotCount> m_slots;
    // The slot each load replaced, kept for the readers still holding its addresses.
    std::array<std::shared_ptr<const Slot>, kSlotCount> m_retired;
    std::array<std::atomic<bool>, 12> m_present;
};
