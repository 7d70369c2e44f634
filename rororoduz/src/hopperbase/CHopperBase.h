#pragma once
// Common base of the cash boxes: identity, the count, type and serial number
// kept in the box's host variables, the extraction state, the box alarms
// (which live in the owning peripheral's alarm cache) and the default answer
// of every box command. A box has no thread and no lock of its own; the
// fields that host threads read while library threads write them are atomics.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "rororoduz/src/CStaticCommonBase.h"
#include "Services/Inta/ICmdHopper.h"

class IBoxAlarms;
class IBoxHost;
class ITreatHopper;

class CHopperBase : public CStaticCommonBase, public ICmdHopper {
public:
    static constexpr std::uint32_t kTypeCode = 0x2000;

    // Names given to the base; an empty base name is absent. With `appendIndex`
    // the index follows the name in decimal.
    struct Names {
        std::string unauthorizedExtractionAlarm;
        bool extractionAppendIndex = false;
        std::string unauthorizedInsertionAlarm;
        bool insertionAppendIndex = false;
        std::string hopperIdVariable;
        bool hopperIdAppendIndex = false;
        std::string nbItemVariable;
        std::string itemTypeVariable;
    };

    // The three names indexed, count "NumberOfCoins" and type "TypeOfCoins", as most boxes have them.
    static Names IndexedNames(std::string extractionAlarm, std::string insertionAlarm, std::string hopperIdVariable);

    ~CHopperBase() override = default;

    // ---- Box operations, in slot order ----
    // Reads the box variables; 8210 on a second call.
    std::uint32_t Start(IReturnEvent* returnEvent, IAutoEvent* autoEvent) override;
    std::uint32_t Stop() override;
    virtual void BoxReserved() {}
    virtual std::uint32_t GetBoxState();
    virtual bool IsAvailable();
    virtual void SetItemType(std::int32_t type);
    virtual void SetNbItem(std::int32_t value, bool isDelta);
    virtual void SetHopperID(std::int32_t id);
    virtual std::uint32_t Extract();
    // -1 for any argument keeps the box's value.
    virtual std::uint32_t Insert(std::int32_t hopperId, std::int32_t count, std::int32_t type);

    // ---- ICmdHopper defaults ----
    std::uint32_t MoveIntoBox(std::uint32_t vault, std::uint32_t coins) override;
    std::uint32_t Dump(std::uint32_t destination, std::uint32_t maxItems) override;
    std::uint32_t ReadTag() override;
    std::uint32_t WriteTag(const cash::RororoduzTagData* tag) override;
    std::uint32_t HopperReserved(std::uint32_t value1, std::uint32_t value2) override;

    // ---- ICmdPeripheral parts, the same for every box ----
    std::uint32_t ResetCounters(std::vector<std::string> counterNames) override;
    std::uint32_t ExecuteReserved(std::uint32_t value) override;
    std::uint32_t ReloadConfigParameters() override;
    std::uint32_t ReloadConfigParameter(std::uint32_t parameter) override;
    std::uint32_t LoadFile(std::uint32_t value1, std::uint32_t value2, std::uint32_t value3,
                           std::uint32_t value4) override;
    std::uint32_t CommandReserved() override;
    std::uint32_t Lock(std::uint32_t value1, std::uint32_t timeoutMs, std::uint32_t value3,
                       std::uint32_t value4) override;
    std::uint32_t Unlock(std::uint32_t value1, std::uint32_t value2) override;
    std::uint32_t GetSimulationMode(bool* simulation) override;
    std::uint32_t SetSimulationMode(bool simulation) override;
    std::uint32_t TestFunction(std::uint32_t test, std::uint32_t argument, std::uint32_t size) override;
    std::uint32_t AutoTest() override;
    std::uint32_t GetTestCount(std::uint32_t* count) override;
    std::uint32_t CheckTestIndex(std::uint32_t index, std::uint32_t argument) override;
    std::uint32_t GetPeripheralName(std::string* name) override;
    std::uint32_t GetPackageName(std::string* name) override;
    std::uint32_t GetComponentName(std::string* name) override;
    std::uint32_t GetVersions(std::vector<std::string>* versions) override;
    std::uint32_t GetInterfaceVersion(std::string* version) override;
    using CStaticCommonBase::GetComponentName;

