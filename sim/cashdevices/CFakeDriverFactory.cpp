/*
 * Makes each fake through one template, which hands ownership to the caller as an interface and
 * leaves a plain pointer for the test. The interface pointer passes to the fake's constructor
 * where the driver takes one.
 */
#include "sim/cashdevices/CFakeDriverFactory.h"

namespace {

template <typename Fake, typename Interface, typename... Args>
std::unique_ptr<Interface> Make(bool omitted, std::atomic<Fake*>& last, Args... args) {
    // An omitted kind leaves `last` alone, so a fake made earlier stays the one reported.
    if (omitted) return nullptr;
    auto fake = std::make_unique<Fake>(args...);
    // Does not own the fake, and is not reset when the owner destroys it.
    last = fake.get();
    return fake;
}

}  // namespace

std::unique_ptr<IESM2500> CFakeDriverFactory::CreateESM2500(ICHSResp* resp) {
    return Make<CFakeESM2500, IESM2500>(Omitted(FakeDriver::ESM2500), m_pESM2500, resp);
}

std::unique_ptr<IBNA6> CFakeDriverFactory::CreateBNA6() {
    return Make<CFakeBNA6, IBNA6>(Omitted(FakeDriver::BNA6), m_pBNA6);
}

std::unique_ptr<IBNA_F56> CFakeDriverFactory::CreateBNA_F56(IBNDispenserResp* resp) {
    return Make<CFakeBNA_F56, IBNA_F56>(Omitted(FakeDriver::BNA_F56), m_pBNA_F56, resp);
}

std::unique_ptr<ITagControl> CFakeDriverFactory::CreateTagControl(ITagResp* resp) {
    return Make<CFakeTagControl, ITagControl>(Omitted(FakeDriver::TagControl), m_pTagControl, resp);
}

std::unique_ptr<IHopperDispenser> CFakeDriverFactory::CreateHopperDispenser() {
    return Make<CFakeHopperDispenser, IHopperDispenser>(Omitted(FakeDriver::HopperDispenser), m_pHopperDispenser);
}
