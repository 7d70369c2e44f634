#pragma once
// The drivers the loaded cash library gives its peripherals: the coin change
// module and banknote recycler drivers on their devices, placeholders for the
// devices without a driver here. With the test-only setting
// RORORODUZ_FAKE_DEVICES=1 in the environment, every driver comes instead from
// libRororoduzFakeDevices.so in the cash library's own folder.
#include "platform/Library.h"
#include "rororoduz/include/IRororoduzDriverFactory.h"

class CRororoduzDriverFactory final : public IRororoduzDriverFactory {
public:
    CRororoduzDriverFactory();
    ~CRororoduzDriverFactory() override;

    std::unique_ptr<IESM2500> CreateESM2500(ICHSResp* resp) override;
    std::unique_ptr<IBNA6> CreateBNA6() override;
    std::unique_ptr<IBNA_F56> CreateBNA_F56(IBNDispenserResp* resp) override;
    std::unique_ptr<ITagControl> CreateTagControl(ITagResp* resp) override;
    std::unique_ptr<IHopperDispenser> CreateHopperDispenser() override;

    // The fakes' factory, null when they are not asked for or not loadable.
    IRororoduzDriverFactory* Fakes() const { return m_pFakes; }

private:
    platform::Library m_fakeLibrary;
    IRororoduzDriverFactory* m_pFakes = nullptr;
};

// The test-only divisor of the loaded library's pauses (RORORODUZ_TIME_DIVISOR, at least 1).
struct RororoduzTimings;
RororoduzTimings LoadedLibraryTimings();
