#pragma once
// One of the coin module's two coin recyclers (vaults). The module counts the
// coins; the vault turns the count into its fill alarms, publishes it per vault
// and coin type, asks for an automatic dump when full and answers the box
// commands. It does not use the tag reader.
#include <atomic>
#include <cstdint>
#include <string>

#include "rororoduz/src/hopperbase/CHopperBase.h"

class IBoxHost;

class CRecyclerHopper final : public CHopperBase {
public:
    CRecyclerHopper(const std::string& componentName, const std::string& peripheralName, IDataManager* dataManager,
                    std::int32_t index, ITreatHopper* treatHopper, IBoxHost* periph);

    std::uint32_t Start(IReturnEvent* returnEvent, IAutoEvent* autoEvent) override;
    std::uint32_t Stop() override;
    void SetNbItem(std::int32_t value, bool isDelta) override;
    std::uint32_t Extract() override;
    std::uint32_t Insert(std::int32_t hopperId, std::int32_t count, std::int32_t type) override;
    std::uint32_t ReservedThreeArguments(std::uint32_t value1, std::uint32_t value2, std::uint32_t value3);

    // ---- ICmdHopper ----
    std::uint32_t DistributeItem(std::uint32_t count) override;
    std::uint32_t AcceptExtraction() override;
    std::uint32_t DenyExtraction() override;
    std::uint32_t PutIntoService(std::int32_t serialNumber, std::uint32_t contentType, std::uint32_t count,
                                 std::uint32_t reserved) override;
    std::uint32_t MoveIntoBox(std::uint32_t vault, std::uint32_t coins) override;
    std::uint32_t Dump(std::uint32_t destination, std::uint32_t maxItems) override;
    std::uint32_t ReadTag() override;
    std::uint32_t WriteTag(const cash::RororoduzTagData* tag) override;

    void SetAlmostEmptyThreshold(std::int32_t threshold) { m_AlmostEmptyThreshold = threshold; }
    std::int32_t FullThreshold() const { return m_FullThreshold; }
    std::int32_t AlmostFullThreshold() const { return m_AlmostFullThreshold; }
    const std::string& JamAlarmName() const { return m_JamAlarmName; }
    bool IsJamAlarmSet() const { return IsAlarmSet(m_JamAlarmName); }
    // Nothing in the library allows a refill yet.
    bool IsRefillAllowed() const { return m_bRefillAllowed; }
    // Face value of one coin of the vault's type; 0 (traced) for a type outside the coin list.
    std::int32_t CoinValue();

private:
    IBoxHost* const m_pFidPeriph;
    const std::string m_JamAlarmName;
    std::atomic<bool> m_bRefillAllowed{false};
    std::atomic<std::int32_t> m_AlmostEmptyThreshold{0};
    const std::int32_t m_FullThreshold;
    const std::int32_t m_AlmostFullThreshold;
    const std::string m_EmptyAlarmName;
    const std::string m_AlmostEmptyAlarmName;
    const std::string m_AlmostFullAlarmName;
    const std::string m_FullAlarmName;
};
