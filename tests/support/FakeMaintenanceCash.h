/*
 * Turns cash commands into lines of text passed to Record and returns numbers the test has set.
 * Results come by three routes: a field of its own for some commands, the answers map through
 * Reply, or a plain 0 through Answer. The element, vault, hopper and not-started queries leave no
 * line in the log. Answers are read at the moment of the call, so a test sets them before it runs
 * the code that calls.
 */
#pragma once
// A recording cash service as the maintenance automaton reaches it: the
// application's operations and the maintenance ones, with scripted answers.
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "Services/cash/ICashAcceptanceTest.h"
#include "Services/cash/IMaintenanceCash.h"
#include "tests/support/ApplicationNeighbourFakes.h"

namespace testsupport {

class FakeMaintenanceCash : public FakeApplicationCash, public IMaintenanceCash, public ICashAcceptanceTest {
public:
    // The copy is whole or not made: words takes 84 bytes (21 values of 4), so a size of 80
    // returns 1 with the buffer untouched, and a larger buffer keeps its old bytes past the 84.
    int GetElementState(void* buffer, std::uint32_t size) override {
        if (!elementReadable || size < sizeof words) return 1;
        std::memcpy(buffer, words.data(), sizeof words);
        return 0;
    }
    // Derives the content from the box number, which keeps boxes distinct: box 3 gives type 30 and
    // count 300.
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
    int IsAllowtoDump(std::uint32_t vault) override {
        Record("IsAllowtoDump " + std::to_string(vault));
        return dumpAllowedAnswer;
    }
    int MoveIntoBox(int interfaceNumber, std::uint32_t entry, std::uint32_t coins) override {
        Record("MoveIntoBox " + std::to_string(interfaceNumber) + " " + std::to_string(entry) + " " +
               std::to_string(coins));
        return moveIntoBoxAnswer;
    }
    int ReinitCHS() override {
        Record("ReinitCHS");
        return reinitAnswer;
    }
    // Goes through Answer, so an entry in answers under this name changes nothing.
    int ClearAlarmRefundFailed() override { return Answer("ClearAlarmRefundFailed"); }
    int KIV_BNA_Maint_CashInRollback() override { return Answer("KIV_BNA_Maint_CashInRollback"); }
    int KIV_BNA_Initializing() override { return Answer("KIV_BNA_Initializing"); }
    int CHS_SingleFunc_ReInit() override { return Answer("CHS_SingleFunc_ReInit"); }
    // The acceptance-test commands: recorded with their arguments, each answering as scripted (0 unless told).
    int TestCoinAcceptor() override { return Reply("TestCoinAcceptor"); }
    int OpenCoinAcceptor() override { return Reply("OpenCoinAcceptor"); }
    int TestBNAcceptor() override { return Reply("TestBNAcceptor"); }
    int DenyPayment(std::uint32_t amount, std::uint32_t timeout) override {
        return Reply("DenyPayment", " " + std::to_string(amount) + " " + std::to_string(timeout));
    }
    int MaintenanceCloseEscrow(bool reopen) override { return Reply("MaintenanceCloseEscrow", reopen ? " 1" : " 0"); }
    int MaintenanceCloseAcceptor() override { return Reply("MaintenanceCloseAcceptor"); }
    int MoneyatOutlet(bool reopen) override { return Reply("MoneyatOutlet", reopen ? " 1" : " 0"); }
    int GetPeripheralModuleStatus(std::uint32_t module) override {
        return Reply("GetPeripheralModuleStatus", " " + std::to_string(module));
    }
    bool IsNotStarted() const override { return notStarted; }
    int BoxSecuSetMaintenanceMode(bool on) override { return Reply("BoxSecuSetMaintenanceMode", on ? " 1" : " 0"); }
    std::map<std::string, int> answers;
    bool notStarted = false;
    // An index missing from tagIds returns 5 and leaves *id as the caller had it.
    int GetRororoduzHopperID(std::uint32_t index, std::uint32_t* id) override {
        const auto found = tagIds.find(index);
        if (found == tagIds.end()) return 5;
        *id = found->second;
        return 0;
    }
    // The tag identifiers by box.
    std::map<std::uint32_t, std::uint32_t> tagIds;
    std::array<std::uint32_t, 21> words{};
    bool elementReadable = true;
    int paybackAnswer = 0;
    int dumpAllowedAnswer = 0;
    int moveIntoBoxAnswer = 0;
    int reinitAnswer = 0;

protected:
    // Logs name and arguments together but looks the answer up by name alone: DenyPayment(500, 30)
    // logs "DenyPayment 500 30" and returns answers["DenyPayment"], whatever the amounts. Using
    // find keeps the lookup from adding entries to the map.
    int Reply(const std::string& name, const std::string& arguments = "") {
        Record(name + arguments);
        const auto found = answers.find(name);
        return found == answers.end() ? 0 : found->second;
    }
    int Answer(const char* call) {
        Record(call);
        return 0;
    }
};

}  // namespace testsupport
