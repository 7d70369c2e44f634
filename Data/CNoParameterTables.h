/*
 * Stands in for the parameter tables with fixed answers and no state, so its calls need no order
 * and no lock. Optional values come back empty, pointers null and counts zero, which lets a caller
 * take the same fallback path as with tables whose file is not loaded.
 */
#pragma once
// The tables before any central parameter file can be loaded: every query
// answers "none" and every load fails.
#include "Data/IParameterTables.h"

class CNoParameterTables : public IParameterTables {
public:
    int LoadEod(int, const std::string&) override { return kFailed; }
    // True although nothing is loaded: the answer is about failed reads, and CParameterTables
    // likewise starts with each type marked present.
    bool AllFilesPresent() const override { return true; }
    std::optional<std::uint32_t> TransactionSendTime() const override { return std::nullopt; }
    std::optional<std::uint32_t> EventLogSendTime() const override { return std::nullopt; }
    std::optional<std::uint32_t> CancelTimeOutPeriod() const override { return std::nullopt; }
    std::optional<std::uint16_t> TokenMultiSaleMaxNb() const override { return std::nullopt; }
    std::optional<std::uint8_t> ServiceProviderId() const override { return std::nullopt; }
    std::optional<std::uint32_t> StartBusinessDay(int) const override { return std::nullopt; }
    std::optional<std::uint32_t> EndBusinessDay(int) const override { return std::nullopt; }
    std::optional<std::uint32_t> MaxTimeDeviation(int) const override { return std::nullopt; }
    const AgentEntry* Agent(int) const override { return nullptr; }
    std::uint16_t AgentCount() const override { return 0; }
    const ProgramFileEntry* EquipmentProgram(int) const override { return nullptr; }
    bool HasTableField(int, unsigned, unsigned) const override { return false; }
    bool IsLoaded(int) const override { return false; }
    // Empties the buffer before failing, so a caller cannot mistake old bytes for an image.
    int CopyImage(int, std::vector<std::uint8_t>& out) const override {
        out.clear();
        return kFailed;
    }
    bool VisitAgents(const std::function<bool(const AgentEntry&)>&) const override { return false; }
};
