/*
 * Turns each client operation into a named step that is recorded in a shared Script and answered
 * with the outcome set for it. The test keeps one pointer to the Script and the factory another,
 * so the test can steer and read a client that the tested code creates itself. One mutex guards
 * the whole script. A blocked step holds its calling thread, so Release has to come from another
 * one.
 */
#pragma once
// A CORBA client of the message-communication component whose steps a test
// scripts: each succeeds, fails, or blocks until the test releases it.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MsgCom/ICentralClient.h"
#include "MsgCom/IEquipmentProxy_v2.h"

namespace msgcomtest {

enum class Outcome { Success, Failure, Block };

struct Script {
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, Outcome> outcomes;  // by step name; Success when absent
    std::vector<std::string> calls;
    // No method sets this back to false, so after one Release any later Block step passes without
    // waiting.
    bool released = false;
    int blocked = 0;
    std::u16string address = u"127.0.0.1";  // what the resolve hands the proxy

    void Set(const std::string& step, Outcome outcome) {
        std::lock_guard guard(lock);
        outcomes[step] = outcome;
    }
    void SetAddress(std::u16string text) {
        std::lock_guard guard(lock);
        address = std::move(text);
    }
    std::u16string Address() {
        std::lock_guard guard(lock);
        return address;
    }
    void Release() {
        std::lock_guard guard(lock);
        released = true;
        changed.notify_all();
    }
    std::vector<std::string> Calls() {
        std::lock_guard guard(lock);
        return calls;
    }
    int Blocked() {
        std::lock_guard guard(lock);
        return blocked;
    }
    // Records the call before it looks up the outcome, so a step that fails or still blocks is
    // already in Calls. A blocked step returns true once released, because only Failure gives
    // false.
    bool Step(const std::string& step) {
        std::unique_lock guard(lock);
        calls.push_back(step);
        const auto found = outcomes.find(step);
        const Outcome outcome = found == outcomes.end() ? Outcome::Success : found->second;
        if (outcome == Outcome::Block) {
            ++blocked;
            // The wait gives up the mutex, so Blocked, Calls and Release can run meanwhile. The
            // count rises under the same lock, so a test that reads 1 knows the step has reached
            // its wait.
            changed.wait(guard, [this] { return released; });
            --blocked;
        }
        return outcome != Outcome::Failure;
    }
};

class ScriptedCentralClient : public ICentralClient {
public:
    ScriptedCentralClient(std::shared_ptr<Script> script, IEquipmentProxy_v2& proxy)
        : m_script(std::move(script)), m_proxy(proxy) {}
    void StartOrb(int) override { m_script->Step("StartOrb"); }
    bool do_resolve(bool warm, std::string_view) override {
        const bool ok = m_script->Step(warm ? "resolve warm" : "resolve");
        // A failed resolve leaves the proxy without a new address.
        if (ok) m_proxy.SetScIpAddress(m_script->Address().c_str());
        return ok;
    }
    bool do_get_certificate() override { return m_script->Step("certificate"); }
    bool do_challenge() override { return m_script->Step("challenge"); }
    bool do_register() override { return m_script->Step("register"); }
    void do_unresolve() override { m_script->Step("unresolve"); }
    bool IsSpsAlive() override { return m_script->Step("alive"); }
    bool Send(const char* name, const std::uint8_t*, std::uint32_t size) override {
        // The size is part of the step name: 12 bytes sent as "Mode" are looked up as "send Mode
        // 12". The bytes themselves are not kept.
        return m_script->Step(std::string("send ") + name + " " + std::to_string(size));
    }
    bool Send(const char* name) override { return m_script->Step(std::string("send ") + name); }

    static CentralClientFactory Factory(std::shared_ptr<Script> script) {
        return [script](IEquipmentProxy_v2& proxy, CTrace&, const SMsgComSettings&) -> std::unique_ptr<ICentralClient> {
            return std::make_unique<ScriptedCentralClient>(script, proxy);
        };
    }

private:
    std::shared_ptr<Script> m_script;
    IEquipmentProxy_v2& m_proxy;
};

}  // namespace msgcomtest
