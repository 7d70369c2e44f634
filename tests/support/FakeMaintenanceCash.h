#pragma once
// A recording cash service as the maintenance automaton reaches it: the
// application's operations and the maintenance ones, with scripted answers.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "Services/cash/IMaintenanceCash.h"
#include "tests/support/ApplicationNeighbourFakes.h"

namespace testsupport {

class FakeMaintenanceCash : public FakeApplicationCash, public IMaintenanceCash {
public:
    int GetElementState(void* buffer, std::uint32_t size) override {
        if (!elementReadable || size < sizeof words) return 1;
        std::memcpy(buffer, words.data(), sizeof words);
        return 0;
    }
    int GetVaultContent(int boxId, RororoduzVaultContent* record) override {
        record->boxId = boxId;
        record->coinType = boxId * 10;
        record->coinCount = boxId * 100;
        return 0;
    }
    int Payback() override {
        Record("Payback");
        return paybackAnswer;
    }
    int ClearAlarmRefundFailed() override { return Answer("ClearAlarmRefundFailed"); }
    int KIV_BNA_Maint_CashInRollback() override { return Answer("KIV_BNA_Maint_CashInRollback"); }
    int KIV_BNA_Initializing() override { return Answer("KIV_BNA_Initializing"); }
    int CHS_SingleFunc_ReInit() override { return Answer("CHS_SingleFunc_ReInit"); }
    std::array<std::uint32_t, 21> words{};
    bool elementReadable = true;
    int paybackAnswer = 0;

private:
    int Answer(const char* call) {
        Record(call);
        return 0;
    }
};

}  // namespace testsupport
