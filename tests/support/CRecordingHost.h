/*
 * One object plays the seven roles a driver library expects of its host, so a test can pass it
 * wherever the library wants the data manager, a tool or an event sink, and ask the same object
 * afterwards what happened. A test first fills the state with SetHostAlarm, SetConfig and
 * DeclareVariable, then lets the library call the overrides, then reads the result through the
 * list getters. State is found by component and name alone; the package is kept just in the alarm,
 * log and event records. The getters return vectors by value, so a list already fetched doesn't
 * change while library threads go on calling.
 */
#pragma once
// The host's tools as a driver library sees them, in memory: the data manager,
// its alarm, configuration, log and variable tools, and both event sinks.
// Every call is recorded; the answers are the host's: an absent configuration
// key gives 0x80002002 and leaves the output as it was, an unknown variable
// gives 2, event data are copied during the call. Thread-safe.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Services/Inta/IAutoEvent.h"
#include "Services/Inta/IDataManager.h"
#include "Services/Inta/IDMAlarm.h"
#include "Services/Inta/IDMConfig.h"
#include "Services/Inta/IDMLog.h"
#include "Services/Inta/IDMVariable.h"
#include "Services/Inta/IReturnEvent.h"

namespace testsupport {

// The mutex member makes the class neither copyable nor movable: hand it on by pointer or
// reference, and let it outlive the last library thread that could still call into it.
class CRecordingHost final : public IDataManager,
                             public IDMAlarm,
                             public IDMConfig,
                             public IDMLog,
                             public IDMVariable,
                             public IAutoEvent,
                             public IReturnEvent {
public:
    static constexpr std::uint32_t kUnknownVariable = 2;

    // One record type serves the three alarm operations, told apart by the operation text. The
    // package is kept here because the alarm state itself doesn't hold it, so this is where a test
    // can check it.
    struct AlarmCall {
        std::string operation;  // "SetAlarm", "ClearAlarm", "GetAlarmState"
        std::string package;
        std::string component;
        std::string name;
    };
    struct LogLine {
        std::string package;
        std::string component;
        std::string key;
        std::string text;
        std::string sourceFile;
        std::int32_t line = 0;
        std::int32_t value = 0;
    };
    // Holds an event of either sink: isReturn is true for OnReturnEvent and false for OnAutoEvent.
    // data owns its bytes and its size takes the place of dataLength, so a test may read it long
    // after the library has released its buffer.
    struct Event {
        bool isReturn = false;
        std::string package;
        std::string component;
        std::string key;
        std::uint32_t xfsCommand = 0;
        std::uint32_t reserved = 0;
        std::uint32_t typeCode = 0;
        std::uint32_t eventType = 0;
        std::vector<std::uint8_t> data;
    };

    // The host's side of the state.
    void SetHostAlarm(const std::string& component, const std::string& name, bool set);
    bool HostAlarm(const std::string& component, const std::string& name) const;
    // The value is kept as text whatever type the library later asks for, so the number 12 goes in
    // as "12" for GetVarConfigInt.
    void SetConfig(const std::string& component, const std::string& key, const std::string& value);
    // A variable has a number and a text side by side; given just component and name, it starts
    // with 0 and an empty text. Until it is declared, the library gets kUnknownVariable for it.
    void DeclareVariable(const std::string& component, const std::string& name, std::int32_t value = 0,
                         const std::string& text = {});
    // Value of a known variable (0 when unknown).
    std::int32_t Variable(const std::string& component, const std::string& name) const;

    // Called with each log line as it is written, outside the host's lock, on the writer's
    // thread: a test steps in at a traced point. Set before the library runs.
    void SetLogObserver(std::function<void(const LogLine&)> observer);

    // With false, log lines are handed to the observer alone and LogLines() stays
    // empty: a benchmark measures the library, not the keeping of its lines.
    void KeepLogLines(bool keep);

    // What the library did.
    std::vector<std::string> ToolRequests() const;  // "GetDMLog", ... in call order
    // Reads count too: one GetAlarmState followed by one SetAlarm gives two entries here and one
    // in AlarmChanges().
    std::vector<AlarmCall> AlarmCalls() const;
    std::vector<AlarmCall> AlarmChanges() const;  // SetAlarm and ClearAlarm only
    std::vector<LogLine> LogLines() const;
    // Events of both sinks share one list, so a test can check how a return event falls between
    // automatic ones.
    std::vector<Event> Events() const;
    // The entry names neither package nor component, so the same name written by two components
    // looks alike here.
    std::vector<std::string> VariableWrites() const;  // "name=value"
    std::vector<std::string> ConfigWrites() const;    // "key=value"

    std::uint32_t GetDMAlarm(IDMAlarm** tool) override;
    std::uint32_t GetDMConfig(IDMConfig** tool) override;
    std::uint32_t GetDMLog(IDMLog** tool) override;
    std::uint32_t GetDMVariable(IDMVariable** tool) override;

    std::uint32_t SetAlarm(const std::string& package, const std::string& component, const std::string& key) override;
    std::uint32_t ClearAlarm(const std::string& package, const std::string& component, const std::string& key) override;
    std::uint32_t GetAlarmState(const std::string& package, const std::string& component, const std::string& key,
                                std::int32_t* state) override;

    std::uint32_t GetVarConfigReserved(const std::string&, const std::string&, const std::string&, void*) override;
    std::uint32_t GetVarConfigString(const std::string& package, const std::string& component, const std::string& key,
                                     std::string* value) override;
    // With *value preset to 7 and the key absent, the caller gets 0x80002002 and still reads 7, so
    // the return value is what tells a configured 7 from a preset one.
    std::uint32_t GetVarConfigInt(const std::string& package, const std::string& component, const std::string& key,
                                  std::int32_t* value) override;
    std::uint32_t GetVarConfigBool(const std::string& package, const std::string& component, const std::string& key,
                                   bool* value) override;
    std::uint32_t SetVarConfigReserved(const std::string&, const std::string&, const std::string&,
                                       const void*) override;
    std::uint32_t SetVarConfigString(const std::string& package, const std::string& component, const std::string& key,
                                     const std::string& value) override;
    std::uint32_t SetVarConfigInt(const std::string& package, const std::string& component, const std::string& key,
                                  std::int32_t value) override;
    std::uint32_t SetVarConfigBool(const std::string& package, const std::string& component, const std::string& key,
                                   bool value) override;

    // The observer runs inside this call but without the lock, so it may call back into the host;
    // while it waits, the library thread that logs waits too.
    std::uint32_t Log(const std::string& package, const std::string& component, const std::string& key,
                      const std::string& text, const std::string& sourceFile, const std::int32_t* line,
                      const std::int32_t* value) override;

    std::uint32_t GetVariableText(const std::string& package, const std::string& component, const std::string& key,
                                  std::string* value) override;
    std::uint32_t GetVariable(const std::string& package, const std::string& component, const std::string& key,
                              std::int32_t* value) override;
    std::uint32_t GetVariableBool(const std::string&, const std::string&, const std::string&, bool*) override;
    std::uint32_t SetVariableText(const std::string& package, const std::string& component, const std::string& key,
                                  const std::string& value) override;
    std::uint32_t SetVariable(const std::string& package, const std::string& component, const std::string& key,
                              std::int32_t value) override;
    std::uint32_t SetVariableBool(const std::string&, const std::string&, const std::string&, bool) override;
    std::uint32_t IncCounter(const std::string& package, const std::string& component, const std::string& key) override;
    std::uint32_t DecCounter(const std::string& package, const std::string& component, const std::string& key) override;
    std::uint32_t ResetCounter(const std::string& package, const std::string& component,
                               const std::string& key) override;
    // One write entry: the "name=value" of each known key, space-separated.
    std::uint32_t AddVariables(const std::string& package, const std::string& component,
                               const std::vector<VariableDelta>& deltas) override;

    // The strings come by value, but data is a bare pointer that counts for the length of this
    // call; hence the copy into Event::data.
    std::uint32_t OnAutoEvent(std::string package, std::string component, std::string key, std::uint32_t xfsCommand,
                              std::uint32_t reserved, std::uint32_t typeCode, std::uint32_t eventType, const void* data,
                              std::uint32_t dataLength) override;
    std::uint32_t OnReturnEvent(std::string package, std::string component, std::string key, std::uint32_t xfsCommand,
                                std::uint32_t reserved, std::uint32_t typeCode, std::uint32_t eventType,
                                const void* data, std::uint32_t dataLength) override;

private:
    using Key = std::pair<std::string, std::string>;  // component, name
    struct VariableValue {
        std::int32_t value = 0;
        std::string text;
    };

    std::uint32_t RecordEvent(bool isReturn, std::string package, std::string component, std::string key,
                              std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                              std::uint32_t eventType, const void* data, std::uint32_t dataLength);
    // Needs no package, since Key leaves it out; how picks the change to make.
    std::uint32_t ChangeCounter(const std::string& component, const std::string& key, int how);

    // mutable, because the const getters lock it too.
    mutable std::mutex m_mutex;
    std::map<Key, bool> m_alarms;
    std::map<Key, std::string> m_config;
    std::map<Key, VariableValue> m_variables;
    std::vector<std::string> m_toolRequests;
    std::vector<AlarmCall> m_alarmCalls;
    std::vector<LogLine> m_log;
    std::function<void(const LogLine&)> m_logObserver;
    // Starts true, so lines are kept unless a test turns this off.
    bool m_keepLog = true;
    std::vector<Event> m_events;
    std::vector<std::string> m_variableWrites;
    std::vector<std::string> m_configWrites;
};

}  // namespace testsupport
