/*
 * Holds a fixed table of 50 by 300 alarm records and a rule table with the same indexing, so a
 * record and its rule share one index. Record, Rule and Index do no checking: methods taking alarm
 * numbers from outside call InRange first. The private helpers expect the lock to be held by the
 * calling method, or by the constructor. The table lives in one block that is stored as a whole,
 * while rules are rebuilt from the settings at each Activate.
 */
#pragma once
// The alarm manager (ALARM_COMP): the state of every alarm of the machine,
// the generation and synthesis rules from "AlarmManager.ini", the alarm
// history, and the forwarding of changes as ALARM_EVENTs by working mode.
#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KivBase/CThreadedComponent.h"
#include "kivtools/CHistoryFile.h"
#include "Monitoring/IAlarmManager.h"
#include "Monitoring/SAlarmGenRule.h"

// Forward declarations are enough for the unique_ptr members because the destructor is defined in
// the .cpp, where both types are complete.
class CContextFile;
class IAlarmParser;

class CAlarmManager : public IAlarmManager, public CThreadedComponent {
public:
    static constexpr int kComponentRows = 50;
    static constexpr int kAlarmColumns = 300;
    static constexpr int kAlarmCount = kComponentRows * kAlarmColumns;
    static constexpr int kPeripheralCount = 22;  // identifiers 0 to 21
    static constexpr std::uint32_t kContextImageSize = 600004;

    explicit CAlarmManager(std::uint32_t componentId = 28);
    ~CAlarmManager() override;

    int Activate() override;
    int Disable() override;
    int OnAlarm(CKIVEvent& event) override;

    int GetAlarmState(std::int16_t component, std::int16_t alarm, SAlarmRecord& record) override;
    int ReadAlarmHistory(std::vector<SAlarmRecord>& records) override;
    int GetAlarmHistory(std::int16_t peripheralId, std::vector<SAlarmRecord>& records) override;
    int SetWorkingMode(EWorkingMode mode) override;
    int SignalAlarm(std::int16_t component, std::int16_t alarm, std::int16_t value) override;
    int GetPeripheralStates(PeripheralStates& states) override;
    int GetAlarmHistoryTexts(std::int16_t component, std::int16_t alarm, bool english, std::string& description,
                             std::string& source) override;
    int FindUnitaryAlarm(std::int32_t syntheticAlarm, std::int16_t& component, std::int16_t& alarm) override;
    int GetAlarmRuleValue(std::int16_t component, std::int16_t alarm, std::int32_t& value) override;
    void ResizeAlarmHistory(std::uint32_t count) override;
    bool IsAlarmRuleFlagSet(std::int16_t component, std::int16_t alarm) override;
    // The component's own lock, for the mode switch through IAlarmManager and for std::lock_guard.
    void lock() override { CThreadedComponent::lock(); }
    void unlock() override { CThreadedComponent::unlock(); }

    // 0, or 2 for an identifier outside 0 to 21 (the map is then unchanged).
    int GetPeripheralState(int peripheralId, SeverityFunctions& state);
    // Appends " - " and the identifier's name (" - Unknonwn" beyond 30).
    static void GetComponentName(int component, std::string& text);

private:
    // Sent as the user type of alarm events, so receivers see these numbers.
    enum EAlarmKind { kUnitary = 0, kSynthetic = 1, kReleased = 2 };

    struct SAlarmSynthRule {
        std::int32_t number = 0;
        std::string text;
        std::unique_ptr<IAlarmParser> tree;
    };
    // Handed to the context file by address and size, so its layout is the stored format. The
    // reserved bytes fill the block up to its fixed size.
    struct SContextImage {
        std::array<SAlarmRecord, kAlarmCount> table;
        std::array<std::uint8_t, kContextImageSize - kAlarmCount * sizeof(SAlarmRecord)> reserved;
    };
    // With 15000 records in 600004 bytes, a record may take 40 bytes at most.
    static_assert(sizeof(SContextImage) == kContextImageSize);
    using PeripheralList = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

    static bool InRange(int component, int alarm) {
        return component >= 0 && component < kComponentRows && alarm >= 0 && alarm < kAlarmColumns;
    }
    // Component 28, alarm 5 gives 8405; the last index is 14999. An alarm number of 300 would land
    // on the next component.
    static int Index(int component, int alarm) { return component * kAlarmColumns + alarm; }
    SAlarmRecord& Record(int component, int alarm) { return m_image->table[Index(component, alarm)]; }
    const SAlarmGenRule& Rule(int component, int alarm) const { return m_genRules[Index(component, alarm)]; }
    bool IsActiveHistoryAlarm(int component, int alarm) const;

    void OpenHistory();
    void InitSynthRules();
    void InitGenRules();
    void InitContext();
    void LoadConfig();
    void LoadSynthRules();
    void LoadGenRules();
    void LoadContext();
    void ResetAtStart();
    int SaveContext();

    void RaiseAlarm(int component, int alarm, std::int32_t value, EAlarmKind kind);
    void SendAlarmEvent(const SAlarmRecord& record, EAlarmKind kind);
    void SendChangeEvent();
    void TraceRaise(const char* head, int level, const SAlarmRecord& record, EAlarmKind kind);

    std::unique_ptr<SContextImage> m_image;
    // Declared after m_image, whose memory it uses, so that it is destroyed first.
    std::unique_ptr<CContextFile> m_context;
    // Component and alarm last set to 1; 0:0 while there is none.
    std::pair<std::int16_t, std::int16_t> m_lastActive{0, 0};
    // Filled by LoadGenRules for 1 to 21; entry 0 stays empty.
    std::array<PeripheralList, kPeripheralCount> m_peripheralLists;
    std::set<int> m_peripheralIds{0};
    std::vector<SAlarmGenRule> m_genRules;
    std::vector<SAlarmSynthRule> m_synthRules;
    // Alarms are not forwarded until SetWorkingMode selects forward mode, and this holds again
    // after each construction.
    EWorkingMode m_workingMode = WORKING_MODE_HOLD;
    CHistoryFile<SAlarmRecord> m_history;
};
