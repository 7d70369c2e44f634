#pragma once
// Makes the scriptable fake drivers and keeps a pointer to the last of each
// kind for the test (the peripheral owns them).
#include <array>
#include <atomic>
#include <cstddef>

#include "rororoduz/include/IRororoduzDriverFactory.h"
#include "sim/cashdevices/CFakeBNA6.h"
#include "sim/cashdevices/CFakeBNA_F56.h"
#include "sim/cashdevices/CFakeESM2500.h"
#include "sim/cashdevices/CFakeHopperDispenser.h"
#include "sim/cashdevices/CFakeTagControl.h"

// The drivers the factory can make.
enum class FakeDriver { ESM2500, BNA6, BNA_F56, TagControl, HopperDispenser };

class CFakeDriverFactory final : public IRororoduzDriverFactory {
public:
    std::unique_ptr<IESM2500> CreateESM2500(ICHSResp* resp) override;
    std::unique_ptr<IBNA6> CreateBNA6() override;
    std::unique_ptr<IBNA_F56> CreateBNA_F56(IBNDispenserResp* resp) override;
    std::unique_ptr<ITagControl> CreateTagControl(ITagResp* resp) override;
    std::unique_ptr<IHopperDispenser> CreateHopperDispenser() override;

    // From now on the factory makes no driver of that kind: its peripherals go without it.
    void Omit(FakeDriver kind) { m_omitted[static_cast<std::size_t>(kind)] = true; }

    // Null until made; valid while their owner keeps them.
    CFakeESM2500* ESM2500() const { return m_pESM2500; }
    CFakeBNA6* BNA6() const { return m_pBNA6; }
    CFakeBNA_F56* BNA_F56() const { return m_pBNA_F56; }
    CFakeTagControl* TagControl() const { return m_pTagControl; }
    CFakeHopperDispenser* HopperDispenser() const { return m_pHopperDispenser; }

private:
    bool Omitted(FakeDriver kind) const { return m_omitted[static_cast<std::size_t>(kind)]; }

    std::array<std::atomic<bool>, 5> m_omitted{};
    std::atomic<CFakeESM2500*> m_pESM2500{nullptr};
    std::atomic<CFakeBNA6*> m_pBNA6{nullptr};
    std::atomic<CFakeBNA_F56*> m_pBNA_F56{nullptr};
    std::atomic<CFakeTagControl*> m_pTagControl{nullptr};
    std::atomic<CFakeHopperDispenser*> m_pHopperDispenser{nullptr};
};
