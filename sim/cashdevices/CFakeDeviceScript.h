#pragma once
// What a fake driver was asked and what it answers: every call is recorded as
// "Name(arg, ...)"; each operation answers true unless a result is set for its
// name; a hook runs on the caller's thread before the answer (to block a
// caller, or to act while it waits).
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CFakeDeviceScript {
public:
    using Hook = std::function<void(const std::string& call)>;

    void SetResult(const std::string& operation, bool result);
    void SetHook(Hook hook);

    // Records the call, runs the hook, returns the operation's result.
    bool Call(const std::string& operation, const std::string& arguments = {});

    std::vector<std::string> Calls() const;
    int Count(const std::string& operation) const;
    void ClearCalls();

private:
    mutable std::mutex m_mutex;
    std::map<std::string, bool> m_results;
    std::vector<std::string> m_calls;
    Hook m_hook;
};

// "1, 2, 3" from the arguments, for the recorded calls.
template <typename... Args>
std::string FakeArgs(const Args&... args) {
    std::string out;
    ((out += (out.empty() ? "" : ", ") + std::to_string(+args)), ...);
    return out;
}
