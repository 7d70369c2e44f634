#include "rororoduz/src/driverfactory/CRororoduzDriverFactory.h"

#include <cstdlib>
#include <cstring>

#include "rororoduz/src/bna6/CBNA6.h"
#include "rororoduz/src/bna_f56/CBNA_F56.h"
#include "rororoduz/src/esm2500/CESM2500.h"
#include "rororoduz/src/hopperdispenser/CHopperDispenser.h"
#include "rororoduz/src/RororoduzModuleFolder.h"
#include "rororoduz/src/RororoduzTimings.h"
#include "rororoduz/src/tagcontrol/CTagControl.h"

namespace {

long TimeDivisor() {
    const char* text = std::getenv("RORORODUZ_TIME_DIVISOR");
    const long divisor = text ? std::strtol(text, nullptr, 10) : 1;
    return divisor > 1 ? divisor : 1;
}

bool FakesAsked() {
    const char* value = std::getenv("RORORODUZ_FAKE_DEVICES");
    return value && std::strcmp(value, "1") == 0;
}

}  // namespace

CRororoduzDriverFactory::CRororoduzDriverFactory() {
    if (!FakesAsked()) return;
    const std::filesystem::path path = RororoduzModuleFolder() / "libRororoduzFakeDevices.so";
    if (!IsTrustedLibraryFile(path) || !m_fakeLibrary.Load(path.string())) return;
    using Entry = IRororoduzDriverFactory* (*)();
    if (const auto entry = m_fakeLibrary.Symbol<Entry>("RororoduzFakeDriverFactory")) m_pFakes = entry();
}

// The fakes' objects may outlive the factory: their library stays loaded.
CRororoduzDriverFactory::~CRororoduzDriverFactory() { m_fakeLibrary.Release(); }

std::unique_ptr<IESM2500> CRororoduzDriverFactory::CreateESM2500(ICHSResp* resp) {
    if (m_pFakes) return m_pFakes->CreateESM2500(resp);
    return std::make_unique<CESM2500>(resp);
}

std::unique_ptr<IBNA6> CRororoduzDriverFactory::CreateBNA6() {
    if (m_pFakes) return m_pFakes->CreateBNA6();
    // The divisor shortens the recycler's long waits, the reset and the firmware update.
    CBNA6::Options options;
    options.resetWait /= TimeDivisor();
    options.firmwareWait /= TimeDivisor();
    return std::unique_ptr<IBNA6>(CBNA6::GetInstance(options));
}

std::unique_ptr<IBNA_F56> CRororoduzDriverFactory::CreateBNA_F56(IBNDispenserResp* resp) {
    if (m_pFakes) return m_pFakes->CreateBNA_F56(resp);
    return std::make_unique<CBNA_F56>(resp);
}

std::unique_ptr<ITagControl> CRororoduzDriverFactory::CreateTagControl(ITagResp* resp) {
    if (m_pFakes) return m_pFakes->CreateTagControl(resp);
    return std::make_unique<CTagControl>(resp);
}

std::unique_ptr<IHopperDispenser> CRororoduzDriverFactory::CreateHopperDispenser() {
    if (m_pFakes) return m_pFakes->CreateHopperDispenser();
    return std::make_unique<CHopperDispenser>();
}

RororoduzTimings LoadedLibraryTimings() {
    RororoduzTimings timings;
    const long divisor = TimeDivisor();
    if (divisor <= 1) return timings;
    // Only the pauses: a deadline for the library's own threads ends at their answer anyway, and a
    // shortened one fails a slow run (a command not taken within 100 ms is withdrawn).
    for (auto* wait : {&timings.poll, &timings.coinModuleStartDelay, &timings.refundStep, &timings.singleFuncPause}) {
        *wait /= divisor;
    }
    return timings;
}