    // ---- Fields and alarms ----
    std::int32_t GetHopperID() const { return m_HopperID; }
    std::int32_t GetIndex() const { return m_Index; }
    std::int32_t GetNbItem() const { return m_NbItem; }
    std::int32_t GetItemType() const { return m_ItemType; }
    bool IsExtracted() const { return m_bExtracted; }
    bool IsExtractionAllowed() const { return m_bExtractionAllowed; }
    // The peripheral's cached state of the alarm; false for a name it does not cache.
    bool IsAlarmSet(const std::string& alarmName) const;
    void RaiseBoxAlarm(const std::string& alarmName);
    void ClearBoxAlarm(const std::string& alarmName);
    const std::string& UnauthorizedExtractionAlarmName() const { return m_UnauthorizedExtractionAlarmName; }
    const std::string& UnauthorizedInsertionAlarmName() const { return m_UnauthorizedInsertionAlarmName; }
    const std::string& HopperIDVariableName() const { return m_HopperIDVariableName; }

    // Tag reader position of a box number: 0..9 map to 5, 4, 1, 2, 6, 7, 0, 3, 8, 9; any other gives 0.
    static std::int32_t HopperIdToTagIndex(std::int32_t boxNumber);

protected:
    // A trace line written for the caller, under the caller's source place; none without a text.
    struct CallerTrace {
        const char* function = nullptr;
        const char* text = nullptr;
        const char* sourceFile = nullptr;
        std::int32_t sourceLine = 0;
    };

    CHopperBase(std::int32_t index, IDataManager* dataManager, ITreatHopper* treatHopper, IBoxAlarms* alarms,
                const Names& names);

    // The peripheral's tag read and write at the box's position; 0x80002001
    // without a peripheral (or a record to write).
    static std::uint32_t ReadBoxTag(IBoxHost* periph, std::int32_t position);
    static std::uint32_t WriteBoxTag(IBoxHost* periph, std::int32_t position, const cash::RororoduzTagData* tag);
    // The refusals of a move of vault coins into the box, in order, a later one
    // replacing the code of an earlier one (till extracted, vault 0, till full
    // or coin module out of service); otherwise the peripheral's move.
    static std::uint32_t CheckedMoveIntoBox(IBoxHost* periph, std::uint32_t vault, std::uint32_t coins);
    // Package "PERIPHERAL", the two names and the box type code.
    void SetIdentity(const std::string& componentName, const std::string& peripheralName);
    // Reads a box variable at start: a non-empty, non-negative decimal text
    // (any non-empty text with `allowNegative`), else 0 written back with the error trace.
    std::int32_t ReadStartVariable(const std::string& name, const char* what, bool allowNegative);
    // The box taken out: serial number and count 0; when extractions are not allowed, `trace`
    // and the unauthorized extraction alarm.
    void MarkExtracted(const CallerTrace& trace);
    // The box put back: -1 for any argument keeps the box's value; when extractions are not
    // allowed, `trace` and the unauthorized insertion alarm.
    void MarkInserted(std::int32_t hopperId, std::int32_t count, std::int32_t type, const CallerTrace& trace);

    const std::int32_t m_Index;
    std::atomic<bool> m_bExtracted{false};
    std::atomic<bool> m_bExtractionAllowed{false};
    std::atomic<bool> m_bAvailable{true};
    std::atomic<std::int32_t> m_HopperID{0};
    std::atomic<std::int32_t> m_NbItem{0};
    std::atomic<std::int32_t> m_ItemType{-1};
    ITreatHopper* const m_pTreatHopper;
    // The owning peripheral's alarm cache; null for a box made without one.
    IBoxAlarms* const m_pAlarms;
    std::string m_UnauthorizedExtractionAlarmName;
    std::string m_UnauthorizedInsertionAlarmName;
    std::string m_HopperIDVariableName;
    const std::string m_NbItemVariableName;
    const std::string m_ItemTypeVariableName;
};
