// The exports of the cash library stand-in and its control for tests.
#include <string>
#include <vector>

#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/IntaExports.h"
#include "sim/drivers/cash/CSimCashAgent.h"
#include "sim/drivers/cash/CSimCashPeriph.h"
#include "sim/drivers/cash/CSimCashState.h"
#include "sim/drivers/cash/SimCashControl.h"

namespace {

// Turns test control calls into work on the state or the agent. Settings are written through
// m_state.Change, while calls that need a thread, a peripheral or the data manager go through
// m_agent.
class CSimCashControl : public ISimCashControl {
public:
    CSimCashControl() : m_agent(m_state) {}
    CSimCashAgent& Agent() { return m_agent; }

    std::vector<std::string> Calls() override { return m_state.Calls(); }
    void ClearCalls() override { m_state.ClearCalls(); }
    void Script(const std::string& operation, std::uint32_t result, int times) override {
        m_state.Script(operation, result, times);
    }
    void SetCompletion(const std::string& operation, std::uint32_t eventType) override {
        m_state.SetCompletion(operation, eventType);
    }
    void SetTakeTimeout(std::chrono::milliseconds timeout) override {
        m_state.Change([&](auto& s) { s.takeTimeout = timeout; });
    }
    void HoldCommandThread(bool hold) override { m_agent.Threads().Commands().Hold(hold); }
    void SetInstanceLayout(bool withAcceptor, int boxes) override {
        m_state.Change([&](auto& s) {
            s.withAcceptor = withAcceptor;
            s.boxes = boxes;
        });
    }
    void SetLockAnswer(ESimAnswer answer) override {
        m_state.Change([&](auto& s) { s.lockAnswer = answer; });
    }
    void SetDoorsAnswer(ESimAnswer answer, std::vector<std::uint8_t> data) override {
        m_state.Change([&](auto& s) {
            s.doorsAnswer = answer;
            s.doorsData = std::move(data);
        });
    }
    void SetElementStateAnswer(ESimAnswer answer, std::vector<std::uint8_t> data) override {
        m_state.Change([&](auto& s) {
            s.elementStateAnswer = answer;
            s.elementStateData = std::move(data);
        });
    }
    void SetRefundPossible(bool possible) override {
        m_state.Change([&](auto& s) { s.refundPossible = possible; });
    }
    void SetVersions(std::vector<std::uint8_t> chs, std::vector<std::uint8_t> bna,
                     std::vector<std::uint8_t> billDispenser) override {
        m_state.Change([&](auto& s) {
            s.chsVersion = std::move(chs);
            s.bnaVersion = std::move(bna);
            s.billDispenserVersion = std::move(billDispenser);
        });
    }
    // The event is raised in a job on the event thread, and without a last peripheral it is
    // dropped silently. The job captures the parameters by reference, so it must have finished
    // before this method returns.
    void RaiseAutoEvent(std::uint32_t command, std::uint32_t event, std::vector<std::uint8_t> data) override {
        m_agent.Threads().Events().Run([&] {
            if (CSimCashPeriph* periph = m_agent.LastPeriph()) {
                periph->RaiseAuto(command, event, data.data(), static_cast<std::uint32_t>(data.size()));
            }
        });
    }
    // The hold is lifted first, because the empty job could otherwise wait behind a held command
    // thread. Commands are passed before events, so that events posted by finished commands lie
    // ahead of the second empty job.
    void Drain() override {
        m_agent.Threads().Commands().Hold(false);
        m_agent.Threads().Commands().Run([] {});
        m_agent.Threads().Events().Run([] {});
    }
    void RunWithDataManager(const std::function<void(IDataManager*)>& call) override {
        m_agent.Threads().Events().Run([&] { call(m_agent.DataManager()); });
    }

private:
    // Must stay declared before m_agent: the agent is constructed from the state, and members are
    // destroyed in reverse order, so the state outlives it.
    CSimCashState m_state;
    CSimCashAgent m_agent;
};

// Built on first use and shared by the three exports, so a test controls the very agent that the
// host was handed.
CSimCashControl& Control() {
    static CSimCashControl control;
    return control;
}

// Compares whole names, case included; the star is no pattern, so "RororoduzBlock:ROR*" and an
// empty name are refused.
bool ServesBlock(const std::string& name) {
    return name == "*" || name == "RororoduzBlock:*" || name == "RororoduzBlock:RORORODUZ";
}

}  // namespace

INTA_EXPORT std::uint32_t GetPeripheralInterface(ICmdAgent** agent) {
    if (agent != nullptr) *agent = &Control().Agent();
    return 0;
}

// Appends to the caller's list instead of replacing it, so a second call adds the same pointer
// again. A refused name leaves the list as it was.
INTA_EXPORT std::uint32_t GetPeripheralInterfaceByName(std::vector<ICmdAgent*>* agents, std::string blockName) {
    if (!ServesBlock(blockName)) return INTA_RESULT_PERIPHERAL_FAILURE;
    if (agents != nullptr) agents->push_back(&Control().Agent());
    return 0;
}

SIMCASH_EXPORT ISimCashControl* SimCashControl() { return &Control(); }
