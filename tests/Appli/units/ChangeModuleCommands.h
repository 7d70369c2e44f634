#pragma once
// The change module's commands as the recyclers' units send them: each call
// kept by name, each answered as the test sets (0 by default).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Services/cash/IChangeModuleCash.h"

namespace recyclertest {

class ChangeModuleCommands : public IChangeModuleCash {
public:
    int CountCoinDrums() override { return Call("CountCoinDrums"); }
    int StartDrumsFilling() override { return Call("StartDrumsFilling"); }
    int StopDrumsFilling() override { return Call("StopDrumsFilling"); }
    int UnLockCHSDoor() override { return Call("UnLockCHSDoor"); }
    int TestFunction(std::uint32_t, std::uint32_t, std::uint32_t) override { return Call("TestFunction"); }
    // Coin type t is worth 5 t; type 4 has no value.
    int GetMoneyFacialValue(std::uint32_t kind, std::uint32_t index, std::uint32_t* value) override {
        if (kind != 1 || index == 4) return 5;
        *value = 5 * index;
        return 0;
    }
    int Call(const std::string& name) {
        calls.push_back(name);
        return answers[name];
    }
    std::vector<std::string> calls;
    std::map<std::string, int> answers;
};

}  // namespace recyclertest
