/*
 * Keeps the recorded calls, the set results and the hook under one mutex, so several threads can
 * share a script. Call is the centre: it records first, then runs the hook, then answers.
 */
#include "sim/cashdevices/CFakeDeviceScript.h"

#include <algorithm>

void CFakeDeviceScript::SetResult(const std::string& operation, bool result) {
    std::lock_guard lock(m_mutex);
    m_results[operation] = result;
}

void CFakeDeviceScript::SetHook(Hook hook) {
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}

bool CFakeDeviceScript::Call(const std::string& operation, const std::string& arguments) {
    const std::string call = operation + "(" + arguments + ")";
    Hook hook;
    bool result = true;
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(call);
        // Copied so that it runs unlocked and may use this script itself. The result is also fixed
        // here, so a SetResult from the hook counts from the next call.
        hook = m_hook;
        if (const auto it = m_results.find(operation); it != m_results.end()) result = it->second;
    }
    if (hook) hook(call);
    return result;
}

std::vector<std::string> CFakeDeviceScript::Calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

int CFakeDeviceScript::Count(const std::string& operation) const {
    std::lock_guard lock(m_mutex);
    // The bracket ends the name: "SendInit" does not count "SendInitWithCassettes()".
    const std::string prefix = operation + "(";
    return static_cast<int>(std::count_if(m_calls.begin(), m_calls.end(),
                                          [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
}

void CFakeDeviceScript::ClearCalls() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}
