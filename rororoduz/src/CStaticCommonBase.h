#pragma once
// First base of every object the cash library hands to the host, and the
// library's only road to it: the host's tools, the identity texts of every host
// call, the two event sinks, and a cache of alarm states so that the host hears
// of an alarm only when its state changes.
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "platform/RecursiveLock.h"
#include "Services/Inta/IAutoEvent.h"
#include "Services/Inta/IDataManager.h"
#include "Services/Inta/IDMAlarm.h"
#include "Services/Inta/IDMConfig.h"
#include "Services/Inta/IDMLog.h"
#include "Services/Inta/IDMVariable.h"
#include "Services/Inta/IReturnEvent.h"

class CStaticCommonBase {
public:
    // Stores both sinks and marks the object started; 0.
    virtual std::uint32_t SetEventSinks(IReturnEvent* returnEvent, IAutoEvent* autoEvent);
    // Drops both sinks (the started mark stays); 0.
    virtual std::uint32_t ClearEventSinks();
    // Called by the boxes after they raise or clear one of their alarms; nothing here.
    virtual void OnAlarmChanged(const std::string& alarmName, bool raised);

    // Binds the host's data manager and fetches its log, configuration, alarm
    // and variable tools, in this order; null unbinds all five.
    void SetDataManager(IDataManager* dataManager);

    // Alarms: SetAlarm and ClearAlarm reach the host only when the cached state changes. The
    // host is called without the cache's lock; changes racing with a call under way are
    // sent after it, so the host ends with the cache's state.
    void RegisterAlarmName(const std::string& alarmName);
    void InitializeCachedAlarmStates();
    bool GetAlarmState(const std::string& alarmName);
    void SetAlarm(const std::string& alarmName);
    void ClearAlarm(const std::string& alarmName);
    // Asks the host; false when no alarm tool is bound.
    bool QueryAlarmState(const std::string& alarmName);

    // 0x80002011 and a "message not sent" trace when the sink is not bound.
    std::uint32_t RaiseAutoEvent(std::int32_t event, std::int32_t commandCode, const void* data, std::int32_t length);
    std::uint32_t RaiseReturnEvent(std::int32_t event, std::int32_t commandCode, const void* data, std::int32_t length);

    // Host variables and counters; the host's result as it is (0x80002001 when no tool is bound).
    std::uint32_t GetVariable(const std::string& name, std::int32_t* value);
    std::uint32_t GetVariableText(const std::string& name, std::string* value);
    std::uint32_t GetVariableFlag(const std::string& name, bool* value);
    std::uint32_t SetVariable(const std::string& name, std::int32_t value);
    std::uint32_t SetVariableFlag(const std::string& name, bool value);
    std::uint32_t SetVariableText(const std::string& name, const std::string& value);
    std::uint32_t ResetCounter(const std::string& name);
    // Read, change and write back under one library-wide lock, so that
    // concurrent changes of a variable are never lost; a variable the host
    // cannot read counts from 0. The write's result.
    std::uint32_t IncrementVariable(const std::string& name, std::int32_t delta);
    std::uint32_t DecrementVariable(const std::string& name, std::int32_t delta);
    // The deltas of one move, saved together by the host: all or none.
    std::uint32_t IncrementVariables(const std::vector<VariableDelta>& deltas);
    // Adds 1 to a host counter in one step of the host (nothing is read first).
    std::uint32_t IncrementCounter(const std::string& name);

    // Host configuration keys of the component's section; outputs stay as they were for an absent key.
    std::uint32_t GetVarConfig(const std::string& key, std::string* value);
    std::uint32_t GetVarConfigInt(const std::string& key, std::int32_t* value);
    std::uint32_t GetVarConfigBool(const std::string& key, bool* value);
    std::uint32_t SetVarConfig(const std::string& key, std::int32_t value);
    std::uint32_t SetVarConfigBool(const std::string& key, bool value);
    std::uint32_t SetVarConfigString(const std::string& key, const std::string& value);

    // One line in the host's trace under the function's name; nothing without a log tool.
    void Log(const std::string& function, const std::string& text, const char* sourceFile, std::int32_t sourceLine,
             std::int32_t value = 0);

    bool IsStarted() const { return m_bStarted; }
    const std::string& GetComponentName() const { return m_ComponentName; }

protected:
    CStaticCommonBase() = default;
    ~CStaticCommonBase() = default;
    CStaticCommonBase(const CStaticCommonBase&) = delete;
    CStaticCommonBase& operator=(const CStaticCommonBase&) = delete;

    // Written by the derived constructor, before the object is started.
    std::atomic<bool> m_bStarted{false};
    IDataManager* m_pDataManager = nullptr;
    IDMConfig* m_pDMConfig = nullptr;
    IDMAlarm* m_pDMAlarm = nullptr;
    IDMLog* m_pDMLog = nullptr;
    IDMVariable* m_pDMVariable = nullptr;
    std::atomic<IReturnEvent*> m_pReturnEvent{nullptr};
    std::atomic<IAutoEvent*> m_pAutoEvent{nullptr};
    std::uint32_t m_ulType = 0;
    std::string m_PeripheralName;
    std::string m_PackageName;
    std::string m_ComponentName;
    std::list<std::string> m_AlarmNames;
    std::list<std::string> m_TestNames;

private:
    template <typename Sink, typename Send>
    std::uint32_t Raise(Sink* sink, const char* function, std::size_t bound, std::int32_t event,
                        std::int32_t commandCode, Send send);

    // What the host was last told of an alarm, and whether a call to tell it is under way.
    struct AlarmSend {
        bool sent = false;
        bool sending = false;
    };
    // Tells the host the cached state until what it was told is the cache's state.
    void SendAlarmState(const std::string& alarmName);

    std::map<std::string, bool> m_AlarmCache;       // under m_csAlarms
    std::map<std::string, AlarmSend> m_AlarmSends;  // under m_csAlarms
    // Held only to read or change the two maps; a leaf lock: nothing else is taken or called under it.
    platform::RecursiveLock m_csAlarms{platform::locks::kCashAlarms};
};
