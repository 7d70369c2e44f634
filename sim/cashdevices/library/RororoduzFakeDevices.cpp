// The fake cash device drivers as a loadable library. The first driver made
// opens the control socket $KIV_ROOT/Run/cashdevices.sock; each command names
// a device (esm2500, bna6, f56, tag, hopper), the last one of its kind made:
//   result <device> <operation> <0|1>   what the operation answers from now on
//   connected <device> <0|1>            the device answers or falls silent
//   calls <device>                      its recorded calls, joined by ";"
//   clear <device>                      forget them
//   note <value>                        the recycler holds a note of that value in escrow
// A device is reachable while the peripheral that owns it lives.
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "sim/cashdevices/CFakeDriverFactory.h"
#include "sim/control/ControlServer.h"

namespace {

class FakeDevices final : public IRororoduzDriverFactory {
public:
    std::unique_ptr<IESM2500> CreateESM2500(ICHSResp* resp) override { return Opened(m_fakes.CreateESM2500(resp)); }
    std::unique_ptr<IBNA6> CreateBNA6() override { return Opened(m_fakes.CreateBNA6()); }
    std::unique_ptr<IBNA_F56> CreateBNA_F56(IBNDispenserResp* resp) override {
        return Opened(m_fakes.CreateBNA_F56(resp));
    }
    std::unique_ptr<ITagControl> CreateTagControl(ITagResp* resp) override {
        return Opened(m_fakes.CreateTagControl(resp));
    }
    std::unique_ptr<IHopperDispenser> CreateHopperDispenser() override {
        return Opened(m_fakes.CreateHopperDispenser());
    }

private:
    template <typename T>
    T Opened(T driver) {
        std::call_once(m_open, [this] {
            m_control.Start(sim::ControlSocketPath("cashdevices.sock"),
                            [this](const std::string& command) { return Control(command); });
        });
        return driver;
    }

    CFakeDeviceScript* ScriptOf(const std::string& device) {
        if (device == "esm2500" && m_fakes.ESM2500()) return &m_fakes.ESM2500()->Script();
        if (device == "bna6" && m_fakes.BNA6()) return &m_fakes.BNA6()->Script();
        if (device == "f56" && m_fakes.BNA_F56()) return &m_fakes.BNA_F56()->Script();
        if (device == "tag" && m_fakes.TagControl()) return &m_fakes.TagControl()->Script();
        if (device == "hopper" && m_fakes.HopperDispenser()) return &m_fakes.HopperDispenser()->Script();
        return nullptr;
    }

    bool SetConnected(const std::string& device, bool connected) {
        if (device == "esm2500" && m_fakes.ESM2500())
            m_fakes.ESM2500()->SetDisconnected(!connected);
        else if (device == "bna6" && m_fakes.BNA6())
            m_fakes.BNA6()->SetDisconnected(!connected);
        else if (device == "f56" && m_fakes.BNA_F56())
            m_fakes.BNA_F56()->SetConnected(connected);
        else if (device == "tag" && m_fakes.TagControl())
            m_fakes.TagControl()->SetConnected(connected);
        else
            return false;
        return true;
    }

    std::string Control(const std::string& command) {
        std::istringstream in(command);
        std::string verb;
        std::string device;
        in >> verb >> device;
        if (verb == "connected") {
            int flag = 0;
            in >> flag;
            return in && SetConnected(device, flag != 0) ? "ok" : "error: connected <device> <0|1>";
        }
        if (verb == "note") {
            // The device word is the note's value.
            const std::uint32_t value = static_cast<std::uint32_t>(std::strtoul(device.c_str(), nullptr, 10));
            IBnaResp* const resp = m_fakes.BNA6() ? m_fakes.BNA6()->Resp() : nullptr;
            if (value == 0 || !resp) return "error: note <value>, with a recycler";
            resp->OnBnaEscrowResp(value);
            return "ok";
        }
        CFakeDeviceScript* script = ScriptOf(device);
        if (!script) return "error: no such device";
        if (verb == "result") {
            std::string operation;
            int flag = 0;
            in >> operation >> flag;
            if (!in) return "error: result <device> <operation> <0|1>";
            script->SetResult(operation, flag != 0);
            return "ok";
        }
        if (verb == "calls") {
            std::string joined;
            for (const std::string& call : script->Calls()) joined += (joined.empty() ? "" : ";") + call;
            return joined;
        }
        if (verb == "clear") {
            script->ClearCalls();
            return "ok";
        }
        return "error: unknown command";
    }

    CFakeDriverFactory m_fakes;
    std::once_flag m_open;
    sim::ControlServer m_control;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IRororoduzDriverFactory* RororoduzFakeDriverFactory() {
    static FakeDevices devices;
    return &devices;
}
